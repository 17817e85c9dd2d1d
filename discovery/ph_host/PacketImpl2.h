// The fields that only the version-2 packet has (see PacketImpl.h for the buffer rules).
#pragma once

#include <cstdint>
#include <string>

#include "discovery/ph_host/PacketImpl.h"

namespace ph_host {

class PacketImpl2 : public virtual PacketImpl {
 public:
  // Flag bit 4 says that the request carries static addresses: cleared when `on`, set when not.
  virtual void setAutomaticAddress(bool on) = 0;
  virtual void setModelName(const std::string& text) = 0;   // 32 bytes at 28
  virtual void setSecondText(const std::string& text) = 0;  // 32 bytes at 60
  virtual void setStatusWord(uint32_t value) = 0;
  virtual void setParamWord(uint32_t value) = 0;
  virtual void setAreaTag(uint16_t value) = 0;
  // The big-endian word at 92 + 4 * index. An index outside 0 to 15 writes nothing: false.
  virtual bool setAreaWord(int32_t index, uint32_t value) = 0;
  virtual void setFlags(uint16_t value) = 0;
  virtual bool flagBit3() const = 0;
  virtual void modelName(std::string& text) const = 0;
  virtual void secondText(std::string& text) const = 0;
  virtual void statusWord(uint32_t& value) const = 0;
  virtual void paramWord(uint32_t& value) const = 0;
  virtual void areaTag(uint16_t& value) const = 0;
  // The word at 92 + 4 * index in host order. An index outside 0 to 15 leaves `value`: false.
  virtual bool areaWord(int32_t index, uint32_t& value) const = 0;
  // The whole 16-bit flags field.
  virtual void flags(uint32_t& value) const = 0;
};

}  // namespace ph_host
