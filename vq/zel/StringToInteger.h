// StringToInteger: reads an 8-, 16-, 32- or 64-bit integer, signed or unsigned, from narrow or wide
// text in any radix from 2 to 36.
//
// Two forms take the same arguments; the whole text is the input:
//   StringToInteger<T>        strict: the text must be an optional sign, in radix 16 an optional
//                             "0x", and digits up to its very end;
//   StringToIntegerLenient<T> skips leading white space and returns what it read before the first
//                             character that is not a digit of the radix (0 when there is none);
//                             a value too large for the type still throws.
// Digits are 0-9 then A-Z in either case. Characters are classified as in the process-wide "C"
// locale, whatever the user's locale.
//
// Signs: only radix 10 applies a "-". An unsigned type then gives the two's complement of the
// magnitude ("-1" is the type's maximum); a signed type must hold the result. In other radices a
// "-" is accepted and ignored, and the digits give the type's bit pattern ("FFFF" in radix 16 is -1
// as a 16-bit signed value).
//
// Failures throw UnableToConvert with the recorded line of the check: a radix outside 2 to 36 (88),
// a magnitude above the width's unsigned maximum (110 for the multiplication, 113 for the addition
// of a digit), strict form only: a character that is not a digit (120) or no digit at all (127); a
// radix-10 result outside a signed type (154).
#pragma once

#include <cstdint>
#include <limits>
#include <type_traits>

#include "vq/zel/IntegerTextTraits.h"
#include "vq/zel/StringBase.h"
#include "vq/zel/exception.h"

namespace vq {
namespace zel {

namespace detail {

// What the core reads: the magnitude (at most the width's unsigned maximum) and whether a "-"
// preceded it.
template <class Word>
struct Magnitude {
  Word value;
  bool negative;
};

// The magnitude in [first, last) for a width of kBits (8, 16, 32 or 64); strict selects the strict
// form. Instantiated for char and wchar_t text.
template <class Char, unsigned kBits>
Magnitude<WordOfBits<kBits>> ParseMagnitude(const Char* first, const Char* last, uint32_t radix,
                                            bool strict);

[[noreturn]] void ThrowSignedOutOfRange();

template <class T, class Char>
T ParseInteger(const Char* first, const Char* last, uint32_t radix, bool strict) {
  static_assert(kIsTextInteger<T>, "an integer type other than bool and the character types");
  static_assert(std::is_same<Char, char>::value || std::is_same<Char, wchar_t>::value,
                "narrow (char) or wide (wchar_t) text");
  using U = typename std::make_unsigned<T>::type;
  const Magnitude<TextIntegerWord<T>> read = ParseMagnitude<Char, sizeof(T) * 8>(first, last, radix, strict);
  const U magnitude = static_cast<U>(read.value);
  const bool negative = read.negative;
  if (radix != 10) return static_cast<T>(magnitude);  // the bit pattern; a "-" has no effect
  if constexpr (std::is_signed<T>::value) {
    const U positiveMax = static_cast<U>(std::numeric_limits<T>::max());
    if (magnitude > (negative ? static_cast<U>(positiveMax + 1u) : positiveMax)) {
      ThrowSignedOutOfRange();
    }
  }
  return static_cast<T>(negative ? static_cast<U>(U(0) - magnitude) : magnitude);
}

}  // namespace detail

// Strict form over [first, last) of char or wchar_t text.
template <class T, class Char>
T StringToInteger(const Char* first, const Char* last, uint32_t radix) {
  return detail::ParseInteger<T>(first, last, radix, true);
}

// Lenient form over [first, last) of char or wchar_t text.
template <class T, class Char>
T StringToIntegerLenient(const Char* first, const Char* last, uint32_t radix) {
  return detail::ParseInteger<T>(first, last, radix, false);
}

// The same over a whole NarrowString or WideString; the length, not the first NUL, ends the text.
template <class T, class C, class O, class W, class Tr>
T StringToInteger(const StringBase<C, O, W, Tr>& text, uint32_t radix) {
  return detail::ParseInteger<T>(text.Begin(), text.End(), radix, true);
}
template <class T, class C, class O, class W, class Tr>
T StringToIntegerLenient(const StringBase<C, O, W, Tr>& text, uint32_t radix) {
  return detail::ParseInteger<T>(text.Begin(), text.End(), radix, false);
}

}  // namespace zel
}  // namespace vq
