#include "vq/zel/IntegerToString.h"

#include <cstring>

#include "vq/zel/ThrowSites.h"

namespace vq {
namespace zel {
namespace detail {

namespace {

using exception::Throw;
using exception::UnableToConvert;

constexpr wchar_t kDigits[] = L"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// "00" to "99" as pairs of wide characters: radix 10 is written two digits per division.
struct DecimalPairs {
  wchar_t pair[200];
  constexpr DecimalPairs() : pair() {
    for (int i = 0; i < 100; ++i) {
      pair[2 * i] = static_cast<wchar_t>(L'0' + i / 10);
      pair[2 * i + 1] = static_cast<wchar_t>(L'0' + i % 10);
    }
  }
};
constexpr DecimalPairs kDecimalPairs;

// "00" to "FF" likewise: radix 16 is written a byte per step.
struct HexPairs {
  wchar_t pair[512];
  constexpr HexPairs() : pair() {
    for (int i = 0; i < 256; ++i) {
      pair[2 * i] = kDigits[i >> 4];
      pair[2 * i + 1] = kDigits[i & 15];
    }
  }
};
constexpr HexPairs kHexPairs;

void CheckRadix(uint32_t radix) {
  if (radix == 0) Throw<UnableToConvert>(sites::kIntegerToStringZeroRadix);
  if (radix < 2 || radix > 36) Throw<UnableToConvert>(sites::kIntegerToStringBadRadix);
}

template <class U>
wchar_t* Decimal(U v, wchar_t* p) {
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

template <class U>
wchar_t* Hex(U v, wchar_t* p) {
  while (v > 0xFF) {
    p -= 2;
    std::memcpy(p, &kHexPairs.pair[2 * (v & 0xFF)], 2 * sizeof(wchar_t));
    v >>= 8;
  }
  if (v > 0xF) {
    p -= 2;
    std::memcpy(p, &kHexPairs.pair[2 * v], 2 * sizeof(wchar_t));
  } else {
    *--p = kDigits[v];
  }
  return p;
}

template <class U>
wchar_t* Format(U v, uint32_t radix, wchar_t* begin, wchar_t* end) {
  CheckRadix(radix);
  if (radix == 10) return Decimal(v, end);
  if (radix == 16) return Hex(v, end);
  wchar_t* p = end;
  if ((radix & (radix - 1)) == 0) {
    // At most one digit per bit: the buffer of the width's binary digits always holds them.
    const unsigned shift = static_cast<unsigned>(__builtin_ctz(radix));
    const U mask = static_cast<U>(radix - 1);
    do {
      *--p = kDigits[v & mask];
      v >>= shift;
    } while (v != 0);
    return p;
  }
  do {
    if (p == begin) Throw<UnableToConvert>(sites::kIntegerToStringBufferExhausted);
    const U q = v / radix;
    *--p = kDigits[v - q * radix];
    v = q;
  } while (v != 0);
  return p;
}

}  // namespace

wchar_t* FormatDigits(uint32_t value, uint32_t radix, wchar_t* begin, wchar_t* end) {
  return Format(value, radix, begin, end);
}

wchar_t* FormatDigits(uint64_t value, uint32_t radix, wchar_t* begin, wchar_t* end) {
  // Values that fit 32 bits take the cheaper 32-bit divisions.
  if (value <= 0xFFFFFFFFu) return Format(static_cast<uint32_t>(value), radix, begin, end);
  return Format(value, radix, begin, end);
}

}  // namespace detail
}  // namespace zel
}  // namespace vq
