// IntegerToString: writes an 8-, 16-, 32- or 64-bit integer, signed or unsigned, as wide text in
// any radix from 2 to 36.
//
// Digits are 0-9 then upper-case A-Z; no prefix, no leading zeros, zero is "0". A signed value in
// radix 10 gets a "-" before the magnitude (the minimum included); in every other radix a signed
// value is written as the unsigned value of the same width (-1 as a 16-bit value in radix 16 is
// "FFFF"). A radix of 0 throws UnableToConvert recorded at line 53, a radix of 1 or above 36 at
// line 33.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "vq/zel/IntegerTextTraits.h"

namespace vq {
namespace zel {
namespace detail {

// Writes the digits of value backwards so that they end at end and returns where they begin; the
// buffer [begin, end) holds at least the width's binary digits. Throws for a bad radix.
wchar_t* FormatDigits(uint32_t value, uint32_t radix, wchar_t* begin, wchar_t* end);
wchar_t* FormatDigits(uint64_t value, uint32_t radix, wchar_t* begin, wchar_t* end);

// Writes value into [begin, end) as IntegerToString does and returns where the text begins.
template <class T>
wchar_t* FormatInteger(T value, uint32_t radix, wchar_t* begin, wchar_t* end) {
  using U = typename std::make_unsigned<T>::type;
  using Acc = TextIntegerWord<T>;
  const bool negative = std::is_signed<T>::value && radix == 10 && value < T(0);
  const U magnitude = negative ? static_cast<U>(U(0) - static_cast<U>(value)) : static_cast<U>(value);
  wchar_t* first = FormatDigits(static_cast<Acc>(magnitude), radix, negative ? begin + 1 : begin, end);
  if (negative) *--first = L'-';
  return first;
}

}  // namespace detail
}  // namespace zel
}  // namespace vq
