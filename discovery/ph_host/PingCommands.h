// Ping and ping-with-configuration: code 1, both generations. Every device that hears the request
// answers with the acknowledge code 8, so these are the two commands that take many replies.
#pragma once

#include <cstddef>
#include <list>

#include "discovery/ph_host/ConfigCommand.h"
#include "discovery/ph_host/DeviceInfoRecord.h"

namespace ph_host {

class BaseCmdFactory;

// Counts the devices that answer.
class config_Ping : public ConfigCmdLeaf {
 public:
  explicit config_Ping(std::unique_ptr<PacketImpl> protocol);

  // A built request starts the count again.
  bool buildRequest(uint8_t* buffer, uint32_t& length) override;
  // Only the command byte is read, so a reply needs at least its first three bytes; shorter ones are
  // ignored. True for an acknowledge, which counts.
  bool acceptReply(uint8_t* buffer, uint32_t length, const sockaddr_in* sender) override;

  int32_t replyCount = 0;
};

// Records every device that answers, once per MAC address, with the factory that made the command.
class config_PingRequestConfig : public ConfigCmdLeaf {
 public:
  // Replies from more distinct devices than this are not recorded.
  static constexpr size_t kMaxDevices = 1024;

  config_PingRequestConfig(std::unique_ptr<PacketImpl> protocol, const BaseCmdFactory* factory);

  // A built request empties the device list.
  bool buildRequest(uint8_t* buffer, uint32_t& length) override;
  // An acknowledge of the full reply size from a MAC address not yet listed appends its record
  // (arrival order): true. A repeated MAC address, whatever the sender, a shorter reply, another
  // code or a full list: false, list unchanged.
  bool acceptReply(uint8_t* buffer, uint32_t length, const sockaddr_in* sender) override;

  std::list<DeviceInfoRecord> devices;
  const BaseCmdFactory* factory;
};

}  // namespace ph_host
