// UTF-8 encoding of wide text: one code point, byte counts and bulk encoding.
#include <cstring>
#include <cwchar>

#include "vq/zel/SafeInteger.h"
#include "vq/zel/ThrowSites.h"
#include "vq/zel/Utf8Codec.h"
#include "vq/zel/WidthBlocks.h"

namespace vq {
namespace zel {
namespace {

using exception::Throw;

// Encoded length of a wide value; 1 for a value that cannot be encoded (written as '?'). Compared
// as signed, such values (0x80000000 and up) are negative and pass no threshold.
inline uint32_t EncodedLength(uint32_t u) {
  const int32_t s = static_cast<int32_t>(u);
  return 1u + (s > 0x7F) + (s > 0x7FF) + (s > 0xFFFF) + (s > 0x1FFFFF) + (s > 0x3FFFFFF);
}

// Total encoded length of [p, last), in 64 bits so that it cannot wrap.
uint64_t TotalEncodedLength(const wchar_t* p, const wchar_t* last) {
  uint64_t total = 0;
#if defined(__GNUC__)
  typedef int32_t Lanes4 __attribute__((vector_size(16)));
  while (last - p >= 8) {
    // Each lane gains at most 5 per step: gather the lanes long before they can overflow.
    // Two independent sums of eight characters per step.
    Lanes4 extraA = {}, extraB = {};
    ptrdiff_t steps = 0;
    for (; steps < (1 << 24) && last - p >= 8; ++steps, p += 8) {
      Lanes4 a, b;
      std::memcpy(&a, p, 16);
      std::memcpy(&b, p + 4, 16);
      extraA -= (a > 0x7F) + (a > 0x7FF) + (a > 0xFFFF) + (a > 0x1FFFFF) + (a > 0x3FFFFFF);
      extraB -= (b > 0x7F) + (b > 0x7FF) + (b > 0xFFFF) + (b > 0x1FFFFF) + (b > 0x3FFFFFF);
    }
    if (steps == 0) break;
    total += static_cast<uint64_t>(steps) * 8;
    for (int i = 0; i < 4; ++i) {
      total += static_cast<uint32_t>(extraA[i]) + static_cast<uint32_t>(extraB[i]);
    }
  }
#endif
  for (; p < last; ++p) total += EncodedLength(static_cast<uint32_t>(*p));
  return total;
}

// Writes the n-byte form (n from EncodedLength, 2 to 6) of an encodable u at out.
inline void EncodeMultiByte(Utf8Char* out, uint32_t u, uint32_t n) {
  static constexpr Utf8Char kLead[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
  for (uint32_t i = n - 1; i > 0; --i) {
    out[i] = static_cast<Utf8Char>(0x80 | (u & 0x3F));
    u >>= 6;
  }
  out[0] = static_cast<Utf8Char>(kLead[n] | u);
}

// Writes an encodable non-ASCII u at out, which has room for six bytes; returns its length.
inline uint32_t PutMultiByte(Utf8Char* out, uint32_t u) {
  if (u < 0x800u) {
    out[0] = static_cast<Utf8Char>(0xC0 | (u >> 6));
    out[1] = static_cast<Utf8Char>(0x80 | (u & 0x3F));
    return 2;
  }
  if (u < 0x10000u) {
    out[0] = static_cast<Utf8Char>(0xE0 | (u >> 12));
    out[1] = static_cast<Utf8Char>(0x80 | ((u >> 6) & 0x3F));
    out[2] = static_cast<Utf8Char>(0x80 | (u & 0x3F));
    return 3;
  }
  const uint32_t n = EncodedLength(u);
  EncodeMultiByte(out, u, n);
  return n;
}

// Encodes [p, last) into [out, outLast) while both last; returns the input position reached.
const wchar_t* EncodeRange(const wchar_t* p, const wchar_t* last, Utf8Char*& outRef,
                           Utf8Char* outLast) {
  constexpr ptrdiff_t kBlock = 8;
  Utf8Char* out = outRef;
  // Blocks of eight characters while the output has room for eight of the longest form.
  while (last - p >= kBlock && outLast - out >= 6 * kBlock) {
    uint32_t any = 0;
    for (int i = 0; i < kBlock; ++i) any |= static_cast<uint32_t>(p[i]);
    if (any < 0x80u) {
      NarrowEight(p, out);
      p += kBlock;
      out += kBlock;
      continue;
    }
    for (int i = 0; i < kBlock; ++i) {
      const uint32_t u = static_cast<uint32_t>(p[i]);
      if (u < 0x80u) {
        *out++ = static_cast<Utf8Char>(u);
      } else if (u < 0x80000000u) {
        out += PutMultiByte(out, u);
      } else {
        *out++ = '?';
      }
    }
    p += kBlock;
  }
  // The rest, checking the room for every character.
  for (; p < last; ++p) {
    const uint32_t u = static_cast<uint32_t>(*p);
    const uint32_t n = EncodedLength(u);
    if (static_cast<size_t>(outLast - out) < n) break;
    if (u < 0x80u) {
      *out = static_cast<Utf8Char>(u);
    } else if (u >= 0x80000000u) {
      *out = '?';
    } else {
      EncodeMultiByte(out, u, n);
    }
    out += n;
  }
  outRef = out;
  return p;
}

}  // namespace

int EncodeUtf8Char(Utf8Char* outFirst, Utf8Char* outLast, uint32_t codePoint, bool lengthOnly) {
  if (codePoint >= 0x80000000u) return -1;
  const uint32_t n = EncodedLength(codePoint);
  if (lengthOnly) return static_cast<int>(n);
  if (outFirst == nullptr || outLast < outFirst || static_cast<uint32_t>(outLast - outFirst) < n) {
    return -2;
  }
  if (n == 1) {
    *outFirst = static_cast<Utf8Char>(codePoint);
  } else {
    EncodeMultiByte(outFirst, codePoint, n);
  }
  return static_cast<int>(n);
}

uint32_t Utf8ByteCount(const wchar_t* first, const wchar_t* last, uint32_t limit) {
  if (first == nullptr || first >= last) return 0;
  // One pass over everything; only when the total passes the limit is the cut point searched.
  const uint64_t total = TotalEncodedLength(first, last);
  if (total <= limit) return static_cast<uint32_t>(total);
  uint32_t sum = 0;
  for (const wchar_t* p = first; p < last; ++p) {
    const uint32_t n = EncodedLength(static_cast<uint32_t>(*p));
    if (n > limit - sum) break;
    sum += n;
  }
  return sum;
}

uint32_t Utf8ByteCount(const wchar_t* first, const wchar_t* last) {
  return Utf8ByteCount(first, last, 0xFFFFFFFFu);
}

uint32_t Utf8ByteCount(const wchar_t* text) {
  if (text == nullptr) return 0;
  return Utf8ByteCount(text, text + std::wcslen(text));
}

uint32_t WideToUtf8Buffer(const wchar_t* first, const wchar_t* last, Utf8Char* outFirst,
                          Utf8Char* outLast) {
  if (outFirst == nullptr || outLast < outFirst) {
    Throw<exception::InvalidArgument>(sites::kWideToUtf8BadOutputBuffer);
  }
  Utf8Char* out = outFirst;
  if (first != nullptr && first < last) {
    if (EncodeRange(first, last, out, outLast) != last) {
      Throw<exception::BufferOverflow>(sites::kWideToUtf8BufferNotConsumed);
    }
  }
  return static_cast<uint32_t>(out - outFirst);
}

std::unique_ptr<Utf8Char[]> WideToUtf8(const wchar_t* first, const wchar_t* last) {
  if (first == nullptr || first > last) last = first;
  const uint64_t total = TotalEncodedLength(first, last);
  if (total >= 0xFFFFFFFFu) Throw<exception::OutOfRange>(sites::kSafeIntegerAdd);
  const uint32_t count = static_cast<uint32_t>(total);
  std::unique_ptr<Utf8Char[]> result(new Utf8Char[count + 1]);
  Utf8Char* out = result.get();
  if (first != last && EncodeRange(first, last, out, out + count) != last) {
    Throw<exception::BufferOverflow>(sites::kWideToUtf8ArrayNotConsumed);
  }
  *out = 0;
  return result;
}

std::unique_ptr<Utf8Char[]> WideToUtf8(const wchar_t* text) {
  if (text == nullptr) return WideToUtf8(nullptr, nullptr);
  return WideToUtf8(text, text + std::wcslen(text));
}

}  // namespace zel
}  // namespace vq
