/*
 * Codes the version-1 fields in the buffer that ProtoImplCommon has bound. Values go straight into
 * the packet through at(), so a buffer must be attached before a field is touched. Flag bit 9 has
 * no place in this generation: setting it is ignored and it reads as false.
 */
#include "discovery/ph_host/ProtoImplV1.h"

#include "discovery/ph_host/PacketBytes.h"
#include "discovery/ph_host/PacketFields.h"
#include "discovery/ph_host/ProtocolConstants.h"

namespace ph_host {

namespace {
constexpr int32_t kAcknowledge = 8;
}

ProtoImplV1::ProtoImplV1() : ProtoImplCommon(kLayoutV1) {}

int32_t ProtoImplV1::protocolVersion() const { return 1; }

void ProtoImplV1::setCommand(int32_t code) {
  *at(v1::kCommand) =
      code == kAcknowledge ? v1::kAcknowledgeOnWire : static_cast<uint8_t>(code & 0xFF);
}

void ProtoImplV1::setProductId(uint16_t value) { bytes::StoreU16(at(v1::kDeviceType), value); }

void ProtoImplV1::setName(const std::string& text) {
  fields::WriteText(at(v1::kName), v1::kNameWidth, text);
}

void ProtoImplV1::setFlagBit9(bool) {}

// The marker takes over the name field, so a name set before is lost. For an address ending in hex
// 12 34 56, word 0 becomes 0x56341200.
void ProtoImplV1::setMacMarker(const MacBytes& mac) {
  fields::WriteText(at(v1::kName), v1::kNameWidth, constants::kMacMarker);
  // Word 0 carries the address's last three bytes, last first, then a zero byte, in wire order.
  setAddressWord(0, (uint32_t{mac[5]} << 24) | (uint32_t{mac[4]} << 16) | (uint32_t{mac[3]} << 8));
}

void ProtoImplV1::setSerialMarker(uint32_t value) {
  setSerialNumber(value);
  fields::WriteText(at(v1::kName), v1::kNameWidth, constants::kSerialMarkerV1);
}

void ProtoImplV1::command(int32_t& code) const {
  const uint8_t byte = *at(v1::kCommand);
  code = byte == v1::kAcknowledgeOnWire ? kAcknowledge : byte;
}

// Only two results exist: a stored value other than kDeviceType700F reads as 0xE000, so what
// setProductId() stored may not come back.
void ProtoImplV1::productId(uint16_t& value) const {
  value = bytes::LoadU16(at(v1::kDeviceType)) == v1::kDeviceType700F ? 0x700F : 0xE000;
}

void ProtoImplV1::name(std::string& text) const {
  text = fields::ReadText(at(v1::kName), v1::kNameWidth);
}

bool ProtoImplV1::flagBit9() const { return false; }

bool ProtoImplV1::flagNegated() const { return !lowFlag(0); }

std::unique_ptr<PacketImpl> ProtoImplV1::newInstance() const {
  return std::make_unique<ProtoImplV1>();
}

}  // namespace ph_host
