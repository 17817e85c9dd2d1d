// Fuzzes the previous generation's packet decoding: the sequence window, the joystick record walk of
// every query, and the reply built after each packet with a capacity taken from the input.
//
// Input: a stream of datagrams, each a flags byte, a 2-byte big-endian length (cut to what is left)
// and its bytes. Flags bit 0 sets the protocol byte to 0 and bit 1 numbers the datagram just above
// the last one, so most datagrams are accepted and reach the queries.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "DecoderExercise.h"
#include "netcomm/decoders/ProtocolDecoder0.h"

namespace {

using decoderfuzz::Check;

void Exercise(ProtocolDecoder0& d, uint8_t flags, size_t capacity) {
  decoderfuzz::QueryHeader(d);
  for (unsigned j = 0; j < 12; ++j) {
    const uint8_t maxCount = static_cast<uint8_t>(flags * (j + 1));
    const decoderfuzz::JoystickRead read =
        decoderfuzz::QueryJoystick(d, static_cast<uint8_t>(j), maxCount);
    Check(read.axes <= 6 && (read.buttons == 0 || read.buttons == 12) && read.povs == 0);
  }
  if (flags & 0x04) d.setDiskSpace(flags);
  if (flags & 0x08) d.setFreeMemory(flags, ~flags);
  if (flags & 0x10) {
    double loads[14] = {1e300, -1e300, 0.5, static_cast<double>(flags)};
    d.setCPULoad(loads, 2);
  }
  if (flags & 0x20) d.observeTest();
  d.setBatteryVoltage(static_cast<float>(flags) - 100.0f);
  decoderfuzz::CheckedReply(d, static_cast<int32_t>(capacity), 7);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ProtocolDecoder0 decoder;
  uint16_t next = 1;
  decoderfuzz::ForEachChunk(data, size, 1100, [&](FuzzChunk& chunk) {
    const uint8_t flags = chunk.flags;
    std::vector<uint8_t>& datagram = chunk.bytes;
    const size_t n = datagram.size();
    if ((flags & 0x01) && n > 2) datagram[2] = 0;
    if ((flags & 0x02) && n > 1) {
      datagram[0] = static_cast<uint8_t>(next >> 8);
      datagram[1] = static_cast<uint8_t>(next);
    }
    if (decoder.decodePacket(datagram.data(), static_cast<uint32_t>(n))) {
      next = static_cast<uint16_t>(decoder.getSequenceNumber() + 1);
    }
    Exercise(decoder, flags, static_cast<size_t>(flags) * 2);
  });
  return 0;
}
