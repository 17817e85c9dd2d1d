// The one ntcore instance the binding keeps, so that shut-down can stop and destroy it.
#include <atomic>

#include "networktables_fb/NetworkTablesFB.h"

namespace {

// Read and written from any thread of the host; an atomic keeps the plain store-and-load meaning.
std::atomic<uint32_t> gInstance{0};

}  // namespace

FB_EXPORT void RegisterInstance(NT_Inst inst) { gInstance.store(inst); }

FB_EXPORT NT_Inst GetInstance() { return gInstance.load(); }

FB_EXPORT void CleanUpServer() {
  NT_Inst inst = gInstance.exchange(0);
  if (inst == 0) return;
  NT_StopClient(inst);
  NT_StopServer(inst);
  NT_DestroyInstance(inst);
}
