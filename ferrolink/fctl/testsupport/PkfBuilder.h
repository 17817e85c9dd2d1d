// Builds PKF firmware files for tests, benchmarks and fuzz seeds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nFctl {
namespace testing {

struct PkfSectorSpec {
  uint32_t address;
  std::vector<uint8_t> data;
  int32_t declaredSize = -1;  // the header's size field; -1: the data's size
  uint8_t marker = 0xAA;
};

inline void AppendLE32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

inline std::vector<uint8_t> BuildPkf(uint8_t product, const std::string& text, const std::vector<PkfSectorSpec>& sectors) {
  std::vector<uint8_t> out;
  for (uint8_t b : {uint8_t{0xAA}, uint8_t{0x01}, uint8_t{0x02}, uint8_t{0x03}, product, static_cast<uint8_t>(text.size())}) {
    out.push_back(b);
  }
  for (char c : text) out.push_back(static_cast<uint8_t>(c));
  for (const PkfSectorSpec& s : sectors) {
    out.push_back(s.marker);
    AppendLE32(out, s.address);
    AppendLE32(out, s.declaredSize >= 0 ? static_cast<uint32_t>(s.declaredSize) : static_cast<uint32_t>(s.data.size()));
    out.insert(out.end(), s.data.begin(), s.data.end());
  }
  return out;
}

// size bytes that differ from sector to sector.
inline std::vector<uint8_t> SectorData(uint32_t seed, uint32_t size) {
  std::vector<uint8_t> data(size);
  for (uint32_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(seed * 31 + i * 7);
  return data;
}

// The simulated flash's checksum after these sectors were written in order (FNV-1a over each
// sector's big-endian address and data).
inline uint64_t FlashChecksum(const std::vector<PkfSectorSpec>& sectors) {
  uint64_t hash = 1469598103934665603ull;
  auto mix = [&](uint8_t byte) {
    hash ^= byte;
    hash *= 1099511628211ull;
  };
  for (const PkfSectorSpec& s : sectors) {
    for (int i = 3; i >= 0; --i) mix(static_cast<uint8_t>(s.address >> (8 * i)));
    for (uint8_t b : s.data) mix(b);
  }
  return hash;
}

}  // namespace testing
}  // namespace nFctl
