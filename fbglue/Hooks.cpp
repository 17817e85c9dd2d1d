// The two hooks of the slotted glue, as two empty functions.
#include "fbglue/RuntimeGlue.h"

extern "C" {

void SetFBRTModuleHook(HMODULE) {}
void SetFBRTTLSIndexHook(int32_t) {}

}  // extern "C"
