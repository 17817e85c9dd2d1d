// The CRC-32 of IEEE 802.3 that protects the legacy generation's 1024-byte records.
//
// Reflected polynomial 0xEDB88320, initial value all ones, final complement: the same value as
// zlib's crc32, and chained the same way, so a record can be checked in pieces (its CRC field is
// taken as zero by feeding four zero bytes in its place). Table-driven, eight bytes per step.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nCrc32 {

// The CRC-32 of the bytes already covered by crc (0 for none) followed by data[0 .. length).
// Null data with a length of 0 returns crc unchanged.
uint32_t Update(uint32_t crc, const uint8_t* data, size_t length);

}  // namespace nCrc32
