/*
 * Carries a command's arguments out and its results back through one payload member. buildRequest
 * starts the packet, has the derived command encode into the payload and fills the packet area
 * from it; acceptReply binds the reply, copies the area back and has the command decode it. Both
 * need the buffer attached to the protocol object first, by startRequest or bindReply.
 */
#include "discovery/ph_host/AdvancedEnet.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "discovery/ph_host/PacketBytes.h"
#include "discovery/ph_host/ProtocolErrors.h"

namespace ph_host {

namespace {

// Reads up to `count` numbers separated by `separator`, as sscanf would with "%X:%X..." or
// "%d.%d...": each number may have leading blanks and a sign, the separator must follow at once.
// Stores the low byte of each; numbers the text lacks stay 0.
void ScanBytes(const std::string& text, char separator, int base, uint8_t* out, size_t count) {
  const char* p = text.c_str();
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) {
      // A blank before the separator ends the scan: "1 .2" stores only the 1.
      if (*p != separator) return;
      ++p;
    }
    char* end = nullptr;
    const unsigned long value = base == 16 ? std::strtoul(p, &end, 16)
                                           : static_cast<unsigned long>(std::strtol(p, &end, 10));
    // No digits, no progress: "10..5" stores 10, stops at the second dot and leaves the other
    // three bytes 0.
    if (end == p) return;
    // Keeps the low eight bits, so decimal 300 becomes 44 and -1 becomes 255.
    out[i] = static_cast<uint8_t>(value);
    p = end;
  }
}

}  // namespace

config_AdvancedEnet::config_AdvancedEnet(std::unique_ptr<PacketImpl> protocol, int32_t code,
                                         int32_t subCommand, Leading leading)
    : ConfigCmdLeaf(std::move(protocol)),
      subCommand(subCommand),
      commandCode(code),
      leading_(leading) {}

bool config_AdvancedEnet::buildRequest(uint8_t* buffer, uint32_t& length) {
  try {
    PacketImpl2FBRT& p = protoFBRT();
    if (!startRequest(buffer, length, commandCode)) return false;
    p.setParamWord(static_cast<uint32_t>(subCommand));
    // The payload is not cleared first; bytes that encodePayload leaves alone go out as they
    // stand.
    encodePayload();
    // The word is reversed in a copy, because reversing the member would flip it again on each
    // rebuild.
    AreaBytes area = payload;
    if (leading_ == Leading::both) bytes::Reverse32(area.data());
    p.fillArea(area);
    return finishRequest(length);
  } catch (const PacketIfaceNotSupp&) {
    return false;
  }
}

bool config_AdvancedEnet::acceptReply(uint8_t* buffer, uint32_t length, const sockaddr_in*) {
  valid = false;
  try {
    PacketImpl2FBRT& p = protoFBRT();
    if (!bindReply(buffer, length) || !acknowledgedReply()) return false;
    p.copyArea(payload);
    // Must precede decodePayload, which may read the leading word in host order.
    if (leading_ != Leading::none) bytes::Reverse32(payload.data());
    decodePayload();
    valid = true;
  } catch (const PacketIfaceNotSupp&) {
    // A version-1 object reads no payload: `valid` stays false.
  }
  // False even after a decoded reply; success shows only in `valid`.
  return false;
}

uint32_t config_AdvancedEnet::leadingWord() const { return bytes::LoadU32(payload.data()); }

void config_AdvancedEnet::setLeadingWord(uint32_t value) { bytes::StoreU32(payload.data(), value); }

void config_AdvancedEnet::putWord(size_t offset, uint32_t value) {
  // The offset is unchecked: offset + 4 must not pass 128.
  bytes::StoreBE32(&payload[offset], value);
}

uint32_t config_AdvancedEnet::wordAt(size_t offset) const {
  return bytes::LoadBE32(&payload[offset]);
}

void config_AdvancedEnet::putMac(size_t offset, const std::string& macText) {
  // Starting from zeros lets a short text overwrite all six older payload bytes.
  uint8_t mac[6] = {};
  ScanBytes(macText, ':', 16, mac, sizeof mac);
  std::copy(mac, mac + sizeof mac, &payload[offset]);
}

std::string config_AdvancedEnet::macAt(size_t offset) const {
  const uint8_t* m = &payload[offset];
  char text[18];
  std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4],
                m[5]);
  return text;
}

void config_AdvancedEnet::putAddress(size_t offset, const std::string& address) {
  uint8_t a[4] = {};
  ScanBytes(address, '.', 10, a, sizeof a);
  std::copy(a, a + sizeof a, &payload[offset]);
}

std::string config_AdvancedEnet::addressAt(size_t offset) const {
  const uint8_t* a = &payload[offset];
  char text[16];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", a[0], a[1], a[2], a[3]);
  return text;
}

}  // namespace ph_host
