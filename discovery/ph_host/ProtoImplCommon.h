// What both protocol objects share: the bound buffer and the operations that differ between the
// generations only in their offsets (PacketLayout). ProtoImplV1 and ProtoImplV2 add the rest. Not part
// of the interface a caller sees.
#pragma once

#include <cstdint>
#include <string>

#include "discovery/ph_host/PacketImpl.h"
#include "discovery/ph_host/PacketLayouts.h"

namespace ph_host {

class ProtoImplCommon : public virtual PacketImpl {
 public:
  uint32_t packetSize() const override;
  uint32_t replySize() const override;
  uint8_t* toWire(uint32_t& length) override;
  void attach(uint8_t* buffer) override;
  void fromWire(uint8_t* buffer) override;
  bool isValid() const override;
  void initialize() override;
  void setVersion(int32_t major, int32_t minor) override;
  void setSerialNumber(uint32_t value) override;
  void setMacAddress(const MacBytes& mac) override;
  void setIpAddress(const std::string& text) override;
  void setAddressWord3(const std::string& text) override;
  void setAddressWord1(const std::string& text) override;
  void setAddressWord2(const std::string& text) override;
  void setFlagBit1(bool on) override;
  void setAddressWord4(const std::string& text) override;
  void setAddressWord5(const std::string& text) override;
  void version(uint8_t& major, uint8_t& minor) const override;
  void serialNumber(uint32_t& value) const override;
  void macAddress(MacBytes& mac) const override;
  void ipAddressText(std::string& text) const override;
  void addressWord3Text(std::string& text) const override;
  void addressWord1Text(std::string& text) const override;
  void addressWord2Text(std::string& text) const override;
  bool flagBit1() const override;
  void addressWord4Text(std::string& text) const override;
  void addressWord5Text(std::string& text) const override;
  void setPasswordWords(uint32_t first, uint32_t second) override;
  void passwordWords(uint32_t& first, uint32_t& second) const override;
  bool flagBit0() const override;

 protected:
  explicit ProtoImplCommon(const PacketLayout& layout) : layout_(layout) {}

  uint8_t* at(size_t offset) const { return buffer_ + offset; }
  // Bits 0 to 7 of the flags.
  bool lowFlag(int bit) const;
  void setLowFlag(int bit, bool on);
  // Address word n (0 to 5) as a host-order number.
  uint32_t addressWord(size_t n) const;
  void setAddressWord(size_t n, uint32_t value);

 private:
  const PacketLayout& layout_;
  uint8_t* buffer_ = nullptr;
};

}  // namespace ph_host
