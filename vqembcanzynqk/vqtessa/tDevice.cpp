/*
 * Keeps a private copy of the layer's device record and publishes the bus, device and interface
 * property lists through the list functions in tProperty.cpp. Registration passes one status
 * through the lists in turn, and unregistration walks them backwards. The copy supplies the owner
 * handle for the first two lists, while each interface supplies its own, so interface handles must
 * be set before registration.
 */
#include "vqembcanzynqk/vqtessa/tDevice.h"

#include "vqembcanzynqk/vqtessa/Text.h"

namespace nVQEMBCANZYNQK000 {
namespace nVQTESSA000 {

tDevice::tDevice(const nVQHOSK100_tDeviceInfo& info, tStatus& status) : tDeviceCore(status) {
  // The copy comes first because it would otherwise overwrite the device-object word set next.
  // deviceRecord_ points into this object, so the device must stay at its address.
  memoryCopy(&info_, &info, sizeof info_);
  info_.deviceObject = this;
  deviceRecord_ = &info_.deviceObject;
}

void tDevice::registerProperties(tStatus& status) {
  void* owner = info_.deviceHandle;
  registerPropertyList(kVQHOSKPropertyScopeBus, owner, getBusProperties(), status);
  registerPropertyList(kVQHOSKPropertyScopeDevice, owner, getDeviceProperties(), status);
  // A failed list makes the later calls return at once, but lists registered before it stay
  // registered until unregisterProperties runs.
  tDeviceInterfaceList interfaces = getDeviceInterfaces();
  for (u32 i = 0; interfaces != nullptr && interfaces[i] != nullptr; ++i) {
    registerPropertyList(kVQHOSKPropertyScopeInterface, interfaces[i]->getHandle(),
                         interfaces[i]->getProperties(), status);
  }
}

void tDevice::unregisterProperties() {
  tDeviceInterfaceList interfaces = getDeviceInterfaces();
  for (u32 i = 0; interfaces != nullptr && interfaces[i] != nullptr; ++i) {
    unregisterPropertyList(interfaces[i]->getProperties());
  }
  unregisterPropertyList(getDeviceProperties());
  unregisterPropertyList(getBusProperties());
}

i32 tDevice::print(char* buffer, u32 size, const char* prefix, const char* suffix) const {
  tTextBuilder out(buffer, size);
  out.printf("%stDevice(%p,hoskDev:%p,pdo:%p) (%s from %s)%s", prefix, static_cast<const void*>(this),
             static_cast<const void*>(info_.deviceHandle), info_.physicalDevice,
             pnpStateName(getPnPState()), pnpStateName(getPreviousPnPState()), suffix);
  return out.result();
}

}  // namespace nVQTESSA000
}  // namespace nVQEMBCANZYNQK000
