// CompareStringA / CompareStringW of the Windows-API stand-in: code-unit order, with NORM_IGNORECASE
// after simple case folding of each unit. Windows' linguistic order is not reproduced.
#include <locale.h>
#include <wctype.h>

#include <memory>

#include "kernel/CodePage1252.h"
#include "kernel/Internal.h"
#include "winapi_text.h"

namespace {

// The folded value of every UTF-16 unit: the C library's Unicode lower-case mapping (C.UTF-8
// locale), ASCII only when that locale is missing. Surrogates and mappings that would leave the
// Basic Multilingual Plane stay as they are.
const char16_t* FoldTable() {
  static const std::unique_ptr<char16_t[]> table = [] {
    std::unique_ptr<char16_t[]> t(new char16_t[0x10000]);
    locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    for (uint32_t u = 0; u < 0x10000; ++u) {
      uint32_t f = u;
      if (u >= 'A' && u <= 'Z') {
        f = u + 32;
      } else if (u >= 0x80 && (u < 0xD800 || u > 0xDFFF) && utf8 != static_cast<locale_t>(0)) {
        f = static_cast<uint32_t>(towlower_l(static_cast<wint_t>(u), utf8));
        if (f > 0xFFFF || (f >= 0xD800 && f <= 0xDFFF)) f = u;
      }
      t[u] = static_cast<char16_t>(f);
    }
    if (utf8 != static_cast<locale_t>(0)) freelocale(utf8);
    return t;
  }();
  return table.get();
}

struct WideUnits {
  const char16_t* p;
  char16_t operator[](size_t i) const { return p[i]; }
};
struct AnsiUnits {
  const char* p;
  char16_t operator[](size_t i) const {
    return winapi_kernel::Decode1252(static_cast<unsigned char>(p[i]));
  }
};

template <class Char>
bool Length(const Char* text, int count, size_t& length) {
  if (count < -1 || (text == nullptr && count != 0)) return false;
  if (count == -1) {
    length = 0;
    while (text[length] != Char(0)) ++length;
  } else {
    length = static_cast<size_t>(count);
  }
  return true;
}

template <class Char, class Units>
int Compare(DWORD flags, const Char* text1, int count1, const Char* text2, int count2) {
  if (winapi_kernel::FailInjected(winapi_sim::Call::kCompareString)) return 0;
  if ((flags & ~NORM_IGNORECASE) != 0) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  size_t n1, n2;
  if (!Length(text1, count1, n1) || !Length(text2, count2, n2)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const char16_t* fold = (flags & NORM_IGNORECASE) != 0 ? FoldTable() : nullptr;
  const Units a{text1}, b{text2};
  const size_t n = n1 < n2 ? n1 : n2;
  for (size_t i = 0; i < n; ++i) {
    char16_t x = a[i], y = b[i];
    if (fold != nullptr) {
      x = fold[x];
      y = fold[y];
    }
    if (x != y) return x < y ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
  }
  return n1 == n2 ? CSTR_EQUAL : (n1 < n2 ? CSTR_LESS_THAN : CSTR_GREATER_THAN);
}

}  // namespace

extern "C" {

int WINAPI CompareStringA(LCID, DWORD flags, LPCCH text1, int count1, LPCCH text2, int count2) {
  return Compare<char, AnsiUnits>(flags, text1, count1, text2, count2);
}

int WINAPI CompareStringW(LCID, DWORD flags, LPCWCH text1, int count1, LPCWCH text2, int count2) {
  return Compare<char16_t, WideUnits>(flags, text1, count1, text2, count2);
}

}  // extern "C"
