// Fuzzes the previous generation's packet decoding: the sequence window, the joystick record walk of
// every query, and the reply built after each packet with a capacity taken from the input.
//
// Input: a stream of datagrams, each a flags byte, a 2-byte big-endian length (cut to what is left)
// and its bytes. Flags bit 0 sets the protocol byte to 0 and bit 1 numbers the datagram just above
// the last one, so most datagrams are accepted and reach the queries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ChunkReader.h"
#include "netcomm/decoders/ProtocolDecoder0.h"

namespace {

void Exercise(ProtocolDecoder0& d, uint8_t flags, size_t capacity) {
  d.isRebootRequest();
  d.isRestartCodeRequest();
  d.isFieldAttached();
  d.isEnabled();
  d.isEStopped();
  d.isAutonomous();
  d.isTest();
  d.getAllianceStation();
  d.getSequenceNumber();
  d.takeResyncFlag();
  for (unsigned j = 0; j < 12; ++j) {
    int16_t axes[257];
    uint8_t count = 0;
    uint8_t maxCount = static_cast<uint8_t>(flags * (j + 1));
    d.getJoystickAxes(static_cast<uint8_t>(j), axes, maxCount);
    if (axes[0] < 0 || axes[0] > 6 || axes[0] > maxCount) abort();
    d.getJoystickButtons(static_cast<uint8_t>(j), &count);
    if (count != 0 && count != 12) abort();
    uint8_t axisCount = maxCount, axisTypes[256], buttons = 0, povs = 0, isXbox = 0, type = 0;
    char name[256];
    d.getJoystickDesc(static_cast<uint8_t>(j), &isXbox, &type, name, &axisCount, axisTypes,
                      &buttons, &povs);
  }
  if (flags & 0x04) d.setDiskSpace(flags);
  if (flags & 0x08) d.setFreeMemory(flags, ~flags);
  if (flags & 0x10) {
    double loads[14] = {1e300, -1e300, 0.5, static_cast<double>(flags)};
    d.setCPULoad(loads, 2);
  }
  if (flags & 0x20) d.observeTest();
  d.setBatteryVoltage(static_cast<float>(flags) - 100.0f);

  constexpr size_t kGuard = 32;
  std::vector<uint8_t> reply(capacity + kGuard, 0xA5);
  int32_t length = static_cast<int32_t>(capacity);
  d.buildReply(reply.data(), &length);
  if (length < 0 || static_cast<size_t>(length) > capacity) abort();
  if (capacity >= 7 && length < 7) abort();
  for (size_t i = capacity; i < reply.size(); ++i) {
    if (reply[i] != 0xA5) abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ProtocolDecoder0 decoder;
  uint16_t next = 1;
  ChunkReader reader(data, size, 1100);
  FuzzChunk chunk;
  while (reader.Next(chunk)) {
    uint8_t flags = chunk.flags;
    std::vector<uint8_t>& datagram = chunk.bytes;
    size_t n = datagram.size();
    if ((flags & 0x01) && n > 2) datagram[2] = 0;
    if ((flags & 0x02) && n > 1) {
      datagram[0] = static_cast<uint8_t>(next >> 8);
      datagram[1] = static_cast<uint8_t>(next);
    }
    if (decoder.decodePacket(datagram.data(), static_cast<uint32_t>(datagram.size()))) {
      next = static_cast<uint16_t>(decoder.getSequenceNumber() + 1);
    }
    Exercise(decoder, flags, static_cast<size_t>(flags) * 2);
  }
  return 0;
}
