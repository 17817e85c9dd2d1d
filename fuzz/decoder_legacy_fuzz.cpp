// Fuzzes the legacy generation: record checking (CRC, length, resync marker, sequence window), the
// queries, error data of any length (negative ones included), status figures from extreme values,
// the reply with its CRC, and the split of usage texts of any length into datagrams.
//
// Input: a stream of chunks, each a flags byte, a 2-byte big-endian length (cut to what is left) and
// its bytes. Flags bit 0 makes the chunk a whole 1024-byte record (zero-padded or cut) and bit 1
// seals it with a valid CRC, so records get past the CRC check; bit 2 hands the chunk to
// setErrorData instead, with a length that may be negative; bit 3 splits it as a usage text
// repeated to a length taken from the input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <zlib.h>

#include "DecoderExercise.h"
#include "netcomm/decoders/ByteOrder.h"
#include "netcomm/decoders/ProtocolDecoderLegacy.h"
#include "netcomm/decoders/UsageDatagramWriter.h"

namespace {

using decoderfuzz::Check;

void Seal(std::vector<uint8_t>& record) {
  std::memset(record.data() + 1020, 0, 4);
  nByteOrder::StoreBE32(record.data() + 1020,
                        static_cast<uint32_t>(crc32(0L, record.data(), 1024)));
}

void Exercise(ProtocolDecoderLegacy& d, uint8_t flags) {
  decoderfuzz::QueryHeader(d);
  Check(d.getAllianceStation() <= 5);
  for (unsigned j = 0; j < 6; ++j) {
    const decoderfuzz::JoystickRead read =
        decoderfuzz::QueryJoystick(d, static_cast<uint8_t>(j), flags);
    Check(read.axes <= 6 && read.described == (j < ProtocolDecoderLegacy::kJoysticks));
  }
  float volts;
  uint32_t bits = 0x01010101u * flags;
  std::memcpy(&volts, &bits, sizeof volts);  // NaNs and infinities included
  d.setUserCodeAlive(flags & 0x10);
  d.setBatteryVoltage(volts);
  double loads[7] = {static_cast<double>(volts), -1e308, 1e308, 0, 0, 0, 0};
  d.setCPULoad(loads, 1);
  d.setDiskSpace(bits);
  if (flags & 0x20) d.setDisableCount(flags, bits & 0xFFFF);
  if (flags & 0x40) d.setUserRailFaultCount(flags, flags, flags);

  const int32_t capacity = (flags & 0x80) ? 1023 : 1024;
  std::vector<uint8_t> reply = decoderfuzz::CheckedReply(d, capacity, 1024);
  Check(reply.size() == ((flags & 0x80) ? 0u : 1024u));
  if (reply.size() == 1024) {
    uint32_t crc = nByteOrder::LoadBE32(reply.data() + 1020);
    std::memset(reply.data() + 1020, 0, 4);
    Check(static_cast<uint32_t>(crc32(0L, reply.data(), 1024)) == crc);
    Check(nByteOrder::LoadBE32(reply.data() + 37) <=
          static_cast<uint32_t>(ProtocolDecoderLegacy::kMaxErrorData));
  }
}

void SplitUsage(const uint8_t* text, size_t n, uint32_t length) {
  static std::vector<char> repeated(40000);
  if (n == 0) return;
  if (length > repeated.size()) length = static_cast<uint32_t>(repeated.size());
  for (size_t i = 0; i < length; ++i) repeated[i] = static_cast<char>(text[i % n]);
  UsageDatagramWriter writer(1, 'R', '1', repeated.data(), length);
  std::vector<uint8_t> datagram(UsageDatagramWriter::kDatagramSize + 16, 0xA5);
  uint32_t count = 0;
  while (writer.next(datagram.data())) {
    Check(++count <= UsageDatagramWriter::kMaxDatagrams);
    for (size_t i = UsageDatagramWriter::kDatagramSize; i < datagram.size(); ++i) {
      Check(datagram[i] == 0xA5);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ProtocolDecoderLegacy decoder(/*usagePort=*/0);  // sendUsage is not called here
  decoderfuzz::ForEachChunk(data, size, 1100, [&](FuzzChunk& c) {
    const uint8_t flags = c.flags;
    std::vector<uint8_t>& chunk = c.bytes;
    const size_t n = chunk.size();
    if (flags & 0x04) {
      int32_t length = static_cast<int32_t>(n) - static_cast<int32_t>(flags & 0x03);
      decoder.setErrorData(n == 0 ? nullptr : reinterpret_cast<const char*>(chunk.data()),
                           length < 0 ? length * 1000 : length);
    } else if (flags & 0x08) {
      SplitUsage(chunk.data(), n, static_cast<uint32_t>(c.wanted) * flags);
    } else {
      if (flags & 0x01) {
        std::vector<uint8_t> record(1024, 0);
        std::copy_n(chunk.begin(), n < 1024 ? n : 1024, record.begin());
        chunk.swap(record);
      }
      if ((flags & 0x02) && chunk.size() == 1024) Seal(chunk);
      decoder.decodePacket(chunk.data(), static_cast<uint32_t>(chunk.size()));
    }
    Exercise(decoder, flags);
  });
  return 0;
}
