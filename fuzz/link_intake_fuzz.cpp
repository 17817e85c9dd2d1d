// The link's datagram intake: until a decoder exists every datagram goes to the factory (all three
// generations), then each one to the decoder, and every accepted one is answered. A generation is
// chosen only for a datagram its decoder would take, a decoder never accepts what it cannot carry,
// and the reply stays within the capacity given.
//
// Input: chunks (ChunkReader.h), each a datagram of at most 1024 bytes (as the link reads them);
// a chunk's flags pick the reply capacity. A chunk flagged 0xFF ends the link (the next datagram
// chooses again).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "DecoderExercise.h"
#include "netcomm/decoders/ProtocolDecoder.h"
#include "netcomm/decoders/ProtocolDecoderFactory.h"

namespace {

using decoderfuzz::Check;

bool Carries(ProtocolGeneration g, const std::vector<uint8_t>& d) {
  return nDecoderFactory::Carries(g, d.data(), static_cast<uint32_t>(d.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<ProtocolDecoder> decoder;
  ProtocolGeneration generation = ProtocolGeneration::kNone;
  decoderfuzz::ForEachChunk(data, size, 1024, [&](const FuzzChunk& chunk) {
    if (chunk.flags == 0xFF) {
      decoder.reset();
      return;
    }
    const std::vector<uint8_t>& d = chunk.bytes;
    const uint32_t n = static_cast<uint32_t>(d.size());
    if (!decoder) {
      generation = ProtocolDecoder::classify(d.data(), n);
      decoder = ProtocolDecoder::create(d.data(), n, ProtocolDecoder::TcpPorts{0, 0, false});
      Check((decoder != nullptr) == (generation != ProtocolGeneration::kNone));
      if (!decoder) return;
      Check(Carries(generation, d));
    }
    const bool accepted = decoder->decodePacket(d.data(), n);
    if (accepted) Check(Carries(generation, d));
    if (!accepted) return;
    // Capacities from none to more than any reply.
    const int32_t capacities[] = {0, 7, 8, 64, 1023, 1024, 1500};
    decoderfuzz::CheckedReply(*decoder, capacities[chunk.flags % 7], 0);
  });
  return 0;
}
