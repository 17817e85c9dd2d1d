// The C++ run-time entry points a kernel module must define itself. Built only into the kernel
// object: in user space the C++ library has them, and the driver never relies on them.
#include "vqembcanzynqk/vqtessa/Allocator.h"
#include "vqembcanzynqk/vqtessa/Runtime.h"

// Defined by the module's generated information file when the module is linked.
extern "C" char __this_module[];

nVQHOSK_tModule nVQEMBCANZYNQK000::thisModule() {
  return reinterpret_cast<nVQHOSK_tModule>(__this_module);
}

extern "C" {
void __cxa_pure_virtual() { nVQEMBCANZYNQK000::pureCallTrap(); }
void __aeabi_unwind_cpp_pr0() { nVQEMBCANZYNQK000::unwindPersonalityTrap0(); }
void __aeabi_unwind_cpp_pr1() { nVQEMBCANZYNQK000::unwindPersonalityTrap1(); }
int raise(int) { nVQEMBCANZYNQK000::raiseTrap(); }
}

void* operator new(nVQHOSK_tSize size) { return nVQEMBCANZYNQK000::nVQTESSA000::globalAllocate(size); }
void* operator new[](nVQHOSK_tSize size) {
  return nVQEMBCANZYNQK000::nVQTESSA000::globalAllocate(size);
}
void operator delete(void* block) noexcept { nVQEMBCANZYNQK000::nVQTESSA000::freeMemory(block); }
void operator delete[](void* block) noexcept { nVQEMBCANZYNQK000::nVQTESSA000::freeMemory(block); }
void operator delete(void* block, nVQHOSK_tSize) noexcept {
  nVQEMBCANZYNQK000::nVQTESSA000::freeMemory(block);
}
void operator delete[](void* block, nVQHOSK_tSize) noexcept {
  nVQEMBCANZYNQK000::nVQTESSA000::freeMemory(block);
}
