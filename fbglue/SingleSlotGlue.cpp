// The older single-slot glue: each function is resolved once, in the module found without the TLS
// step, and its address kept for good. Its one export stores the module and calls no hook.
#include <cstdio>

#include "fbglue/RuntimeGlue.h"

namespace fbglue {

uintptr_t ResolveSingleSlotImport(SingleSlotImportRecord* record) {
  HMODULE module = FindRuntimeModule(false);
  if (module == nullptr) FatalError("flowbench.lib was not called from a Flowbench process.");
  uintptr_t address = record->address.load(std::memory_order_relaxed);
  if (address == 0) {
    address = reinterpret_cast<uintptr_t>(GetProcAddress(module, record->name));
    record->address.store(address, std::memory_order_relaxed);
  }
  if (address == 0) {
    char text[96];
    std::snprintf(text, sizeof text, "flowbench.lib could not locate \"%s\".", record->name);
    FatalError(text);
  }
  return address;
}

}  // namespace fbglue

extern "C" void SetFBRTModule(HMODULE module) {
  fbglue::gRuntimeModule.store(module, std::memory_order_relaxed);
}
