// Fuzzes the Windows build's case-insensitive comparison on random ranges with NULs, narrow and
// wide: antisymmetric, zero for a text against itself and for texts that differ only in letter
// case, and consistent with the equality and order forms.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "discovery/winzel/WinStrings.h"

namespace {

namespace win = vq::zel::win;

void Check(bool ok) {
  if (!ok) std::abort();
}

int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

template <class String>
void Properties(const String& a, const String& b, const String& upperA) {
  const int ab = a.CompareNoCase(b), ba = b.CompareNoCase(a);
  Check(Sign(ab) == -Sign(ba));
  Check(a.CompareNoCase(a) == 0);
  Check(a.EqualsNoCase(b) == (ab == 0) && b.EqualsNoCase(a) == (ab == 0));
  Check(a.LessNoCase(b) == (ab < 0) && b.LessNoCase(a) == (ab > 0));
  Check(a.CompareNoCase(upperA) == 0 && upperA.CompareNoCase(a) == 0);
  if (a == b) Check(ab == 0);
}

template <class Char>
Char Upper(Char c) {
  return c >= 'a' && c <= 'z' ? static_cast<Char>(c - 32) : c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 2048) return 0;
  // The first byte splits the rest into the two texts; small alphabets with NULs make ties and
  // NUL runs common.
  const size_t split = data[0] % size;
  std::vector<char> narrowA, narrowB;
  std::vector<char16_t> wideA, wideB;
  for (size_t i = 1; i < size; ++i) {
    const uint8_t b = data[i];
    const char c = (b & 0x80) != 0 ? static_cast<char>(b) : "\0aAbB\0zZ"[b % 9];
    const char16_t u = (b & 0x80) != 0 ? static_cast<char16_t>(0x00C0 + (b & 0x3F)) :
                                         static_cast<char16_t>(c);
    (i <= split ? narrowA : narrowB).push_back(c);
    (i <= split ? wideA : wideB).push_back(u);
  }
  std::vector<char> upperNarrow(narrowA);
  for (char& c : upperNarrow) c = Upper(c);
  std::vector<char16_t> upperWide(wideA);
  for (char16_t& u : upperWide) u = Upper(u);

  auto narrow = [](const std::vector<char>& v) {
    return win::NarrowString(v.data(), static_cast<uint32_t>(v.size()));
  };
  auto wide = [](const std::vector<char16_t>& v) {
    return win::WideString(v.data(), static_cast<uint32_t>(v.size()));
  };
  Properties(narrow(narrowA), narrow(narrowB), narrow(upperNarrow));
  Properties(wide(wideA), wide(wideB), wide(upperWide));
  return 0;
}
