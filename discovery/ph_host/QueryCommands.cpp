/*
 * Builds the version-2 queries and takes their answers into the commands' public members. A
 * request first obtains the interface it needs, then runs startRequest(), writes its own fields
 * and ends with finishRequest(). A reply is bound, checked for its code and only then read. With a
 * version-1 protocol object the interface call throws PacketIfaceNotSupp, which is caught here and
 * becomes a false return or a cleared `valid`. Since acceptReply() returns false on success too,
 * callers must look at `valid`.
 */
#include "discovery/ph_host/QueryCommands.h"

#include <utility>

#include "discovery/ph_host/PacketBytes.h"
#include "discovery/ph_host/PacketImpl2FBRT.h"
#include "discovery/ph_host/PacketLayouts.h"
#include "discovery/ph_host/ProtocolErrors.h"

namespace ph_host {

namespace {
constexpr int32_t kQueryCaps = 32;
constexpr int32_t kCapabilities = 33;
constexpr uint32_t kCapabilityBits = 0x1FF;
}  // namespace

config_QueryCaps::config_QueryCaps(std::unique_ptr<PacketImpl> protocol)
    : ConfigCmdLeaf(std::move(protocol)) {}

bool config_QueryCaps::buildRequest(uint8_t* buffer, uint32_t& length) {
  try {
    // Called only for its exception: a version-1 object is turned away before the buffer is handed
    // on.
    proto2();
    return startRequest(buffer, length, kQueryCaps) && finishRequest(length);
  } catch (const PacketIfaceNotSupp&) {
    return false;
  }
}

bool config_QueryCaps::acceptReply(uint8_t* buffer, uint32_t length, const sockaddr_in*) {
  // A reply that cannot be bound leaves `valid` and the earlier results as they were.
  if (!bindReply(buffer, length)) return false;
  try {
    PacketImpl2& p = proto2();
    // Another code clears `valid` alone, so the arrays and words may still hold an older answer.
    if (replyCode() != kCapabilities) {
      valid = false;
      return false;
    }
    valid = true;
    for (size_t i = 0; i < capabilities.size(); ++i) {
      p.areaWord(static_cast<int32_t>(i), capabilities[i]);
    }
    uint32_t flags = 0;
    p.flags(flags);
    // Flag bits 9 and up are dropped: flags of 0x0A05 give a mask of 0x005.
    capabilityMask = flags & kCapabilityBits;
    p.statusWord(capabilityStatus);
  } catch (const PacketIfaceNotSupp&) {
    valid = false;
  }
  return false;
}

config_QueryAttrs::config_QueryAttrs(std::unique_ptr<PacketImpl> protocol, int32_t code,
                                     std::string attributeName)
    : ConfigCmdLeaf(std::move(protocol)), code(code), attributeName(std::move(attributeName)) {}

bool config_QueryAttrs::buildRequest(uint8_t* buffer, uint32_t& length) {
  try {
    PacketImpl2FBRT& p = protoFBRT();
    if (!startRequest(buffer, length, code)) return false;
    // Must follow startRequest(), which is what receives the buffer that the setter writes into.
    p.setShortText(attributeName);
    return finishRequest(length);
  } catch (const PacketIfaceNotSupp&) {
    return false;
  }
}

bool config_QueryAttrs::acceptReply(uint8_t* buffer, uint32_t length, const sockaddr_in*) {
  if (!bindReply(buffer, length)) return false;
  // Cleared before the interface is asked for, so that the exception path needs no work of its
  // own.
  valid = false;
  try {
    PacketImpl2FBRT& p = protoFBRT();
    if (acknowledgedReply()) {
      p.replyText(attributeValue);
      valid = true;
    }
  } catch (const PacketIfaceNotSupp&) {
    // A version-1 reply answers nothing here: `valid` stays false.
  }
  return false;
}

config_Time::config_Time(std::unique_ptr<PacketImpl> protocol, int32_t code, uint32_t timeValue,
                         const TimeFields* time)
    : ConfigCmdLeaf(std::move(protocol)), timeValue(timeValue), code(code) {
  if (time) timeFields = *time;
}

bool config_Time::buildRequest(uint8_t* buffer, uint32_t& length) {
  try {
    PacketImpl2FBRT& p = protoFBRT();
    if (!startRequest(buffer, length, code)) return false;
    p.setParamWord(timeValue);
    // Built at the full width of the name area, zero bytes included, because setName() takes a
    // string; six fields of two bytes fill the first twelve.
    std::string area(v2::kNameWidth, '\0');
    for (size_t i = 0; i < timeFields.size(); ++i) {
      // Field 2 goes to bytes 4 and 5; a value of 0x0102 is stored there as 01 02.
      bytes::StoreBE16(reinterpret_cast<uint8_t*>(&area[2 * i]), timeFields[i]);
    }
    p.setName(area);
    return finishRequest(length);
  } catch (const PacketIfaceNotSupp&) {
    return false;
  }
}

bool config_Time::acceptReply(uint8_t* buffer, uint32_t length, const sockaddr_in*) {
  if (!bindReply(buffer, length)) return false;
  valid = false;
  try {
    PacketImpl2FBRT& p = protoFBRT();
    if (acknowledgedReply()) {
      ReplyAreaBytes area{};
      // Reads from the offset that setName() wrote to, so the loop mirrors the one in
      // buildRequest().
      p.copyReplyArea(area);
      for (size_t i = 0; i < timeFields.size(); ++i) {
        timeFields[i] = bytes::LoadBE16(&area[2 * i]);
      }
      valid = true;
    }
  } catch (const PacketIfaceNotSupp&) {
    // A version-1 reply answers nothing here: `valid` stays false.
  }
  return false;
}

}  // namespace ph_host
