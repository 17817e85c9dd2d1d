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
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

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

// Writes value into [begin, end) as IntegerToString does and returns where the text begins.
template <class T>
wchar_t* FormatInteger(T value, uint32_t radix, wchar_t* begin, wchar_t* end) {
  using U = typename std::make_unsigned<T>::type;
  using Acc = TextIntegerWord<T>;
  bool negative = false;
  if constexpr (std::is_signed<T>::value) negative = radix == 10 && value < 0;
  const U magnitude = negative ? static_cast<U>(U(0) - static_cast<U>(value)) : static_cast<U>(value);
  wchar_t* first = FormatDigits(static_cast<Acc>(magnitude), radix, negative ? begin + 1 : begin, end);
  if (negative) *--first = L'-';
  return first;
}

}  // namespace detail

// value as wide text in radix (2 to 36).
template <class T>
WideString IntegerToString(T value, uint32_t radix) {
  static_assert(detail::kIsTextInteger<T>, "an integer type other than bool and the character types");
  wchar_t buffer[sizeof(T) * 8 + 1];  // every binary digit of the width, or a sign and the decimals
  wchar_t* const end = buffer + sizeof buffer / sizeof buffer[0];
  const wchar_t* first = detail::FormatInteger(value, radix, buffer, end);
  return WideString(first, static_cast<uint32_t>(end - first));  // the one allocation, exact size
}

// The same text as IntegerToString(value, radix), written over text's contents; returns text. The
// buffer is kept when it holds the digits and grown to exactly their number otherwise. On failure
// (a bad radix, std::bad_alloc) text is unchanged.
template <class T>
WideString& IntegerToString(T value, uint32_t radix, WideString& text) {
  static_assert(detail::kIsTextInteger<T>, "an integer type other than bool and the character types");
  wchar_t buffer[sizeof(T) * 8 + 1];
  wchar_t* const end = buffer + sizeof buffer / sizeof buffer[0];
  const wchar_t* first = detail::FormatInteger(value, radix, buffer, end);
  const uint32_t length = static_cast<uint32_t>(end - first);
  // The only step that can fail comes before the text changes; the digits are copied once.
  std::memcpy(text.ResizeForOverwrite(length), first, length * sizeof(wchar_t));
  return text;
}

}  // namespace zel
}  // namespace vq
