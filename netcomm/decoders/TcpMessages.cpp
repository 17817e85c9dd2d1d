/*
 * Translates between framed TCP messages and plain values. A message is a two-byte big-endian size
 * that counts the tag and data, then the tag byte, then the data. The parsers check for a tag and
 * pull fields in wire order through a bounds-checked cursor, while the outgoing side writes size
 * and tag on construction and appends fields through one claiming step.
 */
#include "netcomm/decoders/TcpMessages.h"

#include <cstdlib>
#include <cstring>

#include "netcomm/decoders/ByteOrder.h"

namespace nTcpMessages {
namespace {

// Reads fields front to back from a message's data; every read checks the bytes that are left.
class Reader {
 public:
  // total must be at least 3, or the unsigned left_ would wrap and defeat every later check;
  // HasTag ensures this.
  Reader(const uint8_t* message, uint32_t total) : p_(message + 3), left_(total - 3) {}

  bool U8(uint8_t* v) {
    if (left_ < 1) return false;
    *v = *p_++;
    --left_;
    return true;
  }
  bool U16(uint16_t* v) {
    if (left_ < 2) return false;
    *v = nByteOrder::LoadBE16(p_);
    p_ += 2;
    left_ -= 2;
    return true;
  }
  bool Span(uint32_t n, const uint8_t** out) {
    if (left_ < n) return false;
    *out = p_;
    p_ += n;
    left_ -= n;
    return true;
  }
  // A name of n bytes, ending at the first NUL among them.
  bool Name(uint32_t n, std::string& name) {
    const uint8_t* bytes;
    if (!Span(n, &bytes)) return false;
    // The cursor has already passed all n bytes, so padding after a NUL never shifts the next
    // field.
    const void* nul = std::memchr(bytes, 0, n);
    size_t length =
        nul != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - bytes) : n;
    name.assign(reinterpret_cast<const char*>(bytes), length);
    return true;
  }

 private:
  const uint8_t* p_;
  uint32_t left_;
};

bool HasTag(const uint8_t* message, uint32_t total) { return message != nullptr && total >= 3; }

}  // namespace

// Outputs are filled as fields are read, so after a false return they may be partly written.
bool ParseJoystickDescriptor(const uint8_t* message, uint32_t total, uint8_t* joystick,
                             bool* present, JoystickDescriptor& d) {
  if (!HasTag(message, total)) return false;
  Reader r(message, total);
  if (!r.U8(joystick) || !r.U8(&d.isXbox) || !r.U8(&d.type)) return false;
  *present = d.type != kNoJoystick;
  // An absent joystick ends the parse successfully here, leaving the name, axes and counts in d as
  // they were.
  if (!*present) return true;
  uint8_t nameLength, axisCount;
  const uint8_t* axes;
  if (!r.U8(&nameLength) || !r.Name(nameLength, d.name) || !r.U8(&axisCount) ||
      !r.Span(axisCount, &axes)) {
    return false;
  }
  d.axisTypes.assign(axes, axes + axisCount);
  return r.U8(&d.buttonCount) && r.U8(&d.povCount);
}

bool ParseMatchInfoLetter(const uint8_t* message, uint32_t total, MatchInfo& info) {
  if (!HasTag(message, total)) return false;
  Reader r(message, total);
  uint8_t nameLength, letter, number;
  if (!r.U8(&nameLength) || !r.Name(nameLength, info.eventName) || !r.U8(&letter) ||
      !r.U8(&number)) {
    return false;
  }
  // Any other letter gives 0 and still parses.
  info.matchType = letter == 'P' ? 1 : letter == 'Q' ? 2 : letter == 'E' ? 3 : 0;
  info.matchNumber = number;
  info.replayNumber = 0;
  return true;
}

bool ParseMatchInfo(const uint8_t* message, uint32_t total, MatchInfo& info) {
  if (!HasTag(message, total)) return false;
  Reader r(message, total);
  uint8_t nameLength, type;
  if (!r.U8(&nameLength) || !r.Name(nameLength, info.eventName) || !r.U8(&type) ||
      !r.U16(&info.matchNumber) || !r.U8(&info.replayNumber)) {
    return false;
  }
  info.matchType = type;
  return true;
}

std::string_view CutUtf8(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  // text[n] is in range because the text is longer than maxBytes. For bytes 61 C3 A9 and a limit
  // of 2, A9 is a continuation, so n drops to 1 and only 61 is kept.
  size_t n = maxBytes;
  // Step back while the first byte left out continues a sequence, so the cut lies between
  // characters.
  while (n > 0 && (static_cast<uint8_t>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

// Five data bytes make an 8-byte block with a size field of 6. dataLength must not exceed 65534 to
// fit that field.
OutgoingTcpMessage::OutgoingTcpMessage(uint8_t tag, uint32_t dataLength) : block_(dataLength + 3) {
  U16(static_cast<uint16_t>(dataLength + 1));
  U8(tag);
}

uint8_t* OutgoingTcpMessage::Claim(size_t n) {
  // The sizes are computed before the block is made; writing more is a bug of the caller.
  if (n > block_.space()) std::abort();
  uint8_t* p = reinterpret_cast<uint8_t*>(block_.wr_ptr());
  block_.wr_ptr(n);
  return p;
}

OutgoingTcpMessage& OutgoingTcpMessage::U8(uint8_t v) {
  *Claim(1) = v;
  return *this;
}

OutgoingTcpMessage& OutgoingTcpMessage::U16(uint16_t v) {
  nByteOrder::StoreBE16(Claim(2), v);
  return *this;
}

OutgoingTcpMessage& OutgoingTcpMessage::U32(uint32_t v) {
  nByteOrder::StoreBE32(Claim(4), v);
  return *this;
}

OutgoingTcpMessage& OutgoingTcpMessage::Float(float v) {
  nByteOrder::StoreBEFloat(Claim(4), v);
  return *this;
}

OutgoingTcpMessage& OutgoingTcpMessage::Bytes(const void* data, size_t length) {
  // Skipping zero lengths lets data be null, which memcpy does not allow.
  if (length != 0) std::memcpy(Claim(length), data, length);
  return *this;
}

}  // namespace nTcpMessages
