// tEmbUCANDevice: one of the controller's two built-in CAN controllers. The driver does not drive
// it: it publishes the port as the device interface "vqembcan_ucan" with the properties "portID" and
// "referenceClock", answers the two attribute requests, and maps the port's 4096-byte register page
// into the calling process. There is no read, write, interrupt or DMA path.
//
// One handle per port: the first open claims the port atomically and the claim is given back when
// the session is destroyed, so of two opens racing for one port exactly one succeeds (-2233 for the
// other).
#pragma once

#include "vqembcanzynqk/tInterface_ucan.h"
#include "vqembcanzynqk/vqtessa/tUCANDevice.h"

namespace nVQEMBCANZYNQK000 {

class tEmbUCANDevice : public nVQTESSA000::tUCANDevice {
 public:
  static constexpr u32 kMapKey = 101;
  static constexpr u32 kRegisterPageSize = 4096;
  static constexpr u32 kReferenceClock = 8000000;
  static constexpr u32 kPortCount = 2;
  static const u64 kRegisterPage[kPortCount];

  tEmbUCANDevice(const nVQHOSK100_tDeviceInfo& info, nVQTESSAS100::tStatus& status);
  ~tEmbUCANDevice() override {}

  nVQTESSA000::tDeviceInterfaceList getDeviceInterfaces() override { return interfaces_.items; }
  nVQTESSA000::tPropertyList getDeviceProperties() override { return deviceProperties_.items; }
  nVQTESSA000::tSession* openSession(const nVQTESSA000::tEventDescriptor& descriptor,
                                     nVQTESSA000::tDeviceInterface* interface,
                                     nVQTESSAS100::tStatus& status) override;
  void destroySession(const nVQTESSA000::tEventDescriptor& descriptor,
                      nVQTESSA000::tSession* session) override;
  u32 read(const nVQTESSA000::tEventDescriptor& descriptor, nVQTESSA000::tUserBuffer& buffer,
           nVQTESSAS100::tStatus& status) override;
  u32 write(const nVQTESSA000::tEventDescriptor& descriptor, nVQTESSA000::tUserBuffer& buffer,
            nVQTESSAS100::tStatus& status) override;
  // Key 101 maps the port's register page; any other key -52002, a port above 1 -52003, and a
  // mapping longer than the page -52005 (it would expose whatever lies behind the page).
  void mapMemory(const nVQTESSA000::tEventDescriptor& descriptor, nVQTESSA000::tUserMemoryMap& map,
                 nVQTESSAS100::tStatus& status) override;
  void unmapMemory(const nVQTESSA000::tEventDescriptor&, nVQTESSA000::tUserMemoryMap&) override {}
  void startDevice(const nVQTESSA000::tEventDescriptor& descriptor,
                   nVQTESSAS100::tStatus& status) override;
  void stopDevice(const nVQTESSA000::tEventDescriptor&) override {}

  // Port index and reference clock; -52005 for a null output.
  void getGeneralAttribute(const nVQTESSA000::tEventDescriptor& descriptor, u32* port, u32* clock,
                           nVQTESSAS100::tStatus& status);
  // Attribute 101: page size and the port's page address (-52003 above port 1); others -52002.
  void getMemoryMapAttribute(const nVQTESSA000::tEventDescriptor& descriptor, u32 attribute,
                             u64* size, u64* address, nVQTESSAS100::tStatus& status);

 private:
  // Runs `operation` under an IO access of the descriptor's session, without time-out.
  template <typename Operation>
  void underIOAccess(const nVQTESSA000::tEventDescriptor& descriptor,
                     nVQTESSAS100::tStatus& status, Operation operation);

  tInterfaceTemplate_ucan<tEmbUCANDevice, nVQTESSA000::tSession> interface_;
  nVQTESSA000::tProperty32 portProperty_;
  nVQTESSA000::tProperty32 clockProperty_;
  struct {
    nVQTESSA000::tProperty* items[3];
    u32 count;
  } interfaceProperties_;
  struct {
    nVQTESSA000::tDeviceInterface* items[2];
    u32 count;
  } interfaces_;
  struct {
    nVQTESSA000::tProperty* items[1];
    u32 count;
  } deviceProperties_;
  u32 portClaimed_;
};

}  // namespace nVQEMBCANZYNQK000
