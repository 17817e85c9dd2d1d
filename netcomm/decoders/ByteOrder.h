// The byte-order helpers through which the daemon reads and writes every wire layout.
//
// Driver-station packets and TCP messages are big-endian, except for the legacy generation's usage
// datagrams, whose team number travels low byte first. Layouts are read and written field by field
// through these functions, never by casting structures over buffers, so the code is the same on the
// 32-bit ARM controller and a 64-bit PC. The caller guarantees that the bytes lie inside its buffer.
#pragma once

#include <cstdint>
#include <cstring>

namespace nByteOrder {

inline uint16_t LoadBE16(const uint8_t* p) {
  return static_cast<uint16_t>((static_cast<uint16_t>(p[0]) << 8) | p[1]);
}

inline uint32_t LoadBE32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

inline uint64_t LoadBE64(const uint8_t* p) {
  return (static_cast<uint64_t>(LoadBE32(p)) << 32) | LoadBE32(p + 4);
}

inline float LoadBEFloat(const uint8_t* p) {
  uint32_t bits = LoadBE32(p);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

inline uint16_t LoadLE16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (static_cast<uint16_t>(p[1]) << 8));
}

inline void StoreBE16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

inline void StoreBE32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

inline void StoreBE64(uint8_t* p, uint64_t v) {
  StoreBE32(p, static_cast<uint32_t>(v >> 32));
  StoreBE32(p + 4, static_cast<uint32_t>(v));
}

inline void StoreBEFloat(uint8_t* p, float f) {
  static_assert(sizeof(float) == 4, "IEEE-754 single");
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  StoreBE32(p, bits);
}

inline void StoreLE16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace nByteOrder
