#include "netcomm/decoders/ProtocolDecoderFactory.h"

#include "netcomm/decoders/ProtocolDecoder0.h"
#include "netcomm/decoders/ProtocolDecoder1.h"
#include "netcomm/decoders/ProtocolDecoderLegacy.h"

namespace nDecoderFactory {

bool Carries(ProtocolGeneration generation, const uint8_t* packet, uint32_t length) {
  switch (generation) {
    case ProtocolGeneration::kCurrent:
      return ProtocolDecoder1::carriesPacket(packet, length);
    case ProtocolGeneration::kPrevious:
      return ProtocolDecoder0::carriesPacket(packet, length);
    case ProtocolGeneration::kLegacy:
      return ProtocolDecoderLegacy::carriesPacket(packet, length);
    case ProtocolGeneration::kNone:
      break;
  }
  return false;
}

}  // namespace nDecoderFactory

namespace {

// The generation that the first bytes of a packet (at least 5) point to, before its decoder has
// looked at it. The legacy test comes first: its packets carry no version byte, and this bit pattern
// of byte 2 cannot be a version byte of the newer generations. The bounds on the control and request
// bytes reject undefined mode and request bits.
ProtocolGeneration Candidate(const uint8_t* packet) {
  const uint8_t version = packet[2];
  const uint8_t control = packet[3];
  const uint8_t request = packet[4];
  if ((version & 0xC4) == 0x44) return ProtocolGeneration::kLegacy;
  if ((control & 0x70) != 0) return ProtocolGeneration::kNone;
  if (version == 0 && (request & 0xF0) == 0) return ProtocolGeneration::kPrevious;
  if (version == 1 && (request & 0xE0) == 0) return ProtocolGeneration::kCurrent;
  return ProtocolGeneration::kNone;
}

}  // namespace

ProtocolGeneration ProtocolDecoder::classify(const uint8_t* packet, uint32_t length) {
  if (packet == nullptr || length < 5) return ProtocolGeneration::kNone;
  const ProtocolGeneration generation = Candidate(packet);
  return nDecoderFactory::Carries(generation, packet, length) ? generation
                                                              : ProtocolGeneration::kNone;
}

std::unique_ptr<ProtocolDecoder> ProtocolDecoder::create(const uint8_t* packet, uint32_t length) {
  return create(packet, length, TcpPorts());
}

std::unique_ptr<ProtocolDecoder> ProtocolDecoder::create(const uint8_t* packet, uint32_t length,
                                                         const TcpPorts& ports) {
  switch (classify(packet, length)) {
    case ProtocolGeneration::kCurrent:
      return std::make_unique<ProtocolDecoder1>(ports);
    case ProtocolGeneration::kPrevious:
      return std::make_unique<ProtocolDecoder0>();
    case ProtocolGeneration::kLegacy:
      return std::make_unique<ProtocolDecoderLegacy>();
    case ProtocolGeneration::kNone:
      break;
  }
  return nullptr;
}
