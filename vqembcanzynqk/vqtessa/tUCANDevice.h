// tUCANDevice: a CAN controller device. It has no bus attributes or properties of its own and takes
// its port index from a module-wide counter, in creation order.
#pragma once

#include "vqembcanzynqk/vqtessa/tDevice.h"

namespace nVQEMBCANZYNQK000 {
namespace nVQTESSA000 {

class tUCANDevice : public tDevice {
 public:
  tUCANDevice(const nVQHOSK100_tDeviceInfo& info, tStatus& status);

  void initializeBusAttributes(const tEventDescriptor&, tStatus&) override {}
  void clearBusAttributes() override {}
  void initializeBusProperties(tStatus&) override {}
  tPropertyList getBusProperties() override { return nullptr; }

  u32 getPortIndex() const { return portIndex_; }

  // Start-up list entry: the counter starts at 0 with every load of the module and is never reset
  // while it is loaded.
  static void initializePortCounter();

 private:
  u32 portIndex_;
};

}  // namespace nVQTESSA000
}  // namespace nVQEMBCANZYNQK000
