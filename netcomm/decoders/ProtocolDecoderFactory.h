// The decoder factory: the one place that knows all three generations.
//
// ProtocolDecoder::classify and ProtocolDecoder::create (declared with the interface, so that callers
// need nothing but the interface) are defined beside these helpers. A generation is chosen only for
// a datagram its decoder would take: any short datagram from anywhere could otherwise choose the
// generation before the link is locked to a driver station, and the real station would then wait out
// the link time-out.
#pragma once

#include <cstdint>

#include "netcomm/decoders/ProtocolDecoder.h"

namespace nDecoderFactory {

// Whether the decoder of `generation` would look at this datagram's sequence number (its length and
// its version byte or CRC; see each generation's carriesPacket). False for kNone.
bool Carries(ProtocolGeneration generation, const uint8_t* packet, uint32_t length);

}  // namespace nDecoderFactory
