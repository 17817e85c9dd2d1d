// The callbacks the layer calls. Each keeps its state on its stack (the layer may run callbacks of
// different handles at the same time) and ends by mapping its status to a layer code.
#include "vqembcanzynqk/ModuleEntry.h"
#include "vqembcanzynqk/tEmbUCANDevice.h"
#include "vqembcanzynqk/vqtessa/StatusMap.h"
#include "vqembcanzynqk/vqtessa/Text.h"

namespace nVQEMBCANZYNQK000 {
namespace nVQTESSA000 {

using namespace nVQTESSAS100;

namespace {

constexpr u32 kArgumentBlockSize = 32;
// Position of the returned byte count inside the caller's argument block; it takes bytes 24 to 27,
// right after the two sizes.
constexpr u32 kBytesReturnedOffset = 24;

// The pointer must have been stored as a tDevice*, which is why the add callback casts to that
// base before handing the object to the layer; a void* made from another class in the hierarchy
// could point elsewhere.
tDevice* asDevice(void* device) { return static_cast<tDevice*>(device); }
tSession* asSession(void* session) { return static_cast<tSession*>(session); }
tDeviceCore* deviceOf(tSession* session) { return session->getInterface()->getDevice(); }

// Unregisters the device's interfaces, last first, and clears their handles; null handles are
// skipped, so a roll-back followed by a removal unregisters nothing twice.
void unregisterInterfaces(tDeviceInterfaceList interfaces, u32 count) {
  // Counting down with i - 1 keeps the unsigned index from wrapping: a count of 0 runs no step, so
  // a null list with count 0 is never read.
  for (u32 i = count; i > 0; --i) {
    tDeviceInterface* interface = interfaces[i - 1];
    if (interface->getHandle() != nullptr) nVQHOSK200_unregisterDeviceInterface(interface->getHandle());
    interface->setHandle(nullptr);
  }
}

u32 interfaceCount(tDeviceInterfaceList interfaces) {
  u32 count = 0;
  while (interfaces != nullptr && interfaces[count] != nullptr) ++count;
  return count;
}

// Shared body of the read and write callbacks. The byte count is stored whatever the status, so
// the layer gets a defined value on failure too.
i32 transfer(void* session, nVQHOSK_tUserAddress address, u32 count, u32* bytesDone, bool reading) {
  tSession* s = asSession(session);
  tEventDescriptor descriptor = {s};
  tStatus status;
  tUserBuffer buffer(address, count);
  tDeviceCore* device = deviceOf(s);
  u32 done = reading ? device->read(descriptor, buffer, status)
                     : device->write(descriptor, buffer, status);
  *bytesDone = done;
  return statusToLayerCode(status.getCode());
}

}  // namespace

i32 nVQTESSA100_hoskcbAddDevice(void*, void*, void** device) {
  nVQHOSK100_tDeviceInfo info;
  // Zeroed first because only the handle and the driver name are filled in; the other fields reach
  // the device constructor as 0.
  memoryFill(&info, 0, sizeof info);
  // On entry *device holds the layer's device handle; on success the same slot returns the device
  // object, and on failure null.
  info.deviceHandle = static_cast<nVQHOSK_tDeviceHandle>(*device);
  info.driverName = kDriverName;

  tStatus status;
  tEmbUCANDevice* can = new (status) tEmbUCANDevice(info, status);
  const tEventDescriptor none = {nullptr};
  // The allocation can yield null, so the pointer is tested before use; the failure branch below
  // may still delete it, as deleting null does nothing.
  if (can != nullptr) can->initializeBusAttributes(none, status);
  if (can == nullptr || status.isFatal()) {
    delete can;
    *device = nullptr;
    return statusToLayerCode(status.getCode());
  }
  *device = static_cast<tDevice*>(can);

  // The state is set to ready before registration because the remove callback, used for roll-back
  // below, skips a device that is marked not present.
  can->setPnPState(none, kPnPStateReady, 0, false, status);
  tDeviceInterfaceList interfaces = can->getDeviceInterfaces();
  for (u32 i = 0; status.isNotFatal() && interfaces != nullptr && interfaces[i] != nullptr; ++i) {
    nVQHOSK_tInterfaceHandle handle = nVQHOSK240_registerDeviceInterface(
        registeredDriver(), can->getDeviceHandle(), interfaces[i]->getName(), i, interfaces[i]);
    interfaces[i]->setHandle(handle);
    if (handle == nullptr) {
      // Passing i as the count undoes only the earlier entries: a failure at index 2 unregisters 1
      // and then 0, while entry 2 already holds a null handle.
      unregisterInterfaces(interfaces, i);
      status.set(kStatusMemoryFull);
    }
  }
  can->initializeBusProperties(status);
  can->registerProperties(status);
  // User space is told only after the interfaces and properties have all succeeded, so it gets no
  // add event for a device that is about to be rolled back.
  if (status.isNotFatal()) {
    for (u32 i = 0; interfaces != nullptr && interfaces[i] != nullptr; ++i) {
      nVQHOSK240_notifyUserspaceAddEvent(interfaces[i]->getHandle());
    }
  } else {
    // Removal works through the object, so it has to come before the deletion.
    nVQTESSA100_hoskcbRemoveDevice(*device);
    nVQTESSA100_hoskcbDeleteDevice(*device);
    *device = nullptr;
  }
  return statusToLayerCode(status.getCode());
}

void nVQTESSA100_hoskcbRemoveDevice(void* device) {
  tDevice* d = asDevice(device);
  // A device already marked not present is left alone, so its properties and interfaces are not
  // torn down a second time.
  if (d->getPnPState() == kPnPStateNotPresent) return;
  d->unregisterProperties();
  const tEventDescriptor none = {nullptr};
  tStatus status;
  d->setPnPState(none, kPnPStateNotPresent, 1, false, status);
  tDeviceInterfaceList interfaces = d->getDeviceInterfaces();
  unregisterInterfaces(interfaces, interfaceCount(interfaces));
}

void nVQTESSA100_hoskcbDeleteDevice(void* device) { delete asDevice(device); }

i32 nVQTESSA100_hoskcbOpen(void*, void** context) {
  // *context carries the interface in and the session out. After a failed open it still holds the
  // interface, so it must not be treated as a session.
  tDeviceInterface* interface = static_cast<tDeviceInterface*>(*context);
  const tEventDescriptor none = {nullptr};
  tStatus status;
  tSession* session = interface->getDevice()->open(none, interface, status);
  if (status.isNotFatal()) *context = session;
  return statusToLayerCode(status.getCode());
}

void nVQTESSA100_hoskcbClose(void* session) {
  tSession* s = asSession(session);
  const tEventDescriptor descriptor = {s};
  tStatus status;
  // Closing has no return value, so whatever ends up in this status is dropped.
  deviceOf(s)->close(descriptor, status);
}

i32 nVQTESSA100_hoskcbRead(void* session, nVQHOSK_tUserAddress buffer, u32 count, void*,
                           u32* bytesDone) {
  return transfer(session, buffer, count, bytesDone, true);
}

i32 nVQTESSA100_hoskcbWrite(void* session, nVQHOSK_tUserAddress buffer, u32 count, void*,
                            u32* bytesDone) {
  return transfer(session, buffer, count, bytesDone, false);
}

i32 nVQTESSA100_hoskcbIoctl(void* session, u32 code, nVQHOSK_tUserAddress argument) {
  // Little-endian argument block: input address at 0, output address at 8, input size at 16,
  // output size at 20. The upper address halves at 4 and 12 are not read.
  u8 block[kArgumentBlockSize];
  i32 copied = nVQHOSK100_replicateInboundIOControlBuffer(block, argument, sizeof block);
  // This is already a layer code, so it goes back as it is instead of through the status table.
  if (copied < 0) return copied;
  // Only the low 32 bits of the two addresses count, as on the controller.
  const nVQHOSK_tUserAddress in = readLE32(block);
  const nVQHOSK_tUserAddress out = readLE32(block + 8);
  const u32 inSize = readLE32(block + 16);
  const u32 outSize = readLE32(block + 20);

  tSession* s = asSession(session);
  const tEventDescriptor descriptor = {s};
  tStatus status;
  u32 bytes = s->getInterface()->decodeIOControl(descriptor, code, in, inSize, out, outSize, status);
  // The count decides, not the status: a request can fail while writing its output and still
  // return its size. A general attribute request gives 12, so bytes 24 to 27 become 0C 00 00 00.
  if (bytes != 0) {
    u8 returned[4];
    writeLE32(returned, bytes);
    // A fault here is the caller's own block going away; the request's result stands.
    nVQHOSK100_replicateOutboundIOControlBuffer(argument + kBytesReturnedOffset, returned,
                                                sizeof returned);
  }
  return statusToLayerCode(status.getCode());
}

i32 nVQTESSA100_hoskcbMapMemory(void* session, u32 key, nVQHOSK_tUserMemMap map, u32* mapped,
                                void** mapObject) {
  tSession* s = asSession(session);
  tStatus status;
  // Only the low 16 bits select the mapping: 0x00010065 gives 0x65, which is key 101.
  tUserMemoryMap* userMap = new (status) tUserMemoryMap(map, key & 0xFFFF, s);
  if (userMap == nullptr) return 0;  // nothing mapped and the flag unset: the layer maps nothing
  const tEventDescriptor descriptor = {s};
  deviceOf(s)->mapMemory(descriptor, *userMap, status);
  // On success the layer holds the map object until it passes it to the unmap callback, which
  // deletes it; on failure it is deleted here and the outputs stay untouched.
  if (status.isNotFatal()) {
    *mapObject = userMap;
    *mapped = 1;
  } else {
    delete userMap;
  }
  return statusToLayerCode(status.getCode());
}

void nVQTESSA100_hoskcbUnmapMemory(void* mapObject) {
  tUserMemoryMap* userMap = static_cast<tUserMemoryMap*>(mapObject);
  // This callback gets no session, so it comes from the map object; the session must therefore
  // still exist when the layer unmaps.
  tSession* s = userMap->getSession();
  const tEventDescriptor descriptor = {s};
  deviceOf(s)->unmapMemory(descriptor, *userMap);
  delete userMap;
}

}  // namespace nVQTESSA000
}  // namespace nVQEMBCANZYNQK000
