// tDevice: a device the layer created. It keeps a copy of the device information record it was
// built from (the layer's device handle among it) and registers the device's properties.
#pragma once

#include "vqembcanzynqk/vqtessa/tDeviceCore.h"

namespace nVQEMBCANZYNQK000 {
namespace nVQTESSA000 {

class tDevice : public tDeviceCore {
 public:
  // Copies `info` and writes the device's own address into the copy's device-object word.
  tDevice(const nVQHOSK100_tDeviceInfo& info, tStatus& status);

  virtual void initializeBusProperties(tStatus& status) = 0;
  virtual tPropertyList getBusProperties() = 0;

  nVQHOSK_tDeviceHandle getDeviceHandle() const { return info_.deviceHandle; }
  const nVQHOSK100_tDeviceInfo& getDeviceInfo() const { return info_; }
  void* const* getDeviceRecord() const { return deviceRecord_; }

  // Bus (scope 1) and device (scope 0) properties owned by the layer's device handle, then each
  // interface's list (scope 2) owned by the interface's handle.
  void registerProperties(tStatus& status);
  // The same lists in the opposite order: interfaces, device, bus.
  void unregisterProperties();

  // "<prefix>tDevice(<device>,hoskDev:<handle>,pdo:<pdo>) (<state> from <previous>)<suffix>";
  // returns the length, or -1 when the buffer filled up.
  i32 print(char* buffer, u32 size, const char* prefix, const char* suffix) const;

 private:
  void** deviceRecord_;
  nVQHOSK100_tDeviceInfo info_;
};

}  // namespace nVQTESSA000
}  // namespace nVQEMBCANZYNQK000
