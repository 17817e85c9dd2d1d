// UTF-8 decoding: validation of one sequence, counting and bulk decoding into wide text.
#include <cstring>
#include <new>

#include "vq/zel/SafeInteger.h"
#include "vq/zel/ThrowSites.h"
#include "vq/zel/Utf8Codec.h"

namespace vq {
namespace zel {
namespace {

using exception::Throw;

constexpr uint64_t kHighBits = 0x8080808080808080ull;

[[noreturn]] __attribute__((noinline)) void Invalid(const exception::ThrowSite& site) {
  Throw<exception::InvalidSequence>(site);
}

// Decodes the sequence at p (p < last, *p >= 0x80). Returns its length, or 0 when the sequence runs
// past last before a bad byte is seen; throws InvalidSequence for a bad form. Never reads at last.
inline int DecodeMultiByte(const Utf8Char* p, const Utf8Char* last, uint32_t& codePoint) {
  const uint32_t b = p[0];
  const ptrdiff_t room = last - p;
  // The common 2- and 3-byte forms when the whole sequence lies within the input.
  if (b >= 0xC2 && b < 0xE0 && room >= 2) {
    const uint32_t c1 = p[1];
    if ((c1 & 0xC0) == 0x80) {
      codePoint = ((b & 0x1F) << 6) | (c1 & 0x3F);
      return 2;
    }
  } else if (b >= 0xE0 && b < 0xF0 && room >= 3) {
    const uint32_t c1 = p[1];
    const uint32_t c2 = p[2];
    if ((c1 & 0xC0) == 0x80 && (c2 & 0xC0) == 0x80 && (b != 0xE0 || c1 >= 0xA0)) {
      codePoint = ((b & 0x0F) << 12) | ((c1 & 0x3F) << 6) | (c2 & 0x3F);
      return 3;
    }
  }

  // General form, also the one that reports every failure.
  int length;
  uint32_t min2 = 0x80;  // lowest second byte that is not an overlong form
  const exception::ThrowSite* site;
  uint32_t value;
  if (b < 0xC2) {
    Invalid(sites::kUtf8Bad2Byte);  // stray continuation byte or overlong lead C0/C1
  } else if (b < 0xE0) {
    length = 2, site = &sites::kUtf8Bad2Byte, value = b & 0x1F;
  } else if (b < 0xF0) {
    length = 3, site = &sites::kUtf8Bad3Byte, value = b & 0x0F;
    if (b == 0xE0) min2 = 0xA0;
  } else if (b < 0xF8) {
    length = 4, site = &sites::kUtf8Bad4Byte, value = b & 0x07;
    if (b == 0xF0) min2 = 0x90;
  } else if (b < 0xFC) {
    length = 5, site = &sites::kUtf8Bad5Byte, value = b & 0x03;
    if (b == 0xF8) min2 = 0x88;
  } else if (b < 0xFE) {
    length = 6, site = &sites::kUtf8Bad6Byte, value = b & 0x01;
    if (b == 0xFC) min2 = 0x84;
  } else {
    Invalid(sites::kUtf8BadFirstByte);
  }
  for (int i = 1; i < length; ++i) {
    if (i >= room) return 0;
    const uint32_t c = p[i];
    if ((c & 0xC0) != 0x80 || (i == 1 && c < min2)) Invalid(*site);
    value = (value << 6) | (c & 0x3F);
  }
  codePoint = value;
  return length;
}

// Decodes [p, last) into [out, outLast); stops when either runs out. A sequence that runs past
// last throws InvalidSequence at truncatedSite. Returns the input position reached.
const Utf8Char* DecodeRange(const Utf8Char* p, const Utf8Char* last, wchar_t*& out,
                            wchar_t* outLast, const exception::ThrowSite& truncatedSite) {
  while (p < last && out < outLast) {
    // ASCII fast path: eight bytes at a time while both sides have room.
    if (last - p >= 8 && outLast - out >= 8) {
      uint64_t v;
      std::memcpy(&v, p, 8);
      if ((v & kHighBits) == 0) {
        for (int i = 0; i < 8; ++i) out[i] = static_cast<wchar_t>(p[i]);
        p += 8;
        out += 8;
        continue;
      }
    }
    const uint32_t b = *p;
    if (b < 0x80) {
      *out++ = static_cast<wchar_t>(b);
      ++p;
      continue;
    }
    uint32_t cp;
    const int n = DecodeMultiByte(p, last, cp);
    if (n == 0) Invalid(truncatedSite);
    *out++ = static_cast<wchar_t>(cp);
    p += n;
  }
  return p;
}

}  // namespace

int DecodeUtf8Char(const Utf8Char* first, const Utf8Char* last, uint32_t* codePoint,
                   bool lengthOnly) {
  if (first == nullptr || first >= last) Invalid(sites::kUtf8TruncatedChar);
  uint32_t cp = *first;
  int n = 1;
  if (cp >= 0x80) {
    n = DecodeMultiByte(first, last, cp);
    if (n == 0) Invalid(sites::kUtf8TruncatedChar);
  }
  if (!lengthOnly) *codePoint = cp;
  return n;
}

uint32_t Utf8CharCount(const Utf8Char* first, const Utf8Char* last) {
  if (first == nullptr || first >= last) return 0;
  size_t count = 0;
  const Utf8Char* p = first;
  while (p < last) {
    if (last - p >= 8) {
      uint64_t v;
      std::memcpy(&v, p, 8);
      if ((v & kHighBits) == 0) {
        p += 8;
        count += 8;
        continue;
      }
    }
    if (*p < 0x80) {
      ++p;
    } else {
      uint32_t cp;
      const int n = DecodeMultiByte(p, last, cp);
      if (n == 0) Invalid(sites::kUtf8TruncatedInCount);
      p += n;
    }
    ++count;
  }
  if (count > 0xFFFFFFFFu) Throw<exception::OutOfRange>(sites::kSafeIntegerAdd);
  return static_cast<uint32_t>(count);
}

const Utf8Char* Utf8NextChar(const Utf8Char* first, const Utf8Char* last, uint32_t* codePoint) {
  if (first == nullptr || first >= last) {
    *codePoint = 0;
    return first;
  }
  return first + DecodeUtf8Char(first, last, codePoint);
}

uint32_t Utf8ToWideBuffer(const Utf8Char* first, const Utf8Char* last, wchar_t* outFirst,
                          wchar_t* outLast) {
  if (outFirst == nullptr || outLast < outFirst) {
    Throw<exception::InvalidArgument>(sites::kUtf8BadOutputBuffer);
  }
  wchar_t* out = outFirst;
  if (first != nullptr && first < last) {
    const Utf8Char* end = DecodeRange(first, last, out, outLast, sites::kUtf8TruncatedInCount);
    if (end != last) Throw<exception::BufferOverflow>(sites::kUtf8BufferNotConsumed);
  }
  return static_cast<uint32_t>(out - outFirst);
}

std::unique_ptr<wchar_t[]> Utf8ToWide(const Utf8Char* text, uint32_t byteLength) {
  if (text == nullptr) byteLength = 0;
  const Utf8Char* last = text + byteLength;
  const uint32_t count = Utf8CharCount(text, last);
  const uint32_t elements = SafeInteger::Add(count, 1);
  SafeInteger::Multiply(elements, 4);
  std::unique_ptr<wchar_t[]> result(new wchar_t[elements]);
  wchar_t* out = result.get();
  if (count != 0) {
    const Utf8Char* end =
        DecodeRange(text, last, out, out + count, sites::kUtf8TruncatedInCount);
    if (end != last) Throw<exception::BufferOverflow>(sites::kUtf8ArrayNotConsumed);
  }
  *out = L'\0';
  return result;
}

}  // namespace zel
}  // namespace vq
