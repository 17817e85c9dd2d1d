// Overflow-checked 32-bit unsigned size arithmetic: every size and byte count of the library goes
// through here so that an overflow raises OutOfRange instead of producing a short buffer.
#pragma once

#include <cstdint>

#include "vq/zel/ThrowSites.h"

namespace vq {
namespace zel {

struct SafeInteger {
  // a + b; OutOfRange when the sum exceeds 0xFFFFFFFF.
  static uint32_t Add(uint32_t a, uint32_t b) {
    uint32_t r = a + b;
    if (r < a) exception::Throw<exception::OutOfRange>(sites::kSafeIntegerAdd);
    return r;
  }
  // a * b; OutOfRange when the product exceeds 0xFFFFFFFF.
  static uint32_t Multiply(uint32_t a, uint32_t b) {
    uint64_t r = static_cast<uint64_t>(a) * b;
    if (r > 0xFFFFFFFFu) exception::Throw<exception::OutOfRange>(sites::kSafeIntegerMultiply);
    return static_cast<uint32_t>(r);
  }
  // The value as int32; OutOfRange when it is 2^31 or more.
  static int32_t ToSigned(uint32_t a) {
    if (a >= 0x80000000u) exception::Throw<exception::OutOfRange>(sites::kSafeIntegerToSigned);
    return static_cast<int32_t>(a);
  }
};

}  // namespace zel
}  // namespace vq
