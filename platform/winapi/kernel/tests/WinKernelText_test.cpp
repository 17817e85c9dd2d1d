// Code pages and comparisons of the Windows-API stand-in.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "winapi_sim_kernel.h"
#include "winapi_text.h"

namespace {

// Converts in two calls: the first has no output buffer and only returns the length, the second
// fills a string of that length and must report the same count. The byte count is passed
// explicitly, so no terminator is converted.
std::u16string ToWide(UINT codePage, const std::string& bytes) {
  const int n = MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()),
                                    nullptr, 0);
  std::u16string out(static_cast<size_t>(n), u'\0');
  EXPECT_EQ(n, MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()),
                                   &out[0], n));
  return out;
}

// Sizes first and converts second, like ToWide. Only the second call is given the flag that tells
// whether a default character was written.
std::string ToBytes(UINT codePage, const std::u16string& wide, bool* usedDefault = nullptr) {
  BOOL used = FALSE;
  const int n = WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()),
                                    nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  EXPECT_EQ(n, WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), &out[0],
                                   n, nullptr, &used));
  if (usedDefault != nullptr) *usedDefault = used != FALSE;
  return out;
}

TEST(WinKernelText, CodePages_ConvertAndReplaceWhatTheyCannotHold) {
  struct Case {
    UINT codePage;
    std::string bytes;
    std::u16string wide;
    bool roundTrips;
  };
  // The five Shift-JIS bytes of the fifth row make three characters, since 82 A0 and 93 FA are
  // two-byte pairs. In 1252 the byte 81 has no character and comes out as the code unit of the
  // same value.
  const Case cases[] = {
      {CP_ACP, "abc", u"abc", true},
      {CP_ACP, "\x80\x81\x9F\xC4\xFF", u"\u20AC\u0081\u0178\u00C4\u00FF", true},  // 1252
      {CP_WINDOWS_1252, "\x8D\x8F\x90\x9D", u"\u008D\u008F\u0090\u009D", true},
      {CP_US_ASCII, "A\x80z", u"A\uFFFDz", false},
      {CP_SHIFT_JIS, "a\x82\xA0\x93\xFA", u"a\u3042\u65E5", true},
      {CP_SHIFT_JIS, "\x82", u"\uFFFD", false},       // a lead byte without its trail
      {CP_SHIFT_JIS, "\xA0x", u"\uFFFDx", false},     // a byte the code page leaves unassigned
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codePage);
    EXPECT_EQ(c.wide, ToWide(c.codePage, c.bytes));
    // Rows that yield U+FFFD are not converted back, because the replacement no longer tells which
    // byte it stood for.
    if (c.roundTrips) {
      EXPECT_EQ(c.bytes, ToBytes(c.codePage, c.wide));
    }
  }
}

TEST(WinKernelText, WideToBytes_WritesTheDefaultCharacterOncePerCharacter) {
  struct Case {
    UINT codePage;
    std::u16string wide;
    std::string bytes;
  };
  const Case cases[] = {
      {CP_ACP, u"a\u0100b", "a?b"},
      {CP_ACP, u"\U0001F600", "?"},          // a surrogate pair is one character
      {CP_ACP, u"x\xD800y", "x?y"},          // a lone surrogate another
      {CP_ACP, u"\u0080", "?"},              // 1252 has no U+0080
      {CP_US_ASCII, u"\u00E9", "?"},
      {CP_SHIFT_JIS, u"\u00E9\u3042", "?\x82\xA0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    bool used = false;
    EXPECT_EQ(c.bytes, ToBytes(c.codePage, c.wide, &used));
    EXPECT_TRUE(used);
  }
  // Starts as true, so the check below fails unless ToBytes overwrites it.
  bool used = true;
  EXPECT_EQ("plain", ToBytes(CP_ACP, u"plain", &used));
  EXPECT_FALSE(used);
  // A default character given by the caller takes the place of '?'. The result is not terminated,
  // hence the explicit length 3 when the string is built.
  const char star = '*';
  char out[4];
  EXPECT_EQ(3, WideCharToMultiByte(CP_ACP, 0, u"a\u0100b", 3, out, 4, &star, nullptr));
  EXPECT_EQ("a*b", std::string(out, 3));
}

TEST(WinKernelText, Conversions_RefuseBadArgumentsAndShortBuffers) {
  char16_t wide[8];
  char bytes[8];
  struct Case {
    const char* what;
    // A callable and not a result, so that each conversion runs inside the loop, after the last
    // error has been cleared.
    std::function<int()> call;
    DWORD error;
  };
  const Case cases[] = {
      {"unknown code page", [&] { return MultiByteToWideChar(65001, 0, "a", 1, wide, 8); },
       ERROR_INVALID_PARAMETER},
      {"flags", [&] { return MultiByteToWideChar(CP_ACP, 8, "a", 1, wide, 8); }, ERROR_INVALID_FLAGS},
      {"empty input", [&] { return MultiByteToWideChar(CP_ACP, 0, "a", 0, wide, 8); },
       ERROR_INVALID_PARAMETER},
      {"null input", [&] { return MultiByteToWideChar(CP_ACP, 0, nullptr, 1, wide, 8); },
       ERROR_INVALID_PARAMETER},
      {"short output", [&] { return MultiByteToWideChar(CP_ACP, 0, "abc", 3, wide, 2); },
       ERROR_INSUFFICIENT_BUFFER},
      {"short bytes",
       [&] { return WideCharToMultiByte(CP_SHIFT_JIS, 0, u"\u3042", 1, bytes, 1, nullptr, nullptr); },
       ERROR_INSUFFICIENT_BUFFER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Neighbouring rows expect the same error, so a value left by one row could otherwise satisfy
    // the next.
    SetLastError(0);
    EXPECT_EQ(0, c.call());
    EXPECT_EQ(c.error, GetLastError());
  }
  // -1 converts a NUL-terminated text with its NUL.
  EXPECT_EQ(4, MultiByteToWideChar(CP_ACP, 0, "abc", -1, wide, 8));
  // The letters fill indexes 0 to 2, so the converted terminator is the fourth unit.
  EXPECT_EQ(u'\0', wide[3]);
}

// Passes both lengths explicitly, so a NUL inside a text is compared like any other unit and does
// not end it.
int CompareW(const std::u16string& a, const std::u16string& b, DWORD flags = NORM_IGNORECASE) {
  return CompareStringW(LOCALE_USER_DEFAULT, flags, a.data(), static_cast<int>(a.size()), b.data(),
                        static_cast<int>(b.size()));
}

TEST(WinKernelText, CompareString_OrdersCodeUnitsAfterCaseFolding) {
  struct Case {
    std::u16string a, b;
    DWORD flags;
    int expected;
  };
  // '_' is 0x5F, between 'A' (0x41) and 'a' (0x61), so its row holds only while folding goes to
  // lower case. Without folding, 'a' is greater than 'A' by code value.
  const Case cases[] = {
      {u"abc", u"ABC", NORM_IGNORECASE, CSTR_EQUAL},
      {u"abc", u"ABC", 0, CSTR_GREATER_THAN},
      {u"a", u"ab", NORM_IGNORECASE, CSTR_LESS_THAN},
      {u"\u00C4rger", u"\u00E4RGER", NORM_IGNORECASE, CSTR_EQUAL},
      {u"\u0394", u"\u03B4", NORM_IGNORECASE, CSTR_EQUAL},  // Greek delta
      {u"_", u"a", NORM_IGNORECASE, CSTR_LESS_THAN},        // code values, not linguistic order
      {u"", u"", NORM_IGNORECASE, CSTR_EQUAL},
      {std::u16string(u"a\0b", 3), std::u16string(u"A\0c", 3), NORM_IGNORECASE, CSTR_LESS_THAN},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, CompareW(c.a, c.b, c.flags));
    // The results are 1 for less, 2 for equal and 3 for greater, so swapping the operands turns r
    // into 4 - r: 1 and 3 trade places and 2 stays.
    EXPECT_EQ(4 - c.expected, CompareW(c.b, c.a, c.flags));
  }
  // The narrow form reads its bytes in the ANSI code page.
  EXPECT_EQ(CSTR_EQUAL, CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, "\xC4x", -1, "\xE4X", -1));
  // 0 is none of the three comparison results, so it can report failure, with the reason in the
  // last error.
  EXPECT_EQ(0, CompareStringW(LOCALE_USER_DEFAULT, 0x10, u"a", 1, u"a", 1));
  EXPECT_EQ(ERROR_INVALID_FLAGS, GetLastError());
  EXPECT_EQ(0, CompareStringW(LOCALE_USER_DEFAULT, 0, nullptr, 1, u"a", 1));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
}

TEST(WinKernelText, InjectedFailures_ReachTheCallerWithTheirError) {
  // With these arguments the first call passes, the second fails with the given error and the
  // third passes again, so the failure does not stick.
  winapi_sim::FailCalls(winapi_sim::Call::kMultiByteToWideChar, 1, ERROR_NO_UNICODE_TRANSLATION, 1);
  EXPECT_EQ(1, MultiByteToWideChar(CP_ACP, 0, "a", 1, nullptr, 0));
  EXPECT_EQ(0, MultiByteToWideChar(CP_ACP, 0, "a", 1, nullptr, 0));
  EXPECT_EQ(ERROR_NO_UNICODE_TRANSLATION, GetLastError());
  EXPECT_EQ(1, MultiByteToWideChar(CP_ACP, 0, "a", 1, nullptr, 0));
}

}  // namespace
