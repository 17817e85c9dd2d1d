// Version-2 queries: capabilities (32, answered with 33), a named attribute and the device's time
// (both with the caller's command code).
#pragma once

#include <array>
#include <string>

#include "discovery/ph_host/ConfigCommand.h"

namespace ph_host {

class config_QueryCaps : public ConfigCmdLeaf {
 public:
  explicit config_QueryCaps(std::unique_ptr<PacketImpl> protocol);

  bool buildRequest(uint8_t* buffer, uint32_t& length) override;
  // Only code 33 is the answer: `valid`, the 16 words of the word array, flag bits 0 to 8 and the
  // status are taken over. Any other code (the acknowledge 8 included) clears `valid`.
  bool acceptReply(uint8_t* buffer, uint32_t length, const sockaddr_in* sender) override;

  bool valid = false;
  std::array<uint32_t, 16> capabilities{};
  uint32_t capabilityMask = 0;
  uint32_t capabilityStatus = 0;
};

class config_QueryAttrs : public ConfigCmdLeaf {
 public:
  config_QueryAttrs(std::unique_ptr<PacketImpl> protocol, int32_t code, std::string attributeName);

  // The name goes in the 64-byte short text.
  bool buildRequest(uint8_t* buffer, uint32_t& length) override;
  // An acknowledge carries the value in its reply text: `attributeValue`, `valid`. Any other code
  // clears `valid`.
  bool acceptReply(uint8_t* buffer, uint32_t length, const sockaddr_in* sender) override;

  int32_t code;
  std::string attributeName;
  std::string attributeValue;
  bool valid = false;
};

// Six 16-bit time fields, in an order the caller and the device agree on.
using TimeFields = std::array<uint16_t, 6>;

class config_Time : public ConfigCmdLeaf {
 public:
  // `time` is read once, here; without one the six fields are zero.
  config_Time(std::unique_ptr<PacketImpl> protocol, int32_t code, uint32_t timeValue,
              const TimeFields* time);

  // paramWord carries `timeValue`; the fields go big-endian into the first 12 bytes of the name
  // area (the rest zero), so areaTag becomes 512.
  bool buildRequest(uint8_t* buffer, uint32_t& length) override;
  // An acknowledge carries the device's fields back in the same place: `timeFields`, `valid`. Any
  // other code clears `valid`.
  bool acceptReply(uint8_t* buffer, uint32_t length, const sockaddr_in* sender) override;

  TimeFields timeFields{};
  uint32_t timeValue;
  int32_t code;
  bool valid = false;
};

}  // namespace ph_host
