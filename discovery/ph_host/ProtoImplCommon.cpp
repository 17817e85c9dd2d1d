/*
 * Reads and writes the fields common to both packet generations, using the offsets in layout_ on a
 * caller-supplied buffer. A request is attached, initialized, filled through the setters and
 * handed over by toWire; a reply enters through fromWire and is then read. Field access needs an
 * attached buffer of the full layout size, with its multi-byte fields in host order.
 */
#include "discovery/ph_host/ProtoImplCommon.h"

#include <cstring>

#include "discovery/ph_host/PacketBytes.h"
#include "discovery/ph_host/PacketFields.h"

namespace ph_host {

uint32_t ProtoImplCommon::packetSize() const { return layout_.size; }

uint32_t ProtoImplCommon::replySize() const { return layout_.size; }

// Lets go of the buffer before converting it, so a second call returns null and length 0 instead
// of swapping the packet back. Another buffer must be attached before the setters are used again.
uint8_t* ProtoImplCommon::toWire(uint32_t& length) {
  uint8_t* packet = buffer_;
  buffer_ = nullptr;
  if (!packet) {
    length = 0;
    return nullptr;
  }
  layout_.convertByteOrder(packet);
  length = layout_.size;
  return packet;
}

// Leaves the bytes in the order they have, which is enough for building a request or reading
// single-byte fields of a reply.
void ProtoImplCommon::attach(uint8_t* buffer) { buffer_ = buffer; }

// Converts on every call, so passing the same reply twice would return its fields to wire order.
void ProtoImplCommon::fromWire(uint8_t* buffer) {
  buffer_ = buffer;
  if (buffer_) layout_.convertByteOrder(buffer_);
}

// Compares single bytes at both ends, 76 and 77 or 182 and 183 for the trailer, so the byte order
// of the fields does not matter.
bool ProtoImplCommon::isValid() const {
  const size_t trailer = layout_.size - 2;
  return buffer_[0] == layout_.magic0 && buffer_[1] == layout_.magic1 && buffer_[trailer] == 'V' &&
         buffer_[trailer + 1] == 'Q';
}

// Clears the whole packet, so it must run before any setter; fields not set afterwards travel as
// zero.
void ProtoImplCommon::initialize() {
  std::memset(buffer_, 0, layout_.size);
  buffer_[0] = layout_.magic0;
  buffer_[1] = layout_.magic1;
  buffer_[layout_.size - 2] = 'V';
  buffer_[layout_.size - 1] = 'Q';
}

void ProtoImplCommon::setVersion(int32_t major, int32_t minor) {
  // Version 2.5 is stored as 0x0205. Each part keeps only its low eight bits, so 300 becomes 44.
  bytes::StoreU16(at(layout_.version),
                  static_cast<uint16_t>(((major & 0xFF) << 8) | (minor & 0xFF)));
}

void ProtoImplCommon::setSerialNumber(uint32_t value) {
  bytes::StoreU32(at(layout_.serialNumber), value);
}

void ProtoImplCommon::setMacAddress(const MacBytes& mac) {
  // Copied as bytes and left out of both conversions, so the order is the same in host and wire
  // form.
  std::memcpy(at(layout_.macAddress), mac.data(), mac.size());
}

void ProtoImplCommon::setIpAddress(const std::string& text) {
  setAddressWord(0, fields::ParseAddress(text));
}
void ProtoImplCommon::setAddressWord1(const std::string& text) {
  setAddressWord(1, fields::ParseAddress(text));
}
void ProtoImplCommon::setAddressWord2(const std::string& text) {
  setAddressWord(2, fields::ParseAddress(text));
}
void ProtoImplCommon::setAddressWord3(const std::string& text) {
  setAddressWord(3, fields::ParseAddress(text));
}
void ProtoImplCommon::setAddressWord4(const std::string& text) {
  setAddressWord(4, fields::ParseAddress(text));
}
void ProtoImplCommon::setAddressWord5(const std::string& text) {
  setAddressWord(5, fields::ParseAddress(text));
}

void ProtoImplCommon::setFlagBit1(bool on) { setLowFlag(1, on); }

void ProtoImplCommon::version(uint8_t& major, uint8_t& minor) const {
  const uint16_t v = bytes::LoadU16(at(layout_.version));
  major = static_cast<uint8_t>(v >> 8);
  minor = static_cast<uint8_t>(v);
}

void ProtoImplCommon::serialNumber(uint32_t& value) const {
  value = bytes::LoadU32(at(layout_.serialNumber));
}

void ProtoImplCommon::macAddress(MacBytes& mac) const {
  std::memcpy(mac.data(), at(layout_.macAddress), mac.size());
}

void ProtoImplCommon::ipAddressText(std::string& text) const {
  text = fields::FormatAddress(addressWord(0));
}
void ProtoImplCommon::addressWord1Text(std::string& text) const {
  text = fields::FormatAddress(addressWord(1));
}
void ProtoImplCommon::addressWord2Text(std::string& text) const {
  text = fields::FormatAddress(addressWord(2));
}
void ProtoImplCommon::addressWord3Text(std::string& text) const {
  text = fields::FormatAddress(addressWord(3));
}
void ProtoImplCommon::addressWord4Text(std::string& text) const {
  text = fields::FormatAddress(addressWord(4));
}
void ProtoImplCommon::addressWord5Text(std::string& text) const {
  text = fields::FormatAddress(addressWord(5));
}

bool ProtoImplCommon::flagBit1() const { return lowFlag(1); }

// These are the words that setIpAddress and the setters for words 1 to 3 use, so a packet holds
// either the password or those addresses.
void ProtoImplCommon::setPasswordWords(uint32_t first, uint32_t second) {
  setAddressWord(0, first);
  setAddressWord(1, second);
  setAddressWord(2, first);
  setAddressWord(3, second);
}

// Reads the first pair only; the repeated pair in words 2 and 3 is not compared.
void ProtoImplCommon::passwordWords(uint32_t& first, uint32_t& second) const {
  first = addressWord(0);
  second = addressWord(1);
}

bool ProtoImplCommon::flagBit0() const { return lowFlag(0); }

// In version 2 this is the low flags byte only while the packet is in host order; after conversion
// the high byte stands there.
bool ProtoImplCommon::lowFlag(int bit) const { return (*at(layout_.flags) >> bit) & 1; }

void ProtoImplCommon::setLowFlag(int bit, bool on) {
  uint8_t& flags = *at(layout_.flags);
  const uint8_t mask = static_cast<uint8_t>(1u << bit);
  // Changes one bit and keeps the rest: setting bit 1 turns 0x05 into 0x07, and clearing it gives
  // 0x05 again.
  flags = static_cast<uint8_t>(on ? flags | mask : flags & ~mask);
}

uint32_t ProtoImplCommon::addressWord(size_t n) const {
  return bytes::LoadU32(at(layout_.addressWords + 4 * n));
}

// `n` must be 0 to 5. Word 5 ends right before the trailer, at 76 or 182, so a 6 would overwrite
// the closing "VQ".
void ProtoImplCommon::setAddressWord(size_t n, uint32_t value) {
  bytes::StoreU32(at(layout_.addressWords + 4 * n), value);
}

}  // namespace ph_host
