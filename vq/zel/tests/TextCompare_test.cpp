// Comparison primitives: exact, case-insensitive, ranges with NULs, UTF-8 by code point.
#include "vq/zel/TextCompare.h"

#include <gtest/gtest.h>

#include "vq/zel/exception.h"

using namespace vq::zel;

namespace {

// Utf8Char is a type apart from char, so the literals need a cast; the pointer still addresses the
// literal's own NUL-terminated bytes.
const Utf8Char* U8(const char* s) { return reinterpret_cast<const Utf8Char*>(s); }

TEST(TextCompare, ResultsTable) {
  // There is no terminator at the end, so these arrays may only be passed as first/last ranges.
  const char ab0c[] = {'a', 'b', 0, 'c'};
  const wchar_t wab0c[] = {L'a', L'b', 0, L'c'};
  const char high[] = "a\x80";
  const char low[] = "a\x7F";
  struct Row {
    int actual, expected;
    int line;
  };
  // A mismatch in the no-case form gives the difference of the upper-cased characters, with the
  // end of a string counting as 0: "ab" against "ABC" gives 0 - 'C'. When one range is a prefix of
  // the other, the result is the length difference in code units, so "a" against "a" plus a
  // three-byte character gives 1 - 4 = -3.
  const Row rows[] = {
      {CompareNarrowNoCase("abc", "ABD"), 'C' - 'D', __LINE__},
      {CompareNarrowNoCase("abc", "ABC"), 0, __LINE__},
      {CompareNarrowNoCase("ab", "ABC"), -'C', __LINE__},
      {CompareNarrowNoCase(nullptr, ""), 0, __LINE__},
      {CompareNarrow(high, high + 2, low, low + 2), 1, __LINE__},  // bytes are unsigned
      {CompareNarrow(ab0c, ab0c + 4, ab0c, ab0c + 2), 2, __LINE__},
      {CompareNarrow(nullptr, "a") < 0, true, __LINE__},
      {CompareWide(wab0c, wab0c + 2, wab0c, wab0c + 4), -2, __LINE__},
      {CompareWide(L"b", L"a") > 0, true, __LINE__},
      {CompareWideNoCase(L"abc", L"ABC"), 0, __LINE__},
      {CompareWideNoCase(L"abc", L"ABD") < 0, true, __LINE__},
      {CompareWideNoCase(L"ab", L"ABC") < 0, true, __LINE__},
      {CompareWideNoCase(wab0c, wab0c + 4, L"AB", L"AB" + 2), 2, __LINE__},
      {CompareUtf8(U8("\xC3\xA9"), U8("\xC3\xA9")), 0, __LINE__},
      {CompareUtf8(U8("\xEF\xBF\xBF"), U8("\xF0\x90\x80\x80")) < 0, true, __LINE__},
      {CompareUtf8(U8("a"), U8("a\xE2\x82\xAC")), -3, __LINE__},
      {CompareUtf8NoCase(U8("MiXeD"), U8("mixed")), 0, __LINE__},
      {CompareUtf8NoCase(U8("abc"), U8("ABD")) < 0, true, __LINE__},
      {CompareUtf8(nullptr, U8("")), 0, __LINE__},
  };
  // The printed line is the row's own, since this loop is shared.
  for (const Row& row : rows) EXPECT_EQ(row.expected, row.actual) << "row at line " << row.line;
}

TEST(TextCompare, InvalidUtf8Throws) {
  EXPECT_THROW(CompareUtf8(U8("\xFF"), U8("a")), exception::InvalidSequence);
  // Here the bad sequence is in the second operand and is cut short.
  EXPECT_THROW(CompareUtf8NoCase(U8("a"), U8("\xE2\x82")), exception::InvalidSequence);
}

}  // namespace
