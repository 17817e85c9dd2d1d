/*
 * Orders pairs of texts held as bytes, wide characters or UTF-8. C-string forms replace null with
 * a static empty text, or for UTF-8 find the end first, while range forms share two loop templates
 * that take the case folding as a parameter. Those loops first normalise the ends, then fold and
 * compare pair by pair, and fall back to the remaining lengths when no pair differs. Nothing is
 * allocated or kept between calls here. Callers should rely on the sign of a result, since its
 * size differs between forms.
 */
#include "vq/zel/TextCompare.h"

#include <cctype>
#include <climits>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include "vq/zel/CharacterAttributes.h"

namespace vq {
namespace zel {
namespace {

const char* OrEmpty(const char* s) { return s == nullptr ? "" : s; }
const wchar_t* OrEmpty(const wchar_t* s) { return s == nullptr ? L"" : s; }

template <class C>
const C* EndOf(const C* first, const C* last) {
  // A null start or a reversed range becomes empty, so the loops and the length subtraction never
  // see an end before its start.
  return first == nullptr || last < first ? first : last;
}

// Remaining length of a minus that of b, clamped to int.
int LengthDifference(ptrdiff_t a, ptrdiff_t b) {
  // Subtracts in 64 bits and then clamps: a remainder of 3000000000 against 0 gives INT_MAX, where
  // a plain cast to a 32-bit int would turn negative and reverse the order.
  const long long d = static_cast<long long>(a) - b;
  if (d > INT_MAX) return INT_MAX;
  if (d < INT_MIN) return INT_MIN;
  return static_cast<int>(d);
}

// toupper is undefined for negative values other than EOF, so a byte above 127 must pass through
// unsigned char.
int Upper(char c) { return std::toupper(static_cast<unsigned char>(c)); }

// A count of 1 keeps wcsncmp within the two parameters, which have no terminator after them.
int WideOrder(wchar_t a, wchar_t b) { return std::wcsncmp(&a, &b, 1); }

// Walks two ranges of characters, folded by fold; at the first difference order decides.
template <class C, class Fold, class Order>
int CompareRange(const C* a, const C* aEnd, const C* b, const C* bEnd, Fold fold, Order order) {
  aEnd = EndOf(a, aEnd);
  bEnd = EndOf(b, bEnd);
  for (; a < aEnd && b < bEnd; ++a, ++b) {
    const auto x = fold(*a), y = fold(*b);
    if (x != y) return order(x, y);
  }
  return LengthDifference(aEnd - a, bEnd - b);
}

int ByteDifference(int x, int y) { return x - y; }

template <class Fold>
int CompareUtf8Range(const Utf8Char* a, const Utf8Char* aEnd, const Utf8Char* b,
                     const Utf8Char* bEnd, Fold fold) {
  aEnd = EndOf(a, aEnd);
  bEnd = EndOf(b, bEnd);
  while (a < aEnd && b < bEnd) {
    uint32_t x, y;
    a = Utf8NextChar(a, aEnd, &x);
    b = Utf8NextChar(b, bEnd, &y);
    const wchar_t fx = fold(static_cast<wchar_t>(x)), fy = fold(static_cast<wchar_t>(y));
    if (fx != fy) return WideOrder(fx, fy);
  }
  // Counts bytes, not characters: "a" against "aé" gives -2, as é takes two bytes.
  return LengthDifference(aEnd - a, bEnd - b);
}

const Utf8Char* Utf8End(const Utf8Char* s) {
  // Null stays null, giving a null pair that EndOf treats as empty.
  return s == nullptr ? s : s + std::strlen(reinterpret_cast<const char*>(s));
}

}  // namespace

int CompareNarrow(const char* a, const char* b) { return std::strcmp(OrEmpty(a), OrEmpty(b)); }

int CompareNarrow(const char* a, const char* aEnd, const char* b, const char* bEnd) {
  // Widening through unsigned char puts byte 0xE9 (233) after 'z' (122) even where char is signed.
  return CompareRange(
      a, aEnd, b, bEnd, [](char c) { return static_cast<int>(static_cast<unsigned char>(c)); },
      ByteDifference);
}

int CompareNarrowNoCase(const char* a, const char* b) {
  a = OrEmpty(a);
  b = OrEmpty(b);
  for (;; ++a, ++b) {
    const int x = Upper(*a), y = Upper(*b);
    // The terminator takes part in the subtraction: "ab" against "ABC" gives 0 - 67 = -67, while
    // the range form gives -1.
    if (x != y || *a == '\0' || *b == '\0') return x - y;
  }
}

int CompareNarrowNoCase(const char* a, const char* aEnd, const char* b, const char* bEnd) {
  return CompareRange(a, aEnd, b, bEnd, Upper, ByteDifference);
}

int CompareWide(const wchar_t* a, const wchar_t* b) { return std::wcscmp(OrEmpty(a), OrEmpty(b)); }

int CompareWide(const wchar_t* a, const wchar_t* aEnd, const wchar_t* b, const wchar_t* bEnd) {
  return CompareRange(a, aEnd, b, bEnd, [](wchar_t c) { return c; }, WideOrder);
}

int CompareWideNoCase(const wchar_t* a, const wchar_t* b) {
  a = OrEmpty(a);
  b = OrEmpty(b);
  for (;; ++a, ++b) {
    const wchar_t x = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(*a)));
    const wchar_t y = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(*b)));
    // Testing both terminators stops the loop before either pointer passes its end; two equal
    // texts reach WideOrder with two NULs and give 0.
    if (x != y || *a == L'\0' || *b == L'\0') return WideOrder(x, y);
  }
}

int CompareWideNoCase(const wchar_t* a, const wchar_t* aEnd, const wchar_t* b,
                      const wchar_t* bEnd) {
  return CompareRange(
      a, aEnd, b, bEnd,
      [](wchar_t c) { return static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c))); },
      WideOrder);
}

int CompareUtf8(const Utf8Char* a, const Utf8Char* b) {
  return CompareUtf8(a, Utf8End(a), b, Utf8End(b));
}

int CompareUtf8(const Utf8Char* a, const Utf8Char* aEnd, const Utf8Char* b,
                const Utf8Char* bEnd) {
  return CompareUtf8Range(a, aEnd, b, bEnd, [](wchar_t c) { return c; });
}

int CompareUtf8NoCase(const Utf8Char* a, const Utf8Char* b) {
  return CompareUtf8NoCase(a, Utf8End(a), b, Utf8End(b));
}

int CompareUtf8NoCase(const Utf8Char* a, const Utf8Char* aEnd, const Utf8Char* b,
                      const Utf8Char* bEnd) {
  // Built once per comparison and captured by reference, so the loop reuses it for each character.
  const CharacterAttributes<wchar_t> attributes;
  return CompareUtf8Range(a, aEnd, b, bEnd, [&](wchar_t c) { return attributes.ToUpper(c); });
}

}  // namespace zel
}  // namespace vq
