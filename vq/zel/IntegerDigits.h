// The digit writer under IntegerToString: counting the digits of an unsigned 32- or 64-bit word in
// a radix from 2 to 36 and writing them. Always inlined: for a small value a call and its register
// saves cost as much as the conversion, and std::to_chars, the yardstick, is inline too.
//
// Digits are 0-9 then upper-case A-Z. Radix 10 and 16 are written two digits per step from tables;
// the other powers of two by shifting; the rest by division. The radix must have passed
// CheckRadix, which throws UnableToConvert (line 53 for 0, line 33 for 1 or above 36).
#pragma once

#include <cstdint>
#include <cstring>

namespace vq {
namespace zel {
namespace detail {

// Throws UnableToConvert for radix 0 or a radix outside 2 to 36; out of line, the cold path.
[[noreturn]] void ThrowBadRadix(uint32_t radix);

inline void CheckRadix(uint32_t radix) {
  if (radix - 2 > 34) ThrowBadRadix(radix);
}

inline constexpr wchar_t kDigitCharacters[] = L"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// "00" to "99" as pairs of wide characters.
struct DecimalPairs {
  wchar_t pair[200];
  constexpr DecimalPairs() : pair() {
    for (int i = 0; i < 100; ++i) {
      pair[2 * i] = static_cast<wchar_t>(L'0' + i / 10);
      pair[2 * i + 1] = static_cast<wchar_t>(L'0' + i % 10);
    }
  }
};
inline constexpr DecimalPairs kDecimalPairs;

// "00" to "FF" likewise.
struct HexPairs {
  wchar_t pair[512];
  constexpr HexPairs() : pair() {
    for (int i = 0; i < 256; ++i) {
      pair[2 * i] = kDigitCharacters[i >> 4];
      pair[2 * i + 1] = kDigitCharacters[i & 15];
    }
  }
};
inline constexpr HexPairs kHexPairs;

// 10^0 to 10^19.
struct PowersOfTen {
  uint64_t power[20];
  constexpr PowersOfTen() : power() {
    uint64_t p = 1;
    for (int i = 0; i < 20; ++i, p *= 10) power[i] = p;
  }
};
inline constexpr PowersOfTen kPowersOfTen;

inline unsigned BitLength(uint32_t v) {
  return v == 0 ? 1 : 32 - static_cast<unsigned>(__builtin_clz(v));
}
inline unsigned BitLength(uint64_t v) {
  return v == 0 ? 1 : 64 - static_cast<unsigned>(__builtin_clzll(v));
}

// The number of digits of v in radix, without writing them, so that a conversion can size its
// string exactly and then write the digits into it once.
template <class U>
[[gnu::always_inline]] inline uint32_t DigitCount(U v, uint32_t radix) {
  if (radix == 10) {
    if (v < 10) return 1;
    // bits * log10(2) is the count or one less; one comparison settles it.
    const uint32_t estimate = BitLength(v) * 1233 >> 12;
    return estimate + (v >= kPowersOfTen.power[estimate] ? 1 : 0);
  }
  if (radix == 16) return (BitLength(v) + 3) >> 2;  // no division on the common path
  if ((radix & (radix - 1)) == 0) {
    const unsigned shift = static_cast<unsigned>(__builtin_ctz(radix));
    return (BitLength(v) + shift - 1) / shift;
  }
  // Multiplications instead of the divisions that writing the digits takes.
  uint32_t count = 1;
  for (U power = radix; v >= power; power *= radix) {
    ++count;
    if (power > static_cast<U>(~U(0)) / radix) break;  // the next power would not fit
  }
  return count;
}

// Writes the digits of v backwards so that they end at end and returns where they begin. The
// room before end must hold DigitCount(v, radix) characters (checked only when begin is given and
// the radix is not a power of two: then UnableToConvert, line 64).
[[noreturn]] void ThrowBufferExhausted();

template <class U>
[[gnu::always_inline]] inline wchar_t* WriteDigits(U v, uint32_t radix, wchar_t* end,
                                                   const wchar_t* begin = nullptr) {
  wchar_t* p = end;
  if (radix == 10) {
    while (v >= 100) {
      const U q = v / 100;
      p -= 2;
      std::memcpy(p, &kDecimalPairs.pair[2 * (v - q * 100)], 2 * sizeof(wchar_t));
      v = q;
    }
    if (v >= 10) {
      p -= 2;
      std::memcpy(p, &kDecimalPairs.pair[2 * v], 2 * sizeof(wchar_t));
    } else {
      *--p = static_cast<wchar_t>(L'0' + v);
    }
    return p;
  }
  if (radix == 16) {
    while (v > 0xFF) {
      p -= 2;
      std::memcpy(p, &kHexPairs.pair[2 * (v & 0xFF)], 2 * sizeof(wchar_t));
      v >>= 8;
    }
    if (v > 0xF) {
      p -= 2;
      std::memcpy(p, &kHexPairs.pair[2 * v], 2 * sizeof(wchar_t));
    } else {
      *--p = kDigitCharacters[v];
    }
    return p;
  }
  if ((radix & (radix - 1)) == 0) {
    const unsigned shift = static_cast<unsigned>(__builtin_ctz(radix));
    const U mask = static_cast<U>(radix - 1);
    do {
      *--p = kDigitCharacters[v & mask];
      v >>= shift;
    } while (v != 0);
    return p;
  }
  do {
    if (p == begin) ThrowBufferExhausted();
    const U q = v / radix;
    *--p = kDigitCharacters[v - q * radix];
    v = q;
  } while (v != 0);
  return p;
}

}  // namespace detail
}  // namespace zel
}  // namespace vq
