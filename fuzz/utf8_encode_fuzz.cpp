// The UTF-8 encoder on arbitrary wide text (any 32-bit value, NULs included) and the text
// comparisons. The counted length is what the encoders write, into an exact buffer and into a
// short one (BufferOverflow, nothing past its end); values that cannot be encoded become '?'; text
// that round-trips decodes back to the same values; comparisons are antisymmetric, reflexive and
// agree with a plain reference on the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "vq/zel/TextCompare.h"
#include "vq/zel/Utf8Codec.h"
#include "vq/zel/exception.h"

namespace {

using namespace vq::zel;

void Check(bool ok) {
  if (!ok) std::abort();
}

int Sign(int v) { return (v > 0) - (v < 0); }

// Bytes compared as unsigned, then the shorter first: the order the range forms promise.
int ReferenceBytes(const uint8_t* a, size_t an, const uint8_t* b, size_t bn) {
  const size_t n = an < bn ? an : bn;
  const int c = n == 0 ? 0 : std::memcmp(a, b, n);
  if (c != 0) return c;
  return an < bn ? -1 : (an > bn ? 1 : 0);
}

void Encode(const std::vector<wchar_t>& wide) {
  const wchar_t* first = wide.data();
  const wchar_t* last = first + wide.size();
  const uint32_t bytes = Utf8ByteCount(first, last);
  std::vector<Utf8Char> exact(bytes + 8, 0xA5);
  Check(WideToUtf8Buffer(first, last, exact.data(), exact.data() + bytes) == bytes);
  for (size_t i = bytes; i < exact.size(); ++i) Check(exact[i] == 0xA5);
  std::unique_ptr<Utf8Char[]> made = WideToUtf8(first, last);
  Check(std::memcmp(made.get(), exact.data(), bytes) == 0 && made[bytes] == 0);
  if (bytes > 0) {
    std::vector<Utf8Char> shorter(bytes - 1 + 8, 0x5A);
    try {
      WideToUtf8Buffer(first, last, shorter.data(), shorter.data() + bytes - 1);
      Check(false);
    } catch (const exception::BufferOverflow&) {
    }
    for (size_t i = bytes - 1; i < shorter.size(); ++i) Check(shorter[i] == 0x5A);
  }
  // Decoding gives every value back ('?' for those that cannot be encoded), as far as the decoder
  // takes the sequences.
  const Utf8Char* at = exact.data();
  const Utf8Char* end = exact.data() + bytes;
  for (wchar_t w : wide) {
    const uint32_t value = static_cast<uint32_t>(w);
    uint32_t decoded = 0;
    int used = 0;
    try {
      used = DecodeUtf8Char(at, end, &decoded);
    } catch (const exception::Exception&) {
      return;  // a form the decoder refuses to take back
    }
    if (used <= 0) return;
    Check(decoded == (value < 0x80000000u ? value : static_cast<uint32_t>('?')));
    at += used;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte splits the rest into two texts.
  const size_t split = 1 + (size - 1) * data[0] / 255;
  const uint8_t* a = data + 1;
  const size_t an = split - 1;
  const uint8_t* b = data + split;
  const size_t bn = size - split;

  std::vector<wchar_t> wide(an / 4);
  if (!wide.empty()) std::memcpy(wide.data(), a, wide.size() * 4);
  Encode(wide);

  // Byte and UTF-8 comparisons on the two halves.
  std::vector<char> ca(a, a + an), cb(b, b + bn);
  const int narrow = CompareNarrow(ca.data(), ca.data() + an, cb.data(), cb.data() + bn);
  Check(Sign(narrow) == Sign(ReferenceBytes(a, an, b, bn)));
  Check(Sign(CompareNarrow(cb.data(), cb.data() + bn, ca.data(), ca.data() + an)) == -Sign(narrow));
  Check(CompareNarrow(ca.data(), ca.data() + an, ca.data(), ca.data() + an) == 0);
  const int nc = CompareNarrowNoCase(ca.data(), ca.data() + an, cb.data(), cb.data() + bn);
  Check(Sign(CompareNarrowNoCase(cb.data(), cb.data() + bn, ca.data(), ca.data() + an)) ==
        -Sign(nc));
  std::vector<Utf8Char> ua(a, a + an), ub(b, b + bn);
  auto utf8 = [&](const Utf8Char* x, size_t xn, const Utf8Char* y, size_t yn, bool noCase) {
    try {
      return noCase ? CompareUtf8NoCase(x, x + xn, y, y + yn) : CompareUtf8(x, x + xn, y, y + yn);
    } catch (const exception::Exception&) {
      return 2;  // invalid UTF-8 is refused, not compared
    }
  };
  for (bool noCase : {false, true}) {
    const int ab = utf8(ua.data(), an, ub.data(), bn, noCase);
    const int ba = utf8(ub.data(), bn, ua.data(), an, noCase);
    if (ab != 2 && ba != 2) Check(Sign(ab) == -Sign(ba));
    const int aa = utf8(ua.data(), an, ua.data(), an, noCase);
    Check(aa == 0 || aa == 2);
  }
  std::vector<wchar_t> wb(bn / 4);
  if (!wb.empty()) std::memcpy(wb.data(), b, wb.size() * 4);
  const int w = CompareWide(wide.data(), wide.data() + wide.size(), wb.data(), wb.data() + wb.size());
  Check(Sign(CompareWide(wb.data(), wb.data() + wb.size(), wide.data(), wide.data() + wide.size())) ==
        -Sign(w));
  const int wnc =
      CompareWideNoCase(wide.data(), wide.data() + wide.size(), wb.data(), wb.data() + wb.size());
  Check(Sign(CompareWideNoCase(wb.data(), wb.data() + wb.size(), wide.data(),
                               wide.data() + wide.size())) == -Sign(wnc));
  return 0;
}
