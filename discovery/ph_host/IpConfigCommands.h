// Setting a device's addresses and name: config_IpConfig (code 3), and config_Confirm (code 4), which
// sends any built request again under code 4. Both generations.
#pragma once

#include <string>
#include <vector>

#include "discovery/ph_host/ConfigCommand.h"

namespace ph_host {

// The caller sets the fields after creation, then builds.
class config_IpConfig : public ConfigCmdLeaf {
 public:
  explicit config_IpConfig(std::unique_ptr<PacketImpl> protocol);

  // With `automaticAddress` the device chooses its own addresses and words 0 to 3 stay zero;
  // version 1 cannot ask for that, and the build fails. Otherwise words 0 to 3 carry the address
  // texts. Words 4 and 5, the second text (version 2) and the name always follow.
  bool buildRequest(uint8_t* buffer, uint32_t& length) override;
  // Acknowledge: `acknowledged`. Otherwise not, and `gotStatus1` tells whether a version-2 reply
  // carried status 1 (always false in version 1).
  bool acceptReply(uint8_t* buffer, uint32_t length, const sockaddr_in* sender) override;

  std::string ipAddress;     // address word 0
  std::string addressWord2;
  std::string addressWord1;
  std::string addressWord3;
  bool acknowledged = false;
  bool gotStatus1 = false;
  bool automaticAddress = false;
  std::string secondText;
  std::string name;
  std::string addressWord4 = "0.0.0.0";
  std::string addressWord5 = "0.0.0.0";
};

// Builds the given command's request once, at construction, and keeps a copy under code 4. It
// neither owns nor keeps the given command. When that build fails, its own build fails too.
class config_Confirm : public ConfigCmdLeaf {
 public:
  config_Confirm(std::unique_ptr<PacketImpl> protocol, ConfigCommand& confirmed);

  // Copies the stored request.
  bool buildRequest(uint8_t* buffer, uint32_t& length) override;
  // `acknowledged` follows the code of each reply.
  bool acceptReply(uint8_t* buffer, uint32_t length, const sockaddr_in* sender) override;

  bool acknowledged = false;

 private:
  std::vector<uint8_t> request_;
  bool built_ = false;
};

}  // namespace ph_host
