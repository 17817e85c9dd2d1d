// Integers to and from UTF-16 text in the Windows build.
//
// IntegerToString writes an unsigned 16- or 32-bit value in radix 2 to 36 over a WideString's text:
// digits 0-9 then A-Z, most significant first, no prefix, no sign (a negative status passed to the
// 32-bit form prints as its unsigned value). Radix 0 throws UnableToConvert at line 53 of
// "osdep/IntegerToString", another radix outside 2..36 at line 33. On failure the text is
// unchanged.
//
// StringToInteger reads the whole text as an integer of type T (8 to 64 bits, signed or unsigned)
// as the Linux build's StringToInteger does (vq/zel/StringToInteger.h): the strict form takes an
// optional sign, "0x" in radix 16 and digits to the very end; the lenient form skips leading white
// space and stops at the first character that is not a digit of the radix (no digits give 0).
// Failures throw UnableToConvert recorded at "osdep/StringToInteger": a radix outside 2..36 (88),
// an overflowing multiplication (110) or addition (113), strict only: a character that is not a
// digit (120) or no digit at all (127). Characters are classified as in the "C" locale.
#pragma once

#include <cstdint>

#include "discovery/winzel/WinStrings.h"

namespace vq {
namespace zel {
namespace win {

WideString& IntegerToString(uint16_t value, uint32_t radix, WideString& text);
WideString& IntegerToString(uint32_t value, uint32_t radix, WideString& text);

// Instantiated for int8_t to uint64_t.
template <class T>
T StringToInteger(const WideString& text, uint32_t radix);
template <class T>
T StringToIntegerLenient(const WideString& text, uint32_t radix);

// The signed decimal conversion: the lenient form in radix 10 as a 32-bit value, negated when a
// "-" was read (so "-12" is -12, and "4294967295" is -1). Leading white space and one sign are
// allowed, reading stops at the first non-digit, and text without digits gives 0; a magnitude
// beyond 32 bits throws.
int32_t StringToSignedDecimal(const WideString& text);

}  // namespace win
}  // namespace zel
}  // namespace vq
