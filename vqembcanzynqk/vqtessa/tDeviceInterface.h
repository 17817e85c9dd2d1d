// tDeviceInterface: one device interface a device publishes through the layer. User space opens it;
// its ioctls arrive at decodeIOControl.
#pragma once

#include "vqembcanzynqk/vqtessa/tEventDescriptor.h"
#include "vqembcanzynqk/vqtessa/tProperty.h"

namespace nVQEMBCANZYNQK000 {
namespace nVQTESSA000 {

class tDeviceCore;

class tDeviceInterface {
 public:
  tDeviceInterface(tDeviceCore* device, tPropertyList properties, const char* name)
      : device_(device), properties_(properties), name_(name), handle_(nullptr) {}
  virtual ~tDeviceInterface() {}

  // Unmarshals one ioctl and returns the bytes it wrote. The default hands the buffers to the
  // device's ioctl operation.
  virtual u32 decodeIOControl(const tEventDescriptor& descriptor, u32 code,
                              nVQHOSK_tUserAddress in, u32 inSize, nVQHOSK_tUserAddress out,
                              u32 outSize, tStatus& status);

  tDeviceCore* getDevice() const { return device_; }
  tPropertyList getProperties() const { return properties_; }
  const char* getName() const { return name_; }
  // Null until registered, and again once unregistered.
  nVQHOSK_tInterfaceHandle getHandle() const { return handle_; }
  void setHandle(nVQHOSK_tInterfaceHandle handle) { handle_ = handle; }

 private:
  tDeviceCore* device_;
  tPropertyList properties_;
  const char* name_;
  nVQHOSK_tInterfaceHandle handle_;
};

typedef tDeviceInterface* const* tDeviceInterfaceList;

}  // namespace nVQTESSA000
}  // namespace nVQEMBCANZYNQK000
