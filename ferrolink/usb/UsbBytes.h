// Byte helpers of the USB frame codec: little-endian fields, and the two memory routines the codec may
// call. Freestanding: no library headers, so the codec links into a kernel module, where the compiler's
// built-ins become the kernel's memcpy and memset. The caller guarantees the bytes lie in its buffers.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace ferrolink_usb {

// Little-endian fields. A little-endian target reads and writes the native value with one unaligned
// access (a fixed-size built-in copy, which the compiler emits as a single move); others go byte by
// byte.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define FERROLINK_USB_NATIVE_LE 1
#else
#define FERROLINK_USB_NATIVE_LE 0
#endif

inline uint16_t LoadLE16(const uint8_t* p) {
#if FERROLINK_USB_NATIVE_LE
  uint16_t v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
#else
  return static_cast<uint16_t>(p[0] | (static_cast<uint16_t>(p[1]) << 8));
#endif
}

inline uint32_t LoadLE32(const uint8_t* p) {
#if FERROLINK_USB_NATIVE_LE
  uint32_t v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
#else
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
#endif
}

inline void StoreLE16(uint8_t* p, uint16_t v) {
#if FERROLINK_USB_NATIVE_LE
  __builtin_memcpy(p, &v, sizeof v);
#else
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
#endif
}

inline void StoreLE32(uint8_t* p, uint32_t v) {
#if FERROLINK_USB_NATIVE_LE
  __builtin_memcpy(p, &v, sizeof v);
#else
  StoreLE16(p, static_cast<uint16_t>(v));
  StoreLE16(p + 2, static_cast<uint16_t>(v >> 16));
#endif
}

inline void CopyBytes(void* to, const void* from, size_t n) {
  if (n != 0) __builtin_memcpy(to, from, n);
}

inline void ZeroBytes(void* to, size_t n) { __builtin_memset(to, 0, n); }

}  // namespace ferrolink_usb
