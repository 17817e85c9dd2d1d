// The slotted glue's exports. The host may call them at any time and in either order; each call
// replaces the stored value.
#include "fbglue/RuntimeGlue.h"

extern "C" {

void SetFBRTModule(HMODULE module) {
  fbglue::gRuntimeModule.store(module, std::memory_order_relaxed);
  SetFBRTModuleHook(module);
}

void SetFBRTTLSIndex(int32_t index) {
  fbglue::gRuntimeTlsIndex.store(index, std::memory_order_relaxed);
  SetFBRTTLSIndexHook(index);
}

}  // extern "C"
