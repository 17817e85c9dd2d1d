// The user-space counterpart of KernelRuntime.cpp: the C++ library supplies the run-time entry
// points, and the module object is a placeholder the simulated layer only stores.
#include "vqembcanzynqk/vqtessa/Runtime.h"

namespace nVQEMBCANZYNQK000 {
namespace {

char sModulePlaceholder;

}  // namespace

nVQHOSK_tModule thisModule() { return reinterpret_cast<nVQHOSK_tModule>(&sModulePlaceholder); }

}  // namespace nVQEMBCANZYNQK000
