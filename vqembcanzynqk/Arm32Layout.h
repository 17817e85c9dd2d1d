// Layouts the controller's 32-bit ARM build must have: the layer's records, the status forms, and the
// sizes the driver allocates. Compiled syntax-only with the ARM cross compiler by CTest; on any other
// target the sizes differ and this header refuses to build.
#if !defined(__arm__) || __SIZEOF_POINTER__ != 4
#error "Arm32Layout.h describes the 32-bit ARM build only"
#endif

#include "vqembcanzynqk/tEmbUCANDevice.h"
#include "vqembcanzynqk/vqhosk.h"
#include "vqembcanzynqk/vqtessa/tSession.h"
#include "vqembcanzynqk/vqtessa/tStatus.h"

#define VQEMBCAN_OFFSET(type, field, offset) \
  static_assert(__builtin_offsetof(type, field) == (offset), #type "::" #field " at " #offset)

static_assert(sizeof(nVQHOSK100_tDriver) == 64, "driver record");
VQEMBCAN_OFFSET(nVQHOSK100_tDriver, module, 8);
VQEMBCAN_OFFSET(nVQHOSK100_tDriver, name, 12);
VQEMBCAN_OFFSET(nVQHOSK100_tDriver, open, 20);
VQEMBCAN_OFFSET(nVQHOSK100_tDriver, close, 24);
VQEMBCAN_OFFSET(nVQHOSK100_tDriver, read, 28);
VQEMBCAN_OFFSET(nVQHOSK100_tDriver, write, 32);
VQEMBCAN_OFFSET(nVQHOSK100_tDriver, ioctl, 36);
VQEMBCAN_OFFSET(nVQHOSK100_tDriver, cleanupModule, 40);
VQEMBCAN_OFFSET(nVQHOSK100_tDriver, addDevice, 44);
VQEMBCAN_OFFSET(nVQHOSK100_tDriver, removeDevice, 48);
VQEMBCAN_OFFSET(nVQHOSK100_tDriver, mapMemory, 52);
VQEMBCAN_OFFSET(nVQHOSK100_tDriver, unmapMemory, 56);
VQEMBCAN_OFFSET(nVQHOSK100_tDriver, deleteDevice, 60);

static_assert(sizeof(nVQHOSK100_tDeviceInfo) == 72, "device information record");
VQEMBCAN_OFFSET(nVQHOSK100_tDeviceInfo, deviceObject, 4);
VQEMBCAN_OFFSET(nVQHOSK100_tDeviceInfo, deviceHandle, 8);
VQEMBCAN_OFFSET(nVQHOSK100_tDeviceInfo, driverName, 16);
VQEMBCAN_OFFSET(nVQHOSK100_tDeviceInfo, physicalDevice, 64);

static_assert(sizeof(nVQEMBCANZYNQK000::nVQTESSAS100::tStatus) == 8, "short status");
static_assert(sizeof(nVQEMBCANZYNQK000::nVQTESSAS100::tFullStatus) == 164, "full status");
static_assert(sizeof(nVQEMBCANZYNQK000::tEmbUCANDevice) == 268, "CAN device");
static_assert(sizeof(nVQEMBCANZYNQK000::nVQTESSA000::tSession) == 48, "session");
