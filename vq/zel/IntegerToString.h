// IntegerToString: writes an 8-, 16-, 32- or 64-bit integer, signed or unsigned, as wide text in
// any radix from 2 to 36.
//
// Digits are 0-9 then upper-case A-Z; no prefix, no leading zeros, zero is "0". A signed value in
// radix 10 gets a "-" before the magnitude (the minimum included); in every other radix a signed
// value is written as the unsigned value of the same width (-1 as a 16-bit value in radix 16 is
// "FFFF"). A radix of 0 throws UnableToConvert recorded at line 53, a radix of 1 or above 36 at
// line 33. The text comes back in a new WideString (std::bad_alloc when memory runs out), or
// replaces the text of a caller's WideString, whose buffer is reused when the digits fit: a loop
// that converts many values into one string then allocates only when a longer text first appears.
// Either way the digits are counted first and written once, straight into the string.
#pragma once

#include <cstdint>
#include <type_traits>

#include "vq/zel/IntegerDigits.h"
#include "vq/zel/IntegerTextTraits.h"
#include "vq/zel/StringBase.h"
#include "vq/zel/exception.h"

namespace vq {
namespace zel {
namespace detail {

// Writes the digits of value backwards so that they end at end and returns where they begin; the
// buffer [begin, end) holds at least the width's binary digits. Throws for a bad radix.
wchar_t* FormatDigits(uint32_t value, uint32_t radix, wchar_t* begin, wchar_t* end);
wchar_t* FormatDigits(uint64_t value, uint32_t radix, wchar_t* begin, wchar_t* end);

// Replaces text by the digits of magnitude in radix, after a "-" when negative: the string is sized
// to the exact count first and the digits are written into it once. A bad radix throws and an
// allocation failure (std::bad_alloc) leaves text unchanged. Inlined like the digit writer.
template <class U>
[[gnu::always_inline]] inline void FormatInto(U magnitude, bool negative, uint32_t radix,
                                              WideString& text) {
  if constexpr (sizeof(U) > 4) {
    // Values that fit 32 bits take the cheaper 32-bit divisions.
    if (magnitude <= 0xFFFFFFFFu) {
      return FormatInto(static_cast<uint32_t>(magnitude), negative, radix, text);
    }
  }
  CheckRadix(radix);
  const uint32_t length = DigitCount(magnitude, radix) + (negative ? 1 : 0);
  wchar_t* first = text.ResizeForOverwrite(length);  // the one step that can fail
  WriteDigits(magnitude, radix, first + length);
  if (negative) *first = L'-';
}

// The number whose digits IntegerToString writes; negative tells whether a "-" goes before them
// (a signed value below 0 in radix 10).
template <class T>
TextIntegerWord<T> SignAndMagnitude(T value, uint32_t radix, bool& negative) {
  using U = typename std::make_unsigned<T>::type;
  negative = false;
  if constexpr (std::is_signed<T>::value) negative = radix == 10 && value < 0;
  return static_cast<U>(negative ? U(0) - static_cast<U>(value) : static_cast<U>(value));
}

// Writes value into [begin, end) as IntegerToString does and returns where the text begins.
template <class T>
wchar_t* FormatInteger(T value, uint32_t radix, wchar_t* begin, wchar_t* end) {
  bool negative;
  const TextIntegerWord<T> magnitude = SignAndMagnitude(value, radix, negative);
  wchar_t* first = FormatDigits(magnitude, radix, negative ? begin + 1 : begin, end);
  if (negative) *--first = L'-';
  return first;
}

}  // namespace detail

// The same text as IntegerToString(value, radix), written over text's contents; returns text. The
// buffer is kept when it holds the digits and grown to exactly their number otherwise. On failure
// (a bad radix, std::bad_alloc) text is unchanged.
template <class T>
[[gnu::always_inline]] inline WideString& IntegerToString(T value, uint32_t radix,
                                                          WideString& text) {
  static_assert(detail::kIsTextInteger<T>,
                "an integer type other than bool and the character types");
  bool negative;
  const detail::TextIntegerWord<T> magnitude = detail::SignAndMagnitude(value, radix, negative);
  detail::FormatInto(magnitude, negative, radix, text);
  return text;
}

// value as wide text in radix (2 to 36). Every decimal, hexadecimal and base-36 text fits the
// string's own buffer (see StringBase.h): no allocation.
template <class T>
[[gnu::always_inline]] inline WideString IntegerToString(T value, uint32_t radix) {
  WideString text;
  IntegerToString(value, radix, text);
  return text;
}

}  // namespace zel
}  // namespace vq
