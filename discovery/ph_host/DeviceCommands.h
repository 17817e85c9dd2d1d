// Commands on the device as a whole, both generations: FactoryReset (7), Firmware (15), and the
// set-MAC (30) and set-serial (31) requests, which a device recognises by their marker texts.
#pragma once

#include "discovery/ph_host/ConfigCommand.h"

namespace ph_host {

class config_FactoryReset : public ConfigCmdLeaf {
 public:
  explicit config_FactoryReset(std::unique_ptr<PacketImpl> protocol);

  bool buildRequest(uint8_t* buffer, uint32_t& length) override;
  // Acknowledge: `acknowledged`. Otherwise not, and a version-2 status 1 sets `gotStatus1`
  // (a version-1 reply clears it).
  bool acceptReply(uint8_t* buffer, uint32_t length, const sockaddr_in* sender) override;

  bool acknowledged = false;
  bool gotStatus1 = false;
};

// Sends the request only; replies are not read.
class config_Firmware : public ConfigCmdLeaf {
 public:
  explicit config_Firmware(std::unique_ptr<PacketImpl> protocol);

  bool buildRequest(uint8_t* buffer, uint32_t& length) override;
  bool acceptReply(uint8_t* buffer, uint32_t length, const sockaddr_in* sender) override;
};

class config_MacAddr : public ConfigCmdLeaf {
 public:
  config_MacAddr(std::unique_ptr<PacketImpl> protocol, const MacBytes& mac);

  bool buildRequest(uint8_t* buffer, uint32_t& length) override;
  // `acknowledged` follows the code of each reply.
  bool acceptReply(uint8_t* buffer, uint32_t length, const sockaddr_in* sender) override;

  MacBytes mac;
  bool acknowledged = false;
};

class config_Serial : public ConfigCmdLeaf {
 public:
  config_Serial(std::unique_ptr<PacketImpl> protocol, uint32_t serialNumber);

  bool buildRequest(uint8_t* buffer, uint32_t& length) override;
  // `acknowledged` follows the code of each reply.
  bool acceptReply(uint8_t* buffer, uint32_t length, const sockaddr_in* sender) override;

  uint32_t serialNumber;
  bool acknowledged = false;
};

}  // namespace ph_host
