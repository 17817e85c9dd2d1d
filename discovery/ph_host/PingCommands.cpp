#include "discovery/ph_host/PingCommands.h"

#include <algorithm>
#include <utility>

#include "discovery/ph_host/ProtocolErrors.h"

namespace ph_host {

namespace {
constexpr int32_t kPing = 1;
constexpr uint32_t kCommandByteEnd = 3;
}  // namespace

config_Ping::config_Ping(std::unique_ptr<PacketImpl> protocol)
    : ConfigCmdLeaf(std::move(protocol)) {}

bool config_Ping::buildRequest(uint8_t* buffer, uint32_t& length) {
  if (!startRequest(buffer, length, kPing)) return false;
  replyCount = 0;
  return finishRequest(length);
}

bool config_Ping::acceptReply(uint8_t* buffer, uint32_t length, const sockaddr_in*) {
  // Any device's reply counts by its command byte alone; reading it needs the byte to be there.
  if (!buffer || length < kCommandByteEnd) return false;
  proto().attach(buffer);
  if (!acknowledgedReply()) return false;
  ++replyCount;
  return true;
}

config_PingRequestConfig::config_PingRequestConfig(std::unique_ptr<PacketImpl> protocol,
                                                   const BaseCmdFactory* factory)
    : ConfigCmdLeaf(std::move(protocol)), factory(factory) {}

bool config_PingRequestConfig::buildRequest(uint8_t* buffer, uint32_t& length) {
  if (!startRequest(buffer, length, kPing)) return false;
  devices.clear();
  return finishRequest(length);
}

bool config_PingRequestConfig::acceptReply(uint8_t* buffer, uint32_t length,
                                           const sockaddr_in* sender) {
  // The record reads the whole reply, so a shorter one is ignored like any other command's.
  if (!bindReply(buffer, length) || !acknowledgedReply()) return false;
  try {
    DeviceInfoRecord record(proto(), factory, sender);
    const bool known = std::any_of(devices.begin(), devices.end(), [&](const DeviceInfoRecord& d) {
      return d.macAddress == record.macAddress;
    });
    if (known || devices.size() >= kMaxDevices) return false;
    devices.push_back(std::move(record));
    return true;
  } catch (const SystemConfigError&) {
    return false;
  }
}

}  // namespace ph_host
