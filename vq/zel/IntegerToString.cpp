/*
 * Holds the out-of-line parts of integer formatting: the two throwing paths, and the entry points
 * that check the radix and then write digits backwards from end, returning the first one.
 */
#include "vq/zel/IntegerToString.h"

#include "vq/zel/ThrowSites.h"

namespace vq {
namespace zel {
namespace detail {

void ThrowBadRadix(uint32_t radix) {
  if (radix == 0) exception::Throw<exception::UnableToConvert>(sites::kIntegerToStringZeroRadix);
  exception::Throw<exception::UnableToConvert>(sites::kIntegerToStringBadRadix);
}

void ThrowBufferExhausted() {
  exception::Throw<exception::UnableToConvert>(sites::kIntegerToStringBufferExhausted);
}

wchar_t* FormatDigits(uint32_t value, uint32_t radix, wchar_t* begin, wchar_t* end) {
  CheckRadix(radix);
  // begin only stops the division loop; radix 10 and powers of two never compare against it, so
  // the caller must provide enough room.
  return WriteDigits(value, radix, end, begin);
}

wchar_t* FormatDigits(uint64_t value, uint32_t radix, wchar_t* begin, wchar_t* end) {
  CheckRadix(radix);
  // Values that fit 32 bits take the cheaper 32-bit divisions.
  if (value <= 0xFFFFFFFFu) return WriteDigits(static_cast<uint32_t>(value), radix, end, begin);
  return WriteDigits(value, radix, end, begin);
}

}  // namespace detail
}  // namespace zel
}  // namespace vq
