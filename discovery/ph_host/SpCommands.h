// Version-2 settings of a device: SpQuery (242) reads them into the device's record, SpConfig (243)
// sets its two switches.
#pragma once

#include "discovery/ph_host/ConfigCommand.h"
#include "discovery/ph_host/DeviceInfoRecord.h"

namespace ph_host {

class config_SpQuery : public ConfigCmdLeaf {
 public:
  // The record is not owned and must outlive the command.
  config_SpQuery(std::unique_ptr<PacketImpl> protocol, DeviceInfoRecord& record);

  // Given a version-1 protocol object it throws PacketIfaceNotSupp to the caller.
  bool buildRequest(uint8_t* buffer, uint32_t& length) override;
  // An acknowledge updates the record (DeviceInfoRecord::updateFromSpQuery) and sets
  // `acknowledged`; any other code clears it.
  bool acceptReply(uint8_t* buffer, uint32_t length, const sockaddr_in* sender) override;

  bool acknowledged = false;
  DeviceInfoRecord* record;
};

class config_SpConfig : public ConfigCmdLeaf {
 public:
  explicit config_SpConfig(std::unique_ptr<PacketImpl> protocol);

  // The switches go in flag bits 0 and 1.
  bool buildRequest(uint8_t* buffer, uint32_t& length) override;
  // Acknowledge: `acknowledged`. Otherwise not, and status 1 sets `gotStatus1`.
  bool acceptReply(uint8_t* buffer, uint32_t length, const sockaddr_in* sender) override;

  bool switch0 = true;
  bool switch1 = false;
  bool acknowledged = false;
  bool gotStatus1 = false;
};

}  // namespace ph_host
