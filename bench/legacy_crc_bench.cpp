// The legacy generation's record check (every control packet's CRC is checked before anything else
// of it is looked at) against zlib's crc32 over the same random 1024-byte records, taken the way the
// decoder takes them: the first 1020 bytes, then the CRC field as four zero bytes.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <vector>

#include "netcomm/decoders/ByteOrder.h"
#include "netcomm/decoders/ProtocolDecoderLegacy.h"

namespace {

constexpr size_t kRecords = 64;
const uint8_t kZeros[4] = {};

// Random records with their CRC fields sealed, so that the check reads every byte.
std::vector<uint8_t> RandomRecords(size_t count) {
  std::mt19937 random(1024);
  std::vector<uint8_t> bytes(count * 1024);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  for (size_t r = 0; r < count; ++r) {
    uint8_t* record = bytes.data() + 1024 * r;
    uLong crc = crc32(crc32(0L, record, 1020), kZeros, sizeof kZeros);
    nByteOrder::StoreBE32(record + 1020, static_cast<uint32_t>(crc));
  }
  return bytes;
}

void BM_LegacyRecordCrc(benchmark::State& state) {
  std::vector<uint8_t> records = RandomRecords(kRecords);
  size_t i = 0;
  for (auto _ : state) {
    const uint8_t* r = records.data() + 1024 * (i++ % kRecords);
    benchmark::DoNotOptimize(ProtocolDecoderLegacy::carriesPacket(r, 1024));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1024);
}
BENCHMARK(BM_LegacyRecordCrc);

void Baseline_LegacyRecordCrc(benchmark::State& state) {
  std::vector<uint8_t> records = RandomRecords(kRecords);
  size_t i = 0;
  for (auto _ : state) {
    const uint8_t* r = records.data() + 1024 * (i++ % kRecords);
    uLong crc = crc32(0L, r, 1020);
    benchmark::DoNotOptimize(crc32(crc, kZeros, sizeof kZeros) == nByteOrder::LoadBE32(r + 1020));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1024);
}
BENCHMARK(Baseline_LegacyRecordCrc);

}  // namespace
