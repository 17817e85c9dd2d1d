// The text and data views of the version-2 area (bytes 28 to 155) that the newer device commands use
// (see PacketImpl.h for the buffer rules).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "discovery/ph_host/PacketImpl2.h"

namespace ph_host {

using AreaBytes = std::array<uint8_t, 128>;      // bytes 28 to 155
using ReplyAreaBytes = std::array<uint8_t, 64>;  // bytes 92 to 155

class PacketImpl2FBRT : public virtual PacketImpl2, public virtual PacketImpl {
 public:
  virtual void setBit1(bool on) = 0;
  virtual void setBit0(bool on) = 0;
  // Byte 155 becomes 0, then at most 127 characters of the text (up to its first NUL) go to 28 and
  // the rest of the 127 bytes is zero.
  virtual void setLongText(const std::string& text) = 0;
  virtual bool bit1() const = 0;
  virtual bool bit0() const = 0;
  // Writes 0 into byte 155 of the packet, then reads the text at 28: at most 127 characters.
  virtual void longText(std::string& text) = 0;
  // At most 64 characters (up to the text's first NUL) at 28, zero-padded; no terminator when full.
  virtual void setShortText(const std::string& text) = 0;
  // The 64 bytes at 92 as a text.
  virtual void replyText(std::string& text) const = 0;
  virtual void copyReplyArea(ReplyAreaBytes& out) const = 0;
  virtual void copyArea(AreaBytes& out) const = 0;
  virtual void fillArea(const AreaBytes& in) = 0;
  // As copyArea and fillArea; nothing happens for null.
  virtual void copyAreaIfGiven(AreaBytes* out) const = 0;
  virtual void fillAreaIfGiven(const AreaBytes* in) = 0;
};

}  // namespace ph_host
