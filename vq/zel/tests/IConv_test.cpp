// iconv conversions: replacement of unconvertible units, sizes, code-set names.
#include "vq/zel/IConv.h"

#include <gtest/gtest.h>

#include <cstring>

#include "vq/zel/exception.h"

namespace ex = vq::zel::exception;
using namespace vq::zel;

namespace {

TEST(IConv, UnconvertibleUnitsBecomeQuestionMarksAndTheRestSurvives) {
  const char narrow[] = "a\xE9" "b\xFF";
  wchar_t* last = nullptr;
  auto wide = IConvNarrowToWide(narrow, narrow + 4, "", &last);  // the "C" locale: US-ASCII
  EXPECT_STREQ(L"a?b?", wide.get());
  EXPECT_EQ(wide.get() + 4, last);

  const wchar_t text[] = L"x\x20AC" L"y";
  char* end = nullptr;
  auto ascii = IConvWideToNarrow(text, "US-ASCII", &end);
  EXPECT_STREQ("x?y", ascii.get());
  EXPECT_EQ(ascii.get() + 3, end);

  // Invalid UTF-8 input: each bad byte becomes one '?'.
  const char utf8[] = "\xE2\x82" "ok";
  EXPECT_STREQ(L"??ok", IConvNarrowToWide(utf8, utf8 + 4, "UTF-8").get());
}

TEST(IConv, NamedCodeSetsConvertBothWays) {
  const wchar_t euro[] = L"\x20AC";
  auto utf8 = IConvWideToNarrow(euro, euro + 1, "UTF-8");
  EXPECT_STREQ("\xE2\x82\xAC", utf8.get());
  auto latin1 = IConvNarrowToWide("caf\xE9", 4u, "ISO-8859-1");
  EXPECT_STREQ(L"caf\xE9", latin1.get());
}

TEST(IConv, UnknownCodeSetThrowsInvalidLocale) {
  const wchar_t text[] = L"x";
  try {
    IConvWideToNarrow(text, text + 1, "no-such-code-set");
    ADD_FAILURE();
  } catch (const ex::InvalidLocale& e) {
    EXPECT_EQ(60, e.GetLine());
    EXPECT_STREQ("vq/zel/osdep/IConv", e.GetFile());
  }
  EXPECT_THROW(IConvNarrowToWide("x", 1u, "no-such-code-set"), ex::InvalidLocale);
}

TEST(IConv, SizesAndBufferForms) {
  const char narrow[] = "abc";
  const wchar_t wide[] = L"abc";
  EXPECT_EQ(3u, NarrowToWideLength(narrow, narrow + 3, "UTF-8"));
  EXPECT_EQ(12u, WideToNarrowLength(wide, wide + 3, ""));
  EXPECT_EQ(0u, WideToNarrowLength(nullptr, nullptr, ""));

  // A buffer that is too small: conversion stops, the end reports what was produced.
  char out[2];
  char* outEnd = out + 2;
  EXPECT_EQ(2u, IConvWideToNarrowBuffer(wide, wide + 3, "", out, outEnd));
  EXPECT_EQ(out + 2, outEnd);
  wchar_t wout[8];
  wchar_t* woutEnd = wout + 8;
  EXPECT_EQ(3u, IConvNarrowToWideBuffer(narrow, narrow + 3, "", wout, woutEnd));
  EXPECT_EQ(wout + 3, woutEnd);

  // The C-string form ends at the first NUL or at the length, whichever comes first.
  EXPECT_STREQ(L"ab", IConvNarrowToWide("abcdef", 2u, "").get());
  EXPECT_STREQ(L"abc", IConvNarrowToWide("abc\0def", 7u, "").get());
  EXPECT_STREQ(L"", IConvNarrowToWide(static_cast<const char*>(nullptr), 5u, "").get());
  EXPECT_STREQ("", IConvWideToNarrow(static_cast<const wchar_t*>(nullptr), "").get());
}

}  // namespace
