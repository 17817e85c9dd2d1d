// The commands that carry a password, folded into two words (PasswordFold.h) in address words 0 to
// 3: Lock (5) and Unlock (6) in both generations, Reset (10) and a caller-coded ShutDown in version 2.
#pragma once

#include <string>

#include "discovery/ph_host/ConfigCommand.h"

namespace ph_host {

// Lock and Unlock: the password is folded always, an empty one included.
class config_PasswordLock : public ConfigCmdLeaf {
 public:
  bool buildRequest(uint8_t* buffer, uint32_t& length) override;
  // Acknowledge: `acknowledged`. Otherwise not, and a version-2 status 1 sets `gotStatus1`
  // (a version-1 reply, which has no status, clears it).
  bool acceptReply(uint8_t* buffer, uint32_t length, const sockaddr_in* sender) override;

  bool acknowledged = false;
  bool gotStatus1 = false;
  std::string password;

 protected:
  config_PasswordLock(std::unique_ptr<PacketImpl> protocol, int32_t code, std::string password);

 private:
  int32_t code_;
};

class config_Lock : public config_PasswordLock {
 public:
  config_Lock(std::unique_ptr<PacketImpl> protocol, std::string password);
};

class config_Unlock : public config_PasswordLock {
 public:
  config_Unlock(std::unique_ptr<PacketImpl> protocol, std::string password);
};

// Version 2. statusWord carries the mode: 2 with `modeFlag`, else 1. An empty password sends zero
// words.
class config_Reset : public ConfigCmdLeaf {
 public:
  config_Reset(std::unique_ptr<PacketImpl> protocol, std::string password, bool modeFlag);

  bool buildRequest(uint8_t* buffer, uint32_t& length) override;
  // Acknowledge: `acknowledged`. Status 1: `gotStatus1`, not acknowledged; 3: `gotStatus3` and
  // acknowledged; 11: neither acknowledged nor `noStatus11`; any other: not acknowledged.
  bool acceptReply(uint8_t* buffer, uint32_t length, const sockaddr_in* sender) override;

  bool acknowledged = false;
  bool modeFlag;
  bool gotStatus3 = false;
  bool gotStatus1 = false;
  bool noStatus11 = true;
  std::string password;
};

// Version 2, with the caller's command code. An empty password sends zero words.
class config_ShutDown : public ConfigCmdLeaf {
 public:
  config_ShutDown(std::unique_ptr<PacketImpl> protocol, int32_t code, std::string password);

  bool buildRequest(uint8_t* buffer, uint32_t& length) override;
  // Acknowledge: `acknowledged`. Otherwise not; status 1 sets `gotStatus1`, status 14 clears
  // `noStatus14`.
  bool acceptReply(uint8_t* buffer, uint32_t length, const sockaddr_in* sender) override;

  bool acknowledged = false;
  bool gotStatus1 = false;
  bool noStatus14 = true;
  int32_t code;
  std::string password;
};

}  // namespace ph_host
