/*
 * Orders strings by code unit or by the system's case-insensitive rules. The C-string forms stop
 * at the first NUL, while the range forms compare through it. CompareNoCaseRanges splits its
 * ranges at NULs, leaving the pieces between them to the system and comparing the NUL positions by
 * code.
 */
#include "discovery/winzel/WinTextCompare.h"

#include <climits>

#include "winapi_text.h"

namespace vq {
namespace zel {
namespace win {
namespace {

// The system's result as -1, 0 or +1; a failure counts as equal. Lengths beyond int cannot occur
// in a 32-bit process and are capped.
int Verdict(int result) {
  return result == CSTR_LESS_THAN ? -1 : (result == CSTR_GREATER_THAN ? 1 : 0);
}

int Count(ptrdiff_t n) { return n > INT_MAX ? INT_MAX : static_cast<int>(n); }

int System(const char* a, int na, const char* b, int nb) {
  return Verdict(CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a, na, b, nb));
}
int System(const WideChar* a, int na, const WideChar* b, int nb) {
  return Verdict(CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a, na, b, nb));
}

// Going through unsigned char keeps bytes from 0x80 up above ASCII: 0xE9 counts as 233, not -23,
// where char is signed.
int Code(char c) { return static_cast<unsigned char>(c); }
int Code(WideChar c) { return c; }

template <class Char>
const Char* OrEmpty(const Char* s) {
  static const Char kEmpty[1] = {0};
  return s == nullptr ? kEmpty : s;
}

// Position of the first NUL in [p, p + n), or n.
template <class Char>
ptrdiff_t FirstNul(const Char* p, ptrdiff_t n) {
  for (ptrdiff_t i = 0; i < n; ++i) {
    if (p[i] == Char(0)) return i;
  }
  return n;
}

// A null or reversed range reads as empty.
template <class Char>
void Normalise(const Char*& first, const Char*& last) {
  if (first == nullptr) first = OrEmpty(first);
  if (last == nullptr || last < first) last = first;
}

template <class Char>
int CompareNoCaseRanges(const Char* a, const Char* aEnd, const Char* b, const Char* bEnd) {
  Normalise(a, aEnd);
  Normalise(b, bEnd);
  for (;;) {
    const ptrdiff_t na = aEnd - a, nb = bEnd - b;
    const ptrdiff_t common = na < nb ? na : nb;
    const ptrdiff_t nulA = FirstNul(a, common), nulB = FirstNul(b, common);
    if (common == 0 || (nulA == common && nulB == common)) {
      // The full lengths are passed, so the system also weighs the longer side's tail: "ab"
      // against "ABC" gives -1.
      return System(a, Count(na), b, Count(nb));
    }
    const ptrdiff_t n = nulA < nulB ? nulA : nulB;
    // For "ab\0c" and "AB\0d", n is 2 and the prefixes tie; the loop below steps over the NULs,
    // and the next round compares "c" with "d" and returns -1.
    const int prefix = System(a, Count(n), b, Count(n));
    if (prefix != 0) return prefix;
    a += n;
    b += n;
    // One side has a NUL at position n, so this loop runs at least once per round and the outer
    // loop cannot stall.
    while (a != aEnd && b != bEnd && (*a == Char(0) || *b == Char(0))) {
      if (*a != *b) return Code(*a) - Code(*b);
      ++a;
      ++b;
    }
    // "a\0" against "a\0bc" ends here with 0 - 2 = -2.
    if (a == aEnd || b == bEnd) return Count(aEnd - a) - Count(bEnd - b);
  }
}

}  // namespace

int CompareWide(const WideChar* a, const WideChar* b) {
  a = OrEmpty(a);
  b = OrEmpty(b);
  // Testing only a for NUL is enough: if b ends first, its NUL differs from *a and stops the loop.
  for (; *a != 0 && *a == *b; ++a, ++b) {
  }
  return Code(*a) - Code(*b);
}

int CompareWide(const WideChar* a, const WideChar* aEnd, const WideChar* b, const WideChar* bEnd) {
  Normalise(a, aEnd);
  Normalise(b, bEnd);
  for (; a != aEnd && b != bEnd; ++a, ++b) {
    if (*a != *b) return Code(*a) - Code(*b);
  }
  return Count(aEnd - a) - Count(bEnd - b);
}

int CompareNarrowNoCase(const char* a, const char* b) {
  return System(OrEmpty(a), -1, OrEmpty(b), -1);
}

int CompareNarrowNoCase(const char* a, const char* aEnd, const char* b, const char* bEnd) {
  return CompareNoCaseRanges(a, aEnd, b, bEnd);
}

int CompareWideNoCase(const WideChar* a, const WideChar* b) {
  return System(OrEmpty(a), -1, OrEmpty(b), -1);
}

int CompareWideNoCase(const WideChar* a, const WideChar* aEnd, const WideChar* b,
                      const WideChar* bEnd) {
  return CompareNoCaseRanges(a, aEnd, b, bEnd);
}

}  // namespace win
}  // namespace zel
}  // namespace vq
