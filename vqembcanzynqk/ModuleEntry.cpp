/*
 * Brings the driver up and down around one static driver record. The entry function fills the
 * record's callback table and registers it, and the callbacks find it again through
 * sRegisteredDriver, which is non-null only from just before registration until it fails or is
 * undone. Each failure exit undoes just the steps already taken, and clean-up runs them backwards.
 */
#include "vqembcanzynqk/ModuleEntry.h"

#include "vqembcanzynqk/CanClocks.h"
#include "vqembcanzynqk/vqtessa/Runtime.h"
#include "vqembcanzynqk/vqtessa/StatusMap.h"

namespace nVQEMBCANZYNQK000 {

const char kDriverName[] = "vqembcanzynqk";

namespace {

// Zero-initialised statics: no constructor runs for them.
nVQHOSK100_tDriver atomicDriver;
nVQHOSK100_tDriver* sRegisteredDriver;
u32 sNativeDriverPlaceholder;

// These are macros rather than constants so that the compiler can join them to the key texts, as
// in "VQ_FileVersion=21.0.0f87".
#define VQEMBCAN_VERSION "21.0.0f87"
#define VQEMBCAN_DESCRIPTION "ZYNQ Embedded CAN Device Driver"

const char* const kVersionTexts[] = {
    "VQ_CompanyName=QMT controller software",
    "VQ_LegalCopyright=Copyright the controller software's authors",
    "VQ_ProductName=QMT controller communications",
    "VQ_OriginalFilename=vqembcanzynqk.ko",
    "VQ_FileDescription=" VQEMBCAN_DESCRIPTION,
    "VQ_ProductVersion=" VQEMBCAN_VERSION,
    "VQ_FileVersion=" VQEMBCAN_VERSION,
    "VQ_InternalName=vqembcanzynqk",
    "VQ_Comments=built " __DATE__ ", release",
    nullptr,
};

// What MODULE_DESCRIPTION and its siblings would put in the module's information section.
__attribute__((section(".modinfo"), used, aligned(1))) const char kModinfoDescription[] =
    "description=" VQEMBCAN_DESCRIPTION;
// The section holds plain strings back to back: aligned(1) avoids padding between them, and used
// keeps each one in the object file.
__attribute__((section(".modinfo"), used, aligned(1))) const char kModinfoName[] =
    "name=vqembcanzynqk";
__attribute__((section(".modinfo"), used, aligned(1))) const char kModinfoDepends[] =
    "depends=vqhosk";
const char* const kModuleInfo[] = {kModinfoDescription, kModinfoName, kModinfoDepends, nullptr};

}  // namespace

nVQHOSK100_tDriver& driverRecord() { return atomicDriver; }
nVQHOSK100_tDriver* registeredDriver() { return sRegisteredDriver; }
const char* const* versionTexts() { return kVersionTexts; }
const char* const* moduleInfo() { return kModuleInfo; }
// The result is non-null but points at a plain u32, so it can serve as a token and not as a driver
// record.
void* registerNativeDriver() { return &sNativeDriverPlaceholder; }
void unregisterNativeDriver() {}

namespace nVQTESSA000 {

using namespace nVQTESSAS100;

i32 nVQTESSA200_driverEntry(nVQHOSK100_tDriver* driver) {
  staticStartup();
  tStatus status;
  InitializeCanClocks(status);
  // Nothing has been written to the record yet, so after this exit cleanupModule is still null and
  // cleanup_module does nothing.
  if (status.isFatal()) {
    staticTeardown();
    return statusToLayerCode(status.getCode());
  }
  driver->name = kDriverName;
  driver->open = nVQTESSA100_hoskcbOpen;
  driver->close = nVQTESSA100_hoskcbClose;
  driver->read = nVQTESSA100_hoskcbRead;
  driver->write = nVQTESSA100_hoskcbWrite;
  driver->ioctl = nVQTESSA100_hoskcbIoctl;
  driver->cleanupModule = nVQTESSA100_hoskcbCleanupModule;
  driver->addDevice = nVQTESSA100_hoskcbAddDevice;
  driver->removeDevice = nVQTESSA100_hoskcbRemoveDevice;
  driver->mapMemory = nVQTESSA100_hoskcbMapMemory;
  driver->unmapMemory = nVQTESSA100_hoskcbUnmapMemory;
  driver->deleteDevice = nVQTESSA100_hoskcbDeleteDevice;
  // Set before registering, because the layer can add devices during that call and the add
  // callback reads registeredDriver().
  sRegisteredDriver = driver;
  i32 result = nVQHOSK200_registerSimulatedDeviceDriver(driver, kDeviceCount);
  if (result < 0) {
    sRegisteredDriver = nullptr;
    TeardownCanClocks();
    staticTeardown();
  }
  return result;
}

void nVQTESSA100_hoskcbCleanupModule(nVQHOSK100_tDriver* driver) {
  // Unregistering comes first: devices may exist until it returns, and their remove and delete
  // callbacks run while the statics are still up.
  nVQHOSK200_unregisterSimulatedDeviceDriver(driver);
  sRegisteredDriver = nullptr;
  TeardownCanClocks();
  staticTeardown();
}

}  // namespace nVQTESSA000
}  // namespace nVQEMBCANZYNQK000

extern "C" int init_module(void) {
  nVQHOSK100_tDriver& driver = nVQEMBCANZYNQK000::driverRecord();
  driver.module = nVQEMBCANZYNQK000::thisModule();
  // The kernel expects 0 or a negative errno, so a layer result of -1 becomes -19 (ENODEV) and a
  // positive one such as 2 becomes 0.
  return nVQEMBCANZYNQK000::nVQTESSA000::nVQTESSA200_driverEntry(&driver) < 0 ? -19 : 0;
}

extern "C" void cleanup_module(void) {
  nVQHOSK100_tDriver& driver = nVQEMBCANZYNQK000::driverRecord();
  if (driver.cleanupModule != nullptr) driver.cleanupModule(&driver);
}
