// Time stamps travel in microseconds; the driver hands nanoseconds.
#pragma once

#include <stdint.h>

namespace ferrolink_usb {

// Truncating division by 1000 in 16-bit steps: each step divides a 32-bit value, so it needs no 64-bit
// division routine, which a 32-bit kernel does not offer.
inline uint64_t DivideBy1000InSteps(uint64_t v) {
  uint64_t quotient = 0;
  uint32_t remainder = 0;
  for (int shift = 48; shift >= 0; shift -= 16) {
    const uint32_t part = (remainder << 16) | static_cast<uint32_t>((v >> shift) & 0xFFFFu);
    quotient = (quotient << 16) | (part / 1000u);
    remainder = part % 1000u;
  }
  return quotient;
}

inline uint64_t MicrosecondsFromNanoseconds(uint64_t ns) {
#if UINTPTR_MAX > 0xFFFFFFFFu
  return ns / 1000u;  // a 64-bit target divides by a constant with one multiplication
#else
  return DivideBy1000InSteps(ns);
#endif
}

}  // namespace ferrolink_usb
