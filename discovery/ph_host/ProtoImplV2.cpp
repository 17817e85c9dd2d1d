/*
 * Codes the version-2 fields directly in the buffer that ProtoImplCommon has bound; the object
 * keeps no copy, so a getter sees what the last setter or the device left there. A buffer must be
 * attached before a field is touched. Several fields share bytes: the markers replace the name,
 * the new MAC address replaces the second text, and long text, short text and the raw area start
 * at one offset. The single flags go through flag() and setFlag(), which work on one 16-bit word.
 */
#include "discovery/ph_host/ProtoImplV2.h"

#include <cstring>

#include "discovery/ph_host/PacketBytes.h"
#include "discovery/ph_host/PacketFields.h"
#include "discovery/ph_host/ProtocolConstants.h"

namespace ph_host {

namespace {
// Signed, so that the int32_t indexes are compared without turning a negative one into a large
// unsigned number.
constexpr int32_t kAreaWordLimit = static_cast<int32_t>(v2::kAreaWordCount);
constexpr size_t kSetMacBlock = v2::kSecondText;  // 60 to 91: zero but the new address
}  // namespace

ProtoImplV2::ProtoImplV2() : ProtoImplCommon(kLayoutV2) {}

int32_t ProtoImplV2::protocolVersion() const { return *at(v2::kProtocolVersion); }

bool ProtoImplV2::isValid() const {
  return ProtoImplCommon::isValid() && *at(v2::kProtocolVersion) == v2::kProtocolVersionValue;
}

// Writes the version byte that isValid() and protocolVersion() read back; a packet without it is
// refused even if the common checks pass.
void ProtoImplV2::initialize() {
  ProtoImplCommon::initialize();
  *at(v2::kProtocolVersion) = v2::kProtocolVersionValue;
}

void ProtoImplV2::setCommand(int32_t code) { *at(v2::kCommand) = static_cast<uint8_t>(code & 0xFF); }

void ProtoImplV2::setProductId(uint16_t value) { bytes::StoreU16(at(v2::kProductId), value); }

// The tag marks the name area as holding a name; without it name() would return an empty string
// for this packet.
void ProtoImplV2::setName(const std::string& text) {
  fields::WriteText(at(v2::kName), v2::kNameWidth, text);
  setAreaTag(v2::kNameAreaTag);
}

void ProtoImplV2::setFlagBit9(bool on) { setFlag(9, on); }

void ProtoImplV2::setMacMarker(const MacBytes& mac) {
  // The whole block is cleared first, so no byte of an earlier second text remains behind the
  // address.
  std::memset(at(kSetMacBlock), 0, v2::kTextWidth);
  std::memcpy(at(kSetMacBlock), mac.data(), mac.size());
  fields::WriteText(at(v2::kName), v2::kNameWidth, constants::kMacMarker);
}

void ProtoImplV2::setSerialMarker(uint32_t value) {
  setSerialNumber(value);
  // Written directly, not through setName(), so the area tag keeps its value.
  fields::WriteText(at(v2::kName), v2::kNameWidth, constants::kSerialMarkerV2);
}

void ProtoImplV2::command(int32_t& code) const { code = *at(v2::kCommand); }

void ProtoImplV2::productId(uint16_t& value) const { value = bytes::LoadU16(at(v2::kProductId)); }

void ProtoImplV2::name(std::string& text) const {
  uint16_t tag = 0;
  areaTag(tag);
  text = tag == v2::kNameAreaTag ? fields::ReadText(at(v2::kName), v2::kNameWidth) : std::string();
}

bool ProtoImplV2::flagBit9() const { return flag(9); }

bool ProtoImplV2::flagNegated() const { return !flag(8); }

std::unique_ptr<PacketImpl> ProtoImplV2::newInstance() const {
  return std::make_unique<ProtoImplV2>();
}

// The bit has the opposite sense: 1 means the address is not automatic, so `on` clears it.
void ProtoImplV2::setAutomaticAddress(bool on) { setFlag(4, !on); }

void ProtoImplV2::setModelName(const std::string& text) {
  fields::WriteText(at(v2::kModelName), v2::kTextWidth, text);
}

void ProtoImplV2::setSecondText(const std::string& text) {
  fields::WriteText(at(v2::kSecondText), v2::kTextWidth, text);
}

void ProtoImplV2::setStatusWord(uint32_t value) { bytes::StoreU32(at(v2::kStatusWord), value); }

void ProtoImplV2::setParamWord(uint32_t value) { bytes::StoreU32(at(v2::kParamWord), value); }

void ProtoImplV2::setAreaTag(uint16_t value) { bytes::StoreU16(at(v2::kAreaTag), value); }

// Words lie four bytes apart from the start of the name area, big-endian: index 2 goes to bytes 8
// to 11 of it. An index out of range writes nothing.
bool ProtoImplV2::setAreaWord(int32_t index, uint32_t value) {
  if (index < 0 || index >= kAreaWordLimit) return false;
  bytes::StoreBE32(at(v2::kName + 4 * static_cast<size_t>(index)), value);
  return true;
}

// Replaces all sixteen bits, so single flags set earlier are lost; call it before the setters of
// single bits.
void ProtoImplV2::setFlags(uint16_t value) { bytes::StoreU16(at(v2::kFlags), value); }

bool ProtoImplV2::flagBit3() const { return flag(3); }

void ProtoImplV2::modelName(std::string& text) const {
  text = fields::ReadText(at(v2::kModelName), v2::kTextWidth);
}

void ProtoImplV2::secondText(std::string& text) const {
  text = fields::ReadText(at(v2::kSecondText), v2::kTextWidth);
}

void ProtoImplV2::statusWord(uint32_t& value) const { value = bytes::LoadU32(at(v2::kStatusWord)); }

void ProtoImplV2::paramWord(uint32_t& value) const { value = bytes::LoadU32(at(v2::kParamWord)); }

void ProtoImplV2::areaTag(uint16_t& value) const { value = bytes::LoadU16(at(v2::kAreaTag)); }

bool ProtoImplV2::areaWord(int32_t index, uint32_t& value) const {
  if (index < 0 || index >= kAreaWordLimit) return false;
  value = bytes::LoadBE32(at(v2::kName + 4 * static_cast<size_t>(index)));
  return true;
}

void ProtoImplV2::flags(uint32_t& value) const { value = bytes::LoadU16(at(v2::kFlags)); }

void ProtoImplV2::setBit1(bool on) { setFlag(1, on); }

void ProtoImplV2::setBit0(bool on) { setFlag(0, on); }

// The copy is bounded to the bytes ahead of the last one, which is zeroed to end a text that fills
// the area.
void ProtoImplV2::setLongText(const std::string& text) {
  *at(v2::kLongTextLast) = 0;
  fields::CopyBounded(at(v2::kArea), v2::kLongTextLast - v2::kArea, text);
}

bool ProtoImplV2::bit1() const { return flag(1); }

bool ProtoImplV2::bit0() const { return flag(0); }

void ProtoImplV2::longText(std::string& text) {
  // A device's text may fill the whole area; the last byte is forced to end it.
  *at(v2::kLongTextLast) = 0;
  text = fields::ReadText(at(v2::kArea), v2::kAreaSize);
}

void ProtoImplV2::setShortText(const std::string& text) {
  fields::CopyBounded(at(v2::kArea), v2::kShortTextWidth, text);
}

void ProtoImplV2::replyText(std::string& text) const {
  text = fields::ReadText(at(v2::kName), v2::kNameWidth);
}

// The size of the caller's array decides how many bytes are copied, and the area tag is not looked
// at.
void ProtoImplV2::copyReplyArea(ReplyAreaBytes& out) const {
  std::memcpy(out.data(), at(v2::kName), out.size());
}

void ProtoImplV2::copyArea(AreaBytes& out) const { std::memcpy(out.data(), at(v2::kArea), out.size()); }

void ProtoImplV2::fillArea(const AreaBytes& in) { std::memcpy(at(v2::kArea), in.data(), in.size()); }

void ProtoImplV2::copyAreaIfGiven(AreaBytes* out) const {
  if (out) copyArea(*out);
}

void ProtoImplV2::fillAreaIfGiven(const AreaBytes* in) {
  if (in) fillArea(*in);
}

bool ProtoImplV2::flag(int bit) const { return (bytes::LoadU16(at(v2::kFlags)) >> bit) & 1; }

// Reads, changes and stores the whole word so that the other fifteen flags survive. Clearing bit 9
// of 0x0300 uses mask 0x0200 and leaves 0x0100. `bit` must be 0 to 15, since the mask is cut to 16
// bits.
void ProtoImplV2::setFlag(int bit, bool on) {
  const uint16_t flags = bytes::LoadU16(at(v2::kFlags));
  const uint16_t mask = static_cast<uint16_t>(1u << bit);
  bytes::StoreU16(at(v2::kFlags), static_cast<uint16_t>(on ? flags | mask : flags & ~mask));
}

}  // namespace ph_host
