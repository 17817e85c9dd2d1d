// The two hooks of the slotted glue as one shared empty function under both export names, for
// libraries built with SHARED_HOOK.
#include "fbglue/RuntimeGlue.h"

extern "C" {

__attribute__((visibility("hidden"))) void FbGlueEmptyHook(uintptr_t) {}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattribute-alias"
#pragma GCC diagnostic ignored "-Wmissing-attributes"
#endif
void SetFBRTModuleHook(HMODULE) __attribute__((alias("FbGlueEmptyHook")));
void SetFBRTTLSIndexHook(int32_t) __attribute__((alias("FbGlueEmptyHook")));
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // extern "C"
