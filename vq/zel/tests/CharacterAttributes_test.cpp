// Character classes through the process-wide "C" locale, independent of the global locale.
#include "vq/zel/CharacterAttributes.h"

#include <gtest/gtest.h>

#include <cstring>

#include "vq/zel/exception.h"
#include "vq/zel/tests/ScopedLocale.h"

namespace ex = vq::zel::exception;
using vq::zel::CharacterAttributes;

namespace {

TEST(CharacterAttributes, ClassesOfTheCLocale) {
  const CharacterAttributes<char> narrow;
  const CharacterAttributes<wchar_t> wide;
  struct Row {
    char c;
    bool space, digit, alpha, alnum, xdigit, punct, upper, lower, cntrl, print, graph;
  };
  // The rows pick characters that separate neighbouring classes. A space is printable but not
  // graphic, a tab is both space and control, and 'f' is a hexadecimal digit while 'Q' is a letter
  // only.
  const Row rows[] = {
      {' ', true, false, false, false, false, false, false, false, false, true, false},
      {'\t', true, false, false, false, false, false, false, false, true, false, false},
      {'7', false, true, false, true, true, false, false, false, false, true, true},
      {'f', false, false, true, true, true, false, false, true, false, true, true},
      {'Q', false, false, true, true, false, false, true, false, false, true, true},
      {'!', false, false, false, false, false, true, false, false, false, true, true},
  };
  for (const Row& r : rows) {
    for (int i = 0; i < 2; ++i) {
      // The lambda is generic so that one row drives both instantiations: the first pass uses the
      // narrow character, the second the same value widened.
      auto check = [&](const auto& a, auto c) {
        EXPECT_EQ(r.space, a.IsSpace(c)) << r.c;
        EXPECT_EQ(r.digit, a.IsDigit(c)) << r.c;
        EXPECT_EQ(r.alpha, a.IsAlpha(c)) << r.c;
        EXPECT_EQ(r.alnum, a.IsAlnum(c)) << r.c;
        EXPECT_EQ(r.xdigit, a.IsXDigit(c)) << r.c;
        EXPECT_EQ(r.punct, a.IsPunct(c)) << r.c;
        EXPECT_EQ(r.upper, a.IsUpper(c)) << r.c;
        EXPECT_EQ(r.lower, a.IsLower(c)) << r.c;
        EXPECT_EQ(r.cntrl, a.IsCntrl(c)) << r.c;
        EXPECT_EQ(r.print, a.IsPrint(c)) << r.c;
        EXPECT_EQ(r.graph, a.IsGraph(c)) << r.c;
      };
      if (i == 0) check(narrow, r.c);
      else check(wide, static_cast<wchar_t>(r.c));
    }
  }
  EXPECT_EQ(L'A', wide.ToUpper(L'a'));
  // A character without an upper-case form comes back unchanged.
  EXPECT_EQ(L'1', wide.ToUpper(L'1'));
  EXPECT_EQ('z', narrow.ToLower('Z'));
}

TEST(CharacterAttributes, OnlyAsciiLettersAreLettersWhateverTheGlobalLocale) {
  ScopedLocale utf8("C.UTF-8");
  VQ_REQUIRE_LOCALE(utf8);
  const CharacterAttributes<char> narrow;
  const CharacterAttributes<wchar_t> wide;
  // As a signed char 0xE9 is negative, so this also covers a value that could not index a class
  // table directly.
  EXPECT_FALSE(narrow.IsAlnum(static_cast<char>(0xE9)));
  EXPECT_FALSE(wide.IsAlpha(L'\xE9'));
  // U+00E9 has an upper-case form in Unicode, but the default attributes keep to the "C" locale
  // and return it as it is.
  EXPECT_EQ(L'\xE9', wide.ToUpper(L'\xE9'));
  // A named locale classifies by its own rules.
  const CharacterAttributes<wchar_t> named("C.UTF-8");
  EXPECT_TRUE(named.IsAlpha(L'\xE9'));
}

TEST(CharacterAttributes, UnknownLocaleNameThrowsInvalidArgument2) {
  try {
    CharacterAttributes<char> a("no_SUCH.locale");
    ADD_FAILURE();
  } catch (const ex::InvalidArgument2& e) {
    // The fixed prefix is 21 characters long, and the next check requires some detail text after
    // it.
    EXPECT_EQ(0, std::strncmp("Invalid argument(s): ", e.what(), 21)) << e.what();
    EXPECT_GT(std::strlen(e.what()), 21u);
    // The recorded line and file are fixed values that callers can observe, so moving the throwing
    // code must not change them.
    EXPECT_EQ(110, e.GetLine());
    EXPECT_STREQ("vq/zel/osdep/CharacterAttributes", e.GetFile());
  }
}

}  // namespace
