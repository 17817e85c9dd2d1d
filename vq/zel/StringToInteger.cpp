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

// magnitude x radix + digit within max, throwing at the step that overflows. Widths up to 32 bits
// work in 64 bits; the 64-bit width, whose maximum is the word's own, uses the overflow builtins.
// Neither divides, which matters when a call reads only a few digits.
template <uint32_t kMax>
inline uint32_t NextMagnitude(uint32_t magnitude, uint32_t radix, uint32_t digit) {
  uint64_t m = static_cast<uint64_t>(magnitude) * radix;
  if (m > kMax) Throw<UnableToConvert>(sites::kStringToIntegerMultiplyOverflow);
  m += digit;
  if (m > kMax) Throw<UnableToConvert>(sites::kStringToIntegerAddOverflow);
  return static_cast<uint32_t>(m);
}

template <uint64_t kMax>
inline uint64_t NextMagnitude(uint64_t magnitude, uint32_t radix, uint32_t digit) {
  static_assert(kMax == ~uint64_t{0}, "the 64-bit word serves the 64-bit width only");
  uint64_t m;
  if (__builtin_mul_overflow(magnitude, radix, &m)) {
    Throw<UnableToConvert>(sites::kStringToIntegerMultiplyOverflow);
  }
  if (__builtin_add_overflow(m, digit, &m)) {
    Throw<UnableToConvert>(sites::kStringToIntegerAddOverflow);
  }
  return m;
}

// How many digits of radix can be read into a word of maximum max without any overflow check:
// the largest k with radix^k <= max.
template <class Word>
constexpr unsigned UncheckedDigits(uint32_t radix, Word max) {
  unsigned k = 0;
  for (Word power = 1; power <= max / radix; power *= radix) ++k;
  return k;
}

// Accumulates the digits from p on into magnitude and returns where they stop. kRadix is the radix
// when it is known at compile time (then the first digits, which cannot overflow, skip the checks),
// 0 when it comes from radix.
template <uint32_t kRadix, class Word, Word kMax, class Char>
inline const Char* AccumulateDigits(const Char* p, const Char* last, uint32_t radix,
                                    Word& magnitude) {
  Word m = 0;
  if constexpr (kRadix != 0) {
    radix = kRadix;
    constexpr unsigned kUnchecked = UncheckedDigits(kRadix, kMax);
    const Char* uncheckedEnd = last - p > kUnchecked ? p + kUnchecked : last;
    for (; p != uncheckedEnd; ++p) {
      const uint32_t d = DigitValue(*p);
      if (d >= kRadix) {
        magnitude = m;
        return p;
      }
      m = m * kRadix + d;
    }
  }
  for (; p != last; ++p) {
    const uint32_t d = DigitValue(*p);
    if (d >= radix) break;
    m = NextMagnitude<kMax>(m, radix, d);
  }
  magnitude = m;
  return p;
}

}  // namespace

template <class Char, unsigned kBits>
Magnitude<WordOfBits<kBits>> ParseMagnitude(const Char* first, const Char* last, uint32_t radix,
                                            bool strict) {
  using Word = WordOfBits<kBits>;
  constexpr Word kMax = static_cast<Word>(~uint64_t{0} >> (64 - kBits));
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
  Word magnitude = 0;
  switch (radix) {
    case 10:
      p = AccumulateDigits<10, Word, kMax>(p, last, radix, magnitude);
      break;
    case 16:
      p = AccumulateDigits<16, Word, kMax>(p, last, radix, magnitude);
      break;
    default:
      p = AccumulateDigits<0, Word, kMax>(p, last, radix, magnitude);
      break;
  }
  if (p != last && strict) Throw<UnableToConvert>(sites::kStringToIntegerNotADigit);
  return {magnitude, negative};
}

template Magnitude<uint32_t> ParseMagnitude<char, 8>(const char*, const char*, uint32_t, bool);
template Magnitude<uint32_t> ParseMagnitude<char, 16>(const char*, const char*, uint32_t, bool);
template Magnitude<uint32_t> ParseMagnitude<char, 32>(const char*, const char*, uint32_t, bool);
template Magnitude<uint64_t> ParseMagnitude<char, 64>(const char*, const char*, uint32_t, bool);
template Magnitude<uint32_t> ParseMagnitude<wchar_t, 8>(const wchar_t*, const wchar_t*, uint32_t,
                                                       bool);
template Magnitude<uint32_t> ParseMagnitude<wchar_t, 16>(const wchar_t*, const wchar_t*, uint32_t,
                                                        bool);
template Magnitude<uint32_t> ParseMagnitude<wchar_t, 32>(const wchar_t*, const wchar_t*, uint32_t,
                                                        bool);
template Magnitude<uint64_t> ParseMagnitude<wchar_t, 64>(const wchar_t*, const wchar_t*, uint32_t,
                                                        bool);

void ThrowSignedOutOfRange() { Throw<UnableToConvert>(sites::kStringToIntegerSignedRange); }

}  // namespace detail
}  // namespace zel
}  // namespace vq
