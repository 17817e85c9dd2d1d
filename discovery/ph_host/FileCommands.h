// Version-2 commands on the device's files and disk: Chmod (240), MainExe (241) and FormatDisk (254).
#pragma once

#include <cstddef>
#include <string>

#include "discovery/ph_host/ConfigCommand.h"

namespace ph_host {

// The longest path that Chmod and MainExe send; a longer one fails the build.
inline constexpr size_t kMaxPathLength = 95;

class config_Chmod : public ConfigCmdLeaf {
 public:
  config_Chmod(std::unique_ptr<PacketImpl> protocol, std::string path, bool modeFlag);

  // The path goes in the long text, statusWord is 2 with `modeFlag`, else 1. A longer path than
  // kMaxPathLength fails after the packet has been started in the buffer: it must not be sent.
  bool buildRequest(uint8_t* buffer, uint32_t& length) override;
  // `acknowledged` follows the code of each reply.
  bool acceptReply(uint8_t* buffer, uint32_t length, const sockaddr_in* sender) override;

  std::string path;
  bool modeFlag;
  bool acknowledged = false;
};

class config_MainExe : public ConfigCmdLeaf {
 public:
  config_MainExe(std::unique_ptr<PacketImpl> protocol, std::string path);

  // As Chmod, without a mode.
  bool buildRequest(uint8_t* buffer, uint32_t& length) override;
  // `result`: 0 for an acknowledge, else 2.
  bool acceptReply(uint8_t* buffer, uint32_t length, const sockaddr_in* sender) override;

  std::string path;
  int32_t result = 2;
};

// Given a version-1 protocol object, both operations throw PacketIfaceNotSupp to the caller.
class config_FormatDisk : public ConfigCmdLeaf {
 public:
  config_FormatDisk(std::unique_ptr<PacketImpl> protocol, uint32_t parameter);

  // paramWord carries the parameter.
  bool buildRequest(uint8_t* buffer, uint32_t& length) override;
  // Acknowledge: `acknowledged`. Otherwise not, and `formatStatus` takes the reply's status.
  bool acceptReply(uint8_t* buffer, uint32_t length, const sockaddr_in* sender) override;

  uint32_t parameter;
  bool acknowledged = false;
  uint32_t formatStatus = 0;
};

}  // namespace ph_host
