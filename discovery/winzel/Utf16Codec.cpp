// UTF-8 <-> UTF-16 of the Windows build: the BMP-only decoder and the unit-by-unit encoder.
#include "discovery/winzel/Utf16Codec.h"

#include <cstring>

#include "discovery/winzel/WinThrowSites.h"
#include "vq/zel/SafeInteger.h"
#include "vq/zel/ThrowSites.h"

namespace vq {
namespace zel {
namespace win {
namespace {

using exception::Throw;

[[noreturn]] __attribute__((noinline)) void Invalid(const exception::ThrowSite& site) {
  Throw<exception::InvalidSequence>(site);
}

// The sequence at p (p < last, *p >= 0x80) that the fast path did not take: reports the first
// failure in byte order, or returns 0 when the sequence runs past last first.
__attribute__((noinline)) int DecodeRare(const Utf8Char* p, const Utf8Char* last,
                                         WideChar& unit) {
  const uint32_t b = p[0];
  if (b < 0xC2) Invalid(sites::kUtf8Bad2Byte);  // stray continuation byte or overlong C0/C1
  if (b >= 0xF0) Invalid(sites::kUtf8BeyondBmp);
  const int length = b < 0xE0 ? 2 : 3;
  const exception::ThrowSite& site = length == 2 ? sites::kUtf8Bad2Byte : sites::kUtf8Bad3Byte;
  uint32_t value = b & (length == 2 ? 0x1F : 0x0F);
  for (int i = 1; i < length; ++i) {
    if (i >= last - p) return 0;
    const uint32_t c = p[i];
    if ((c & 0xC0) != 0x80 || (i == 1 && b == 0xE0 && c < 0xA0)) Invalid(site);
    value = (value << 6) | (c & 0x3F);
  }
  unit = static_cast<WideChar>(value);
  return length;
}

// Decodes the multi-byte sequence at p; its length, or 0 when it runs past last.
inline int DecodeMultiByte(const Utf8Char* p, const Utf8Char* last, WideChar& unit) {
  const uint32_t b = p[0];
  const ptrdiff_t room = last - p;
  if (b >= 0xC2 && b < 0xE0 && room >= 2 && (p[1] & 0xC0) == 0x80) {
    unit = static_cast<WideChar>(((b & 0x1F) << 6) | (p[1] & 0x3F));
    return 2;
  }
  if ((b & 0xF0) == 0xE0 && room >= 3 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80 &&
      (b != 0xE0 || p[1] >= 0xA0)) {
    unit = static_cast<WideChar>(((b & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
    return 3;
  }
  return DecodeRare(p, last, unit);
}

// Decodes [p, last) while fewer than room units were produced; with kStore false it validates and
// counts only. Adds the units to produced and returns the input position reached.
template <bool kStore>
const Utf8Char* Decode(const Utf8Char* p, const Utf8Char* last, WideChar* out, size_t room,
                       size_t& produced) {
  size_t o = 0;
  while (p < last && o < room) {
    if (last - p >= 8 && room - o >= 8) {
      uint64_t v;
      std::memcpy(&v, p, 8);
      if ((v & 0x8080808080808080ull) == 0) {
        if constexpr (kStore) {
          for (int i = 0; i < 8; ++i) out[o + i] = p[i];
        }
        p += 8;
        o += 8;
        continue;
      }
    }
    WideChar unit = *p;
    int n = 1;
    if (unit >= 0x80) {
      n = DecodeMultiByte(p, last, unit);
      if (n == 0) Invalid(sites::kUtf8Truncated);
    }
    if constexpr (kStore) out[o] = unit;
    ++o;
    p += n;
  }
  produced += o;
  return p;
}

// What is left once the output is full: invalid text is reported as such, not as a short buffer.
void ValidateRest(const Utf8Char* p, const Utf8Char* last) {
  size_t ignored = 0;
  Decode<false>(p, last, nullptr, SIZE_MAX, ignored);
}

inline uint32_t EncodedLength(WideChar u) { return u < 0x80 ? 1 : (u < 0x800 ? 2 : 3); }

}  // namespace

uint32_t Utf8ToWideBuffer(const Utf8Char* first, const Utf8Char* last, WideChar* out,
                          WideChar* outEnd) {
  if (out == nullptr || outEnd < out) {
    Throw<exception::InvalidArgument>(sites::kUtf8BadOutputBuffer);
  }
  size_t produced = 0;
  if (first != nullptr && first < last) {
    const Utf8Char* end =
        Decode<true>(first, last, out, static_cast<size_t>(outEnd - out), produced);
    if (end != last) {
      ValidateRest(end, last);
      Throw<exception::BufferOverflow>(sites::kUtf8BufferNotConsumed);
    }
  }
  return static_cast<uint32_t>(produced);
}

std::unique_ptr<WideChar[]> Utf8ToWide(const Utf8Char* text, uint32_t byteLength) {
  if (text == nullptr) byteLength = 0;
  const Utf8Char* last = text + byteLength;
  // One unit per lead byte: exact for valid input; decoding validates.
  const uint32_t count = Utf8CharCountBound(text, last);
  const uint32_t elements = SafeInteger::Add(count, 1);
  SafeInteger::Multiply(elements, static_cast<uint32_t>(sizeof(WideChar)));
  std::unique_ptr<WideChar[]> result(new WideChar[elements]);
  result[Utf8ToWideBuffer(text, last, result.get(), result.get() + count)] = 0;
  return result;
}

uint32_t Utf8ByteCount(const WideChar* first, const WideChar* last) {
  uint64_t total = 0;
  for (const WideChar* p = first; p != nullptr && p < last; ++p) total += EncodedLength(*p);
  if (total > 0xFFFFFFFFu) Throw<exception::OutOfRange>(zel::sites::kSafeIntegerAdd);
  return static_cast<uint32_t>(total);
}

uint32_t WideToUtf8Buffer(const WideChar* first, const WideChar* last, Utf8Char* out,
                          Utf8Char* outEnd) {
  if (out == nullptr || outEnd < out) {
    Throw<exception::InvalidArgument>(sites::kWideToUtf8BadOutputBuffer);
  }
  Utf8Char* o = out;
  for (const WideChar* p = first; p != nullptr && p < last; ++p) {
    const uint32_t u = *p;
    const uint32_t n = EncodedLength(*p);
    if (static_cast<size_t>(outEnd - o) < n) {
      Throw<exception::BufferOverflow>(sites::kWideToUtf8BufferNotConsumed);
    }
    if (n == 1) {
      o[0] = static_cast<Utf8Char>(u);
    } else if (n == 2) {
      o[0] = static_cast<Utf8Char>(0xC0 | (u >> 6));
      o[1] = static_cast<Utf8Char>(0x80 | (u & 0x3F));
    } else {
      o[0] = static_cast<Utf8Char>(0xE0 | (u >> 12));
      o[1] = static_cast<Utf8Char>(0x80 | ((u >> 6) & 0x3F));
      o[2] = static_cast<Utf8Char>(0x80 | (u & 0x3F));
    }
    o += n;
  }
  return static_cast<uint32_t>(o - out);
}

std::unique_ptr<Utf8Char[]> WideToUtf8(const WideChar* first, const WideChar* last) {
  if (first == nullptr || last < first) last = first;
  const uint32_t count = Utf8ByteCount(first, last);
  std::unique_ptr<Utf8Char[]> result(new Utf8Char[SafeInteger::Add(count, 1)]);
  result[WideToUtf8Buffer(first, last, result.get(), result.get() + count)] = 0;
  return result;
}

}  // namespace win
}  // namespace zel
}  // namespace vq
