#include "vq/zel/StringToInteger.h"

#include "vq/zel/CharacterAttributes.h"
#include "vq/zel/ThrowSites.h"

namespace vq {
namespace zel {
namespace detail {

namespace {

using exception::Throw;
using exception::UnableToConvert;

// Digit values of the ASCII characters as the "C" locale classifies them (alnum: 0-9, A-Z, a-z;
// a letter's value is its upper case minus 55), 0xFF for the rest. The "C" locale's classes of
// ASCII are fixed, so the hot path reads this table instead of asking a locale facet per character.
struct AsciiDigits {
  uint8_t value[128];
  constexpr AsciiDigits() : value() {
    for (int c = 0; c < 128; ++c) value[c] = 0xFF;
    for (int c = '0'; c <= '9'; ++c) value[c] = static_cast<uint8_t>(c - '0');
    for (int c = 'A'; c <= 'Z'; ++c) value[c] = static_cast<uint8_t>(c - 55);
    for (int c = 'a'; c <= 'z'; ++c) value[c] = static_cast<uint8_t>(c - 'a' + 10);
  }
};
constexpr AsciiDigits kAsciiDigits;

inline uint32_t Code(char c) { return static_cast<unsigned char>(c); }
inline uint32_t Code(wchar_t c) { return static_cast<uint32_t>(c); }

// Characters beyond ASCII go to the character classes of the process-wide "C" locale, the same
// classes the table above holds for ASCII.
template <class Char>
[[gnu::noinline]] uint32_t NonAsciiDigitValue(Char c) {
  const CharacterAttributes<Char> attributes;
  if (!attributes.IsAlnum(c)) return 0xFF;
  if (attributes.IsDigit(c)) return Code(c) - '0';
  return Code(attributes.ToUpper(c)) - 55;  // wraps to a large value below 'A': never a digit
}

template <class Char>
[[gnu::noinline]] bool NonAsciiIsSpace(Char c) {
  return CharacterAttributes<Char>().IsSpace(c);
}

template <class Char>
[[gnu::noinline]] bool NonAsciiUpperIsX(Char c) {
  return CharacterAttributes<Char>().ToUpper(c) == Char('X');
}

template <class Char>
inline uint32_t DigitValue(Char c) {
  const uint32_t u = Code(c);
  return u < 128 ? kAsciiDigits.value[u] : NonAsciiDigitValue(c);
}

template <class Char>
inline bool IsSpace(Char c) {
  const uint32_t u = Code(c);
  if (u < 128) return u == ' ' || (u >= '\t' && u <= '\r');
  return NonAsciiIsSpace(c);
}

template <class Char>
inline bool UpperIsX(Char c) {
  const uint32_t u = Code(c);
  if (u < 128) return u == 'X' || u == 'x';
  return NonAsciiUpperIsX(c);
}

// magnitude x radix + digit within max, throwing at the step that overflows. 32-bit widths work in
// 64 bits; the 64-bit width, whose max is the word's own, uses the overflow builtins. Neither
// divides, which matters when a call reads only a few digits.
inline uint32_t NextMagnitude(uint32_t magnitude, uint32_t radix, uint32_t digit, uint32_t max) {
  uint64_t m = static_cast<uint64_t>(magnitude) * radix;
  if (m > max) Throw<UnableToConvert>(sites::kStringToIntegerMultiplyOverflow);
  m += digit;
  if (m > max) Throw<UnableToConvert>(sites::kStringToIntegerAddOverflow);
  return static_cast<uint32_t>(m);
}

inline uint64_t NextMagnitude(uint64_t magnitude, uint32_t radix, uint32_t digit, uint64_t max) {
  uint64_t m;
  if (__builtin_mul_overflow(magnitude, radix, &m) || m > max) {
    Throw<UnableToConvert>(sites::kStringToIntegerMultiplyOverflow);
  }
  if (__builtin_add_overflow(m, digit, &m) || m > max) {
    Throw<UnableToConvert>(sites::kStringToIntegerAddOverflow);
  }
  return m;
}

// Accumulates the digits from p on into magnitude and returns where they stop. kRadix is the radix
// when it is known at compile time, 0 when it comes from radix.
template <uint32_t kRadix, class Char, class Acc>
inline const Char* AccumulateDigits(const Char* p, const Char* last, uint32_t radix, Acc max,
                                    Acc& magnitude) {
  if constexpr (kRadix != 0) radix = kRadix;
  Acc m = 0;
  for (; p != last; ++p) {
    const uint32_t d = DigitValue(*p);
    if (d >= radix) break;
    m = NextMagnitude(m, radix, d, max);
  }
  magnitude = m;
  return p;
}

template <class Char, class Acc>
Magnitude<Acc> Parse(const Char* first, const Char* last, uint32_t radix, Acc max, bool strict) {
  if (radix < 2 || radix > 36) Throw<UnableToConvert>(sites::kStringToIntegerBadRadix);
  const Char* p = first;
  if (!strict) {
    while (p != last && IsSpace(*p)) ++p;
  }
  bool negative = false;
  if (p != last) {
    if (*p == Char('-')) {
      negative = true;
      ++p;
    } else if (*p == Char('+')) {
      ++p;
    }
  }
  // "0x" counts as a prefix only with something after it: "0x" alone is the digit 0 and an x.
  if (radix == 16 && last - p > 2 && p[0] == Char('0') && UpperIsX(p[1])) p += 2;
  if (p == last) {
    if (strict) Throw<UnableToConvert>(sites::kStringToIntegerNoDigits);
    return {0, negative};
  }
  Acc magnitude = 0;
  switch (radix) {
    case 10:
      p = AccumulateDigits<10>(p, last, radix, max, magnitude);
      break;
    case 16:
      p = AccumulateDigits<16>(p, last, radix, max, magnitude);
      break;
    default:
      p = AccumulateDigits<0>(p, last, radix, max, magnitude);
      break;
  }
  if (p != last && strict) Throw<UnableToConvert>(sites::kStringToIntegerNotADigit);
  return {magnitude, negative};
}

}  // namespace

Magnitude<uint32_t> ParseMagnitude(const char* first, const char* last, uint32_t radix,
                                   uint32_t max, bool strict) {
  return Parse(first, last, radix, max, strict);
}
Magnitude<uint64_t> ParseMagnitude(const char* first, const char* last, uint32_t radix,
                                   uint64_t max, bool strict) {
  return Parse(first, last, radix, max, strict);
}
Magnitude<uint32_t> ParseMagnitude(const wchar_t* first, const wchar_t* last, uint32_t radix,
                                   uint32_t max, bool strict) {
  return Parse(first, last, radix, max, strict);
}
Magnitude<uint64_t> ParseMagnitude(const wchar_t* first, const wchar_t* last, uint32_t radix,
                                   uint64_t max, bool strict) {
  return Parse(first, last, radix, max, strict);
}

void ThrowSignedOutOfRange() { Throw<UnableToConvert>(sites::kStringToIntegerSignedRange); }

}  // namespace detail
}  // namespace zel
}  // namespace vq
