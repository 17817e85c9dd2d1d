// The module's start-up list: what a C++ run time would build before the module's entry runs. The
// static start-up runs it from the last entry to the first, so the console destination exists before
// the trace singleton that writes to it, and is torn down after it.
#include "vqembcanzynqk/vqtessa/Runtime.h"
#include "vqembcanzynqk/vqtessa/tConsoleTraceDestination.h"
#include "vqembcanzynqk/vqtessa/tTrace.h"
#include "vqembcanzynqk/vqtessa/tUCANDevice.h"

namespace nVQEMBCANZYNQK000 {

const tStaticInitializer kModuleStaticInitializers[] = {
    nVQTESSA000::tUCANDevice::initializePortCounter,
    nVQTESSA000::initializeTraceSingleton,
    nVQTESSA000::initializeConsoleTraceDestination,
};
const u32 kModuleStaticInitializerCount =
    sizeof kModuleStaticInitializers / sizeof kModuleStaticInitializers[0];

}  // namespace nVQEMBCANZYNQK000
