#include "netcomm/decoders/ProtocolDecoder.h"

#include "netcomm/decoders/ProtocolDecoder0.h"
#include "netcomm/decoders/ProtocolDecoder1.h"
#include "netcomm/decoders/ProtocolDecoderLegacy.h"

ProtocolGeneration ProtocolDecoder::classify(const uint8_t* packet, uint32_t length) {
  if (packet == nullptr || length < 5) return ProtocolGeneration::kNone;
  uint8_t version = packet[2];
  uint8_t control = packet[3];
  uint8_t request = packet[4];
  // A generation is chosen only for a datagram its decoder would take (its length, and its CRC or
  // version byte): any short datagram from anywhere could otherwise choose the generation before
  // the driver station is locked, and the real station would wait out the link time-out.
  // The legacy test comes first: its packets carry no version byte, and this bit pattern of byte 2
  // cannot be a version byte of the newer generations.
  if ((version & 0xC4) == 0x44) {
    return ProtocolDecoderLegacy::carriesPacket(packet, length) ? ProtocolGeneration::kLegacy
                                                                : ProtocolGeneration::kNone;
  }
  // The bounds reject control bytes with undefined mode bits and request bytes with undefined bits.
  if ((control & 0x70) != 0) return ProtocolGeneration::kNone;
  if (version == 0 && (request & 0xF0) == 0 && ProtocolDecoder0::carriesPacket(packet, length)) {
    return ProtocolGeneration::kPrevious;
  }
  if (version == 1 && (request & 0xE0) == 0 && ProtocolDecoder1::carriesPacket(packet, length)) {
    return ProtocolGeneration::kCurrent;
  }
  return ProtocolGeneration::kNone;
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
