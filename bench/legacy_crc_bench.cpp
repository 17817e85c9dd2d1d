// The legacy generation's record CRC (every control packet is checked and every reply sealed with
// it) against zlib's crc32 on the same random 1024-byte records, both taken the way the decoder
// takes them: the first 1020 bytes, then the CRC field as four zero bytes.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <vector>

#include "Crc32.h"

namespace {

std::vector<uint8_t> RandomRecords(size_t count) {
  std::mt19937 random(1024);
  std::vector<uint8_t> bytes(count * 1024);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

constexpr size_t kRecords = 64;
const uint8_t kZeros[4] = {};

void BM_LegacyRecordCrc(benchmark::State& state) {
  std::vector<uint8_t> records = RandomRecords(kRecords);
  size_t i = 0;
  for (auto _ : state) {
    const uint8_t* r = records.data() + 1024 * (i++ % kRecords);
    uint32_t crc = nCrc32::Update(0, r, 1020);
    benchmark::DoNotOptimize(nCrc32::Update(crc, kZeros, sizeof kZeros));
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
    benchmark::DoNotOptimize(crc32(crc, kZeros, sizeof kZeros));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1024);
}
BENCHMARK(Baseline_LegacyRecordCrc);

}  // namespace
