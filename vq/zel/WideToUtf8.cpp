// UTF-8 encoding of wide text: one code point, byte counts and bulk encoding.
#include <cwchar>

#include "vq/zel/SafeInteger.h"
#include "vq/zel/ThrowSites.h"
#include "vq/zel/Utf8Codec.h"

namespace vq {
namespace zel {
namespace {

using exception::Throw;

// Encoded length of a wide value; 1 for a value that cannot be encoded (written as '?').
inline uint32_t EncodedLength(uint32_t u) {
  if (u >= 0x80000000u) return 1;
  return 1u + (u >= 0x80u) + (u >= 0x800u) + (u >= 0x10000u) + (u >= 0x200000u) +
         (u >= 0x4000000u);
}

// Writes the n-byte form of u (n from EncodedLength, u encodable) at out.
inline void EncodeMultiByte(Utf8Char* out, uint32_t u, uint32_t n) {
  static constexpr Utf8Char kLead[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
  for (uint32_t i = n - 1; i > 0; --i) {
    out[i] = static_cast<Utf8Char>(0x80 | (u & 0x3F));
    u >>= 6;
  }
  out[0] = static_cast<Utf8Char>(kLead[n] | u);
}

// Encodes [p, last) into [out, outLast) while both last; returns the input position reached.
const wchar_t* EncodeRange(const wchar_t* p, const wchar_t* last, Utf8Char*& out,
                           Utf8Char* outLast) {
  while (p < last) {
    // ASCII fast path: four characters at a time.
    if (last - p >= 4 && outLast - out >= 4) {
      const uint32_t a = static_cast<uint32_t>(p[0]), b = static_cast<uint32_t>(p[1]),
                     c = static_cast<uint32_t>(p[2]), d = static_cast<uint32_t>(p[3]);
      if ((a | b | c | d) < 0x80u) {
        out[0] = static_cast<Utf8Char>(a);
        out[1] = static_cast<Utf8Char>(b);
        out[2] = static_cast<Utf8Char>(c);
        out[3] = static_cast<Utf8Char>(d);
        p += 4;
        out += 4;
        continue;
      }
    }
    const uint32_t u = static_cast<uint32_t>(*p);
    if (u < 0x80u) {
      if (out >= outLast) break;
      *out++ = static_cast<Utf8Char>(u);
    } else if (u >= 0x80000000u) {
      if (out >= outLast) break;
      *out++ = '?';
    } else {
      const uint32_t n = EncodedLength(u);
      if (static_cast<uint32_t>(outLast - out) < n) break;
      EncodeMultiByte(out, u, n);
      out += n;
    }
    ++p;
  }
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
  // One branch-free pass; only when the total passes the limit is the cut point searched.
  uint64_t total = 0;
  for (const wchar_t* p = first; p < last; ++p) total += EncodedLength(static_cast<uint32_t>(*p));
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
  uint64_t total = 0;
  for (const wchar_t* p = first; p < last; ++p) total += EncodedLength(static_cast<uint32_t>(*p));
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
