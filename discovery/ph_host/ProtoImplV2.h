// The protocol object of the 184-byte version-2 packet (see PacketImpl.h). It offers all three
// interfaces; a caller holding its PacketImpl reaches the others by a dynamic cast.
#pragma once

#include "discovery/ph_host/PacketImpl2FBRT.h"
#include "discovery/ph_host/ProtoImplCommon.h"

namespace ph_host {

// Both bases lead to PacketImpl, and they share a single virtual one: the field operations of
// ProtoImplCommon thereby also serve callers that hold a version-2 interface, and a pointer to
// this class converts to PacketImpl without ambiguity. A new base that derives from PacketImpl
// must do so virtually too.
class ProtoImplV2 : public PacketImpl2FBRT, public ProtoImplCommon {
 public:
  ProtoImplV2();

  // PacketImpl
  int32_t protocolVersion() const override;
  // Stricter than the common check: the packet's version byte must also be right.
  bool isValid() const override;
  void initialize() override;
  void setCommand(int32_t code) override;
  void setProductId(uint16_t value) override;
  void setName(const std::string& text) override;
  void setFlagBit9(bool on) override;
  void setMacMarker(const MacBytes& mac) override;
  void setSerialMarker(uint32_t value) override;
  void command(int32_t& code) const override;
  void productId(uint16_t& value) const override;
  // Empty unless the area tag says that the area holds a name.
  void name(std::string& text) const override;
  bool flagBit9() const override;
  // True when flag bit 8 is clear; version 1 looks at bit 0 instead.
  bool flagNegated() const override;
  std::unique_ptr<PacketImpl> newInstance() const override;

  // PacketImpl2
  void setAutomaticAddress(bool on) override;
  void setModelName(const std::string& text) override;
  void setSecondText(const std::string& text) override;
  void setStatusWord(uint32_t value) override;
  void setParamWord(uint32_t value) override;
  void setAreaTag(uint16_t value) override;
  // False, with the packet unchanged, for an index outside the word array.
  bool setAreaWord(int32_t index, uint32_t value) override;
  void setFlags(uint16_t value) override;
  bool flagBit3() const override;
  void modelName(std::string& text) const override;
  void secondText(std::string& text) const override;
  void statusWord(uint32_t& value) const override;
  void paramWord(uint32_t& value) const override;
  void areaTag(uint16_t& value) const override;
  // False for an index outside the word array; `value` then keeps what it had.
  bool areaWord(int32_t index, uint32_t& value) const override;
  void flags(uint32_t& value) const override;

  // PacketImpl2FBRT
  void setBit1(bool on) override;
  void setBit0(bool on) override;
  void setLongText(const std::string& text) override;
  bool bit1() const override;
  bool bit0() const override;
  // Not const, because it ends the text inside the bound buffer before reading it.
  void longText(std::string& text) override;
  void setShortText(const std::string& text) override;
  // Reads the name area whatever its tag, unlike name().
  void replyText(std::string& text) const override;
  void copyReplyArea(ReplyAreaBytes& out) const override;
  void copyArea(AreaBytes& out) const override;
  void fillArea(const AreaBytes& in) override;
  // Null is allowed and does nothing; the same holds for fillAreaIfGiven().
  void copyAreaIfGiven(AreaBytes* out) const override;
  void fillAreaIfGiven(const AreaBytes* in) override;

 private:
  bool flag(int bit) const;
  void setFlag(int bit, bool on);
};

}  // namespace ph_host
