// UTF-8 decoding: validation of one sequence, counting and bulk decoding into wide text.
#include <cstdint>
#include <cstring>
#include <new>

#include "vq/zel/SafeInteger.h"
#include "vq/zel/ThrowSites.h"
#include "vq/zel/Utf8Codec.h"
#include "vq/zel/WidthBlocks.h"

namespace vq {
namespace zel {
namespace {

using exception::Throw;

constexpr uint64_t kHighBits = 0x8080808080808080ull;

[[noreturn]] __attribute__((noinline)) void Invalid(const exception::ThrowSite& site) {
  Throw<exception::InvalidSequence>(site);
}

uint32_t CheckedCount(size_t n) {
  if (n > 0xFFFFFFFFu) Throw<exception::OutOfRange>(sites::kSafeIntegerAdd);
  return static_cast<uint32_t>(n);
}

// Decodes the sequence at p (p < last, *p >= 0x80). Returns its length, or 0 when the sequence runs
// past last before a bad byte is seen; throws InvalidSequence for a bad form. Never reads at last.
__attribute__((noinline)) int DecodeMultiByte(const Utf8Char* p, const Utf8Char* last,
                                               uint32_t& codePoint) {
  const uint32_t b = p[0];
  const ptrdiff_t room = last - p;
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

// Number of ASCII bytes (at most eight) that start at p; eight bytes must be readable.
inline ptrdiff_t AsciiPrefix(const Utf8Char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  const uint64_t high = v & kHighBits;
  if (high == 0) return 8;
#if defined(__GNUC__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return __builtin_ctzll(high) >> 3;
#else
  ptrdiff_t n = 0;
  while (p[n] < 0x80) ++n;
  return n;
#endif
}

// Decodes [p, last) into out while fewer than capacity characters were produced; with kStore
// false it only validates and counts. A sequence that runs past last throws InvalidSequence at
// truncatedSite. Adds the characters produced to produced; returns the input position reached.
template <bool kStore>
const Utf8Char* DecodeRange(const Utf8Char* p, const Utf8Char* last, wchar_t* out,
                            size_t capacity, size_t& produced,
                            const exception::ThrowSite& truncatedSite) {
  size_t o = 0;
  while (p < last && o < capacity) {
    // Fast paths while at least eight bytes of input and eight characters of room remain; the
    // general decoder below checks every bound and reports every failure.
    if (last - p >= 8 && capacity - o >= 8) {
      const ptrdiff_t ascii = AsciiPrefix(p);
      if (ascii != 0) {
        if constexpr (kStore) WidenEight(p, out + o);  // the extra characters get rewritten
        p += ascii;
        o += static_cast<size_t>(ascii);
        continue;
      }
      // A run of multi-byte sequences of the common forms.
      const Utf8Char* const fastEnd = last - 4;
      do {
        const uint32_t b = p[0], c1 = p[1];
        uint32_t cp;
        int n;
        if (b >= 0xC2 && b < 0xE0 && (c1 & 0xC0) == 0x80) {
          cp = ((b & 0x1F) << 6) | (c1 & 0x3F), n = 2;
        } else if ((b & 0xF0) == 0xE0) {
          const uint32_t c2 = p[2];
          if (!(((c1 & 0xC0) == 0x80) & ((c2 & 0xC0) == 0x80) & ((b != 0xE0) | (c1 >= 0xA0)))) {
            break;
          }
          cp = ((b & 0x0F) << 12) | ((c1 & 0x3F) << 6) | (c2 & 0x3F), n = 3;
        } else if ((b & 0xF8) == 0xF0) {
          const uint32_t c2 = p[2], c3 = p[3];
          if (!(((c1 & 0xC0) == 0x80) & ((c2 & 0xC0) == 0x80) & ((c3 & 0xC0) == 0x80) &
                ((b != 0xF0) | (c1 >= 0x90)))) {
            break;
          }
          cp = ((b & 0x07) << 18) | ((c1 & 0x3F) << 12) | ((c2 & 0x3F) << 6) | (c3 & 0x3F);
          n = 4;
        } else {
          break;  // rare forms and failures: the general decoder
        }
        if constexpr (kStore) out[o] = static_cast<wchar_t>(cp);
        ++o;
        p += n;
      } while (p < fastEnd && o < capacity && *p >= 0x80);
      if (p >= last || o >= capacity || *p < 0x80) continue;
    }
    uint32_t cp = *p;
    int n = 1;
    if (cp >= 0x80) {
      n = DecodeMultiByte(p, last, cp);
      if (n == 0) Invalid(truncatedSite);
    }
    if constexpr (kStore) out[o] = static_cast<wchar_t>(cp);
    ++o;
    p += n;
  }
  produced += o;
  return p;
}

// Input left over when the output is full: invalid text is reported as such (InvalidSequence), not
// as a short buffer.
void ValidateRest(const Utf8Char* p, const Utf8Char* last) {
  size_t ignored = 0;
  DecodeRange<false>(p, last, nullptr, SIZE_MAX, ignored, sites::kUtf8TruncatedInCount);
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
  DecodeRange<false>(first, last, nullptr, SIZE_MAX, count, sites::kUtf8TruncatedInCount);
  return CheckedCount(count);
}

uint32_t Utf8CharCountBound(const Utf8Char* first, const Utf8Char* last) {
  if (first == nullptr || first >= last) return 0;
  const Utf8Char* p = first;
  size_t continuation = 0;
#if defined(__GNUC__)
  // Sixteen bytes at a time; a continuation byte is below -0x40 as a signed byte. Lane counters
  // are gathered before they can overflow.
  typedef signed char Bytes16 __attribute__((vector_size(16)));
  while (last - p >= 16) {
    Bytes16 hits = {};
    for (int block = 0; block < 127 && last - p >= 16; ++block, p += 16) {
      Bytes16 v;
      std::memcpy(&v, p, 16);
      hits += (v < -0x40);  // -1 per continuation byte
    }
    for (int i = 0; i < 16; ++i) continuation += static_cast<size_t>(-hits[i]);
  }
#endif
  for (; p < last; ++p) continuation += (*p & 0xC0) == 0x80;
  return CheckedCount(static_cast<size_t>(last - first) - continuation);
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
  size_t produced = 0;
  if (first != nullptr && first < last) {
    const Utf8Char* end = DecodeRange<true>(first, last, outFirst,
                                            static_cast<size_t>(outLast - outFirst), produced,
                                            sites::kUtf8TruncatedInCount);
    if (end != last) {
      ValidateRest(end, last);
      Throw<exception::BufferOverflow>(sites::kUtf8BufferNotConsumed);
    }
  }
  return static_cast<uint32_t>(produced);
}

std::unique_ptr<wchar_t[]> Utf8ToWide(const Utf8Char* text, uint32_t byteLength) {
  if (text == nullptr) byteLength = 0;
  const Utf8Char* last = text + byteLength;
  // Sized by the bound, which is exact for valid input; decoding validates.
  const uint32_t count = Utf8CharCountBound(text, last);
  const uint32_t elements = SafeInteger::Add(count, 1);
  SafeInteger::Multiply(elements, 4);
  std::unique_ptr<wchar_t[]> result(new wchar_t[elements]);
  size_t produced = 0;
  if (text != last) {
    const Utf8Char* end = DecodeRange<true>(text, last, result.get(), count, produced,
                                            sites::kUtf8TruncatedInCount);
    if (end != last) {
      ValidateRest(end, last);
      Throw<exception::BufferOverflow>(sites::kUtf8ArrayNotConsumed);
    }
  }
  result[produced] = L'\0';
  return result;
}

}  // namespace zel
}  // namespace vq
