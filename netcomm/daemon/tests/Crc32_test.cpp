/*
 * Checks nCrc32::Update against fixed checksums and against zlib's crc32 as the reference, over
 * random records, short and unaligned pieces, and runs split into two calls.
 */
#include "Crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

namespace {

uint32_t Zlib(const std::vector<uint8_t>& b, size_t n) {
  return static_cast<uint32_t>(crc32(0L, b.data(), static_cast<uInt>(n)));
}

TEST(Crc32, KnownValues) {
  const std::string check = "123456789";
  EXPECT_EQ(nCrc32::Update(0, reinterpret_cast<const uint8_t*>(check.data()), check.size()),
            0xCBF43926u);
  // Empty input returns the running checksum unchanged, even with a null pointer: 0 stays 0 and
  // 0x1234 stays 0x1234.
  EXPECT_EQ(nCrc32::Update(0, nullptr, 0), 0u);
  EXPECT_EQ(nCrc32::Update(0x1234, nullptr, 0), 0x1234u);
  std::vector<uint8_t> zeros(1024, 0);
  EXPECT_EQ(nCrc32::Update(0, zeros.data(), zeros.size()), 0xEFB5AF2Eu);
}

TEST(Crc32, MatchesZlibOnRandomRecordsAndEveryShortLength) {
  // The fixed seed yields the same bytes on each run, so a failing round can be repeated.
  std::mt19937 random(20240601);
  std::vector<uint8_t> record(1024);
  for (int round = 0; round < 200; ++round) {
    for (uint8_t& b : record) b = static_cast<uint8_t>(random());
    ASSERT_EQ(nCrc32::Update(0, record.data(), record.size()), Zlib(record, record.size()))
        << "round " << round;
  }
  // Every length around the eight-byte steps, and unaligned starts.
  for (size_t n = 0; n <= 40; ++n) {
    for (size_t offset = 0; offset < 8; ++offset) {
      // zlib gets a copy of the piece, while Update reads in place at the shifted address. The
      // furthest read ends at byte 7 + 40 = 47, well inside the record.
      std::vector<uint8_t> piece(record.begin() + static_cast<std::ptrdiff_t>(offset),
                                 record.begin() + static_cast<std::ptrdiff_t>(offset + n));
      ASSERT_EQ(nCrc32::Update(0, record.data() + offset, n), Zlib(piece, n)) << n << " " << offset;
    }
  }
}

TEST(Crc32, ChainsLikeOneRun) {
  std::mt19937 random(7);
  std::vector<uint8_t> record(1024);
  for (uint8_t& b : record) b = static_cast<uint8_t>(random());
  // Splits 0 and 1024 leave one half empty; 1020 leaves a four-byte tail, shorter than one
  // eight-byte step.
  for (size_t split : {size_t{0}, size_t{1}, size_t{7}, size_t{500}, size_t{1020}, size_t{1024}}) {
    uint32_t crc = nCrc32::Update(0, record.data(), split);
    crc = nCrc32::Update(crc, record.data() + split, record.size() - split);
    EXPECT_EQ(crc, Zlib(record, record.size())) << split;
  }
}

}  // namespace
