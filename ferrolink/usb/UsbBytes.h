// Byte helpers of the USB frame codec: little-endian fields, and the two memory routines the codec may
// call. Freestanding: no library headers, so the codec links into a kernel module, where the compiler's
// built-ins become the kernel's memcpy and memset. The caller guarantees the bytes lie in its buffers.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace ferrolink_usb {

inline uint16_t LoadLE16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (static_cast<uint16_t>(p[1]) << 8));
}

inline uint32_t LoadLE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline void StoreLE16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

inline void StoreLE32(uint8_t* p, uint32_t v) {
  StoreLE16(p, static_cast<uint16_t>(v));
  StoreLE16(p + 2, static_cast<uint16_t>(v >> 16));
}

inline void CopyBytes(void* to, const void* from, size_t n) {
  if (n != 0) __builtin_memcpy(to, from, n);
}

inline void ZeroBytes(void* to, size_t n) { __builtin_memset(to, 0, n); }

}  // namespace ferrolink_usb
