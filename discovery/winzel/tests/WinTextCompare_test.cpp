// Case-insensitive comparisons of the Windows build's strings, through the system comparison
// (the stand-in folds case by code unit; the ANSI code page is 1252).
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "WinTestSupport.h"
#include "winapi_sim_kernel.h"

namespace {

using vq::zel::win::NarrowString;
using vq::zel::win::WideString;

int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

TEST(WinTextCompare, NoCase_RangesWithEmbeddedNuls) {
  struct Case {
    std::u16string a, b;
    int expected;  // the exact result: -1/+1 from the system, differences from NULs and lengths
  };
  const Case cases[] = {
      {u"abc", u"ABC", 0},
      {u"a", u"ab", -1},
      {u"b", u"A", 1},
      {u"", u"", 0},
      {u"", u"x", -1},
      {std::u16string(u"x\0b", 3), std::u16string(u"X\0a", 3), 1},   // decided after the NUL
      {std::u16string(u"x\0a", 3), std::u16string(u"X\0B", 3), -1},
      {std::u16string(u"ab\0", 3), std::u16string(u"AB\0", 3), 0},
      {std::u16string(u"a\0", 2), std::u16string(u"aq", 2), -u'q'},   // NUL against a character
      {std::u16string(u"a\0", 2), std::u16string(u"a\0zz", 4), -2},   // lengths after the NULs
      {std::u16string(u"\0\0x", 3), std::u16string(u"\0\0X", 3), 0},
  };
  for (const Case& c : cases) {
    const WideString a(c.a.data(), static_cast<uint32_t>(c.a.size()));
    const WideString b(c.b.data(), static_cast<uint32_t>(c.b.size()));
    EXPECT_EQ(c.expected, a.CompareNoCase(b));
    EXPECT_EQ(-c.expected, b.CompareNoCase(a));
    EXPECT_EQ(c.expected == 0, a.EqualsNoCase(b));
    EXPECT_EQ(c.expected < 0, a.LessNoCase(b));
  }
  // Narrow text takes the same path in the ANSI code page.
  const NarrowString n1(std::string("\xC4x\0b", 4).data(), 4);
  const NarrowString n2(std::string("\xE4X\0a", 4).data(), 4);
  EXPECT_EQ(1, n1.CompareNoCase(n2));
  EXPECT_TRUE(NarrowString("abc").EqualsNoCase("ABC"));
  EXPECT_GT(NarrowString("abc").CompareNoCase(static_cast<const char*>(nullptr)), 0);
  EXPECT_TRUE(NarrowString("").EqualsNoCase(static_cast<const char*>(nullptr)));
}

TEST(WinTextCompare, NoCase_FailingSystemComparisonCountsAsEqual) {
  winapi_sim::FailCalls(winapi_sim::Call::kCompareString, 1, ERROR_INVALID_PARAMETER);
  EXPECT_EQ(0, WideString(u"abc").CompareNoCase(WideString(u"xyz")));
  EXPECT_EQ(-1, Sign(WideString(u"abc").CompareNoCase(WideString(u"xyz"))));
  winapi_sim::ResetKernel();
}

TEST(WinTextCompare, LessNoCase_OrdersAMapWithOneKeyPerSpelling) {
  struct NoCase {
    bool operator()(const WideString& a, const WideString& b) const { return a.LessNoCase(b); }
  };
  std::map<WideString, int, NoCase> map;
  map[WideString(u"Hostname")] = 1;
  map[WideString(u"HOSTNAME")] = 2;
  map[WideString(u"mac")] = 3;
  EXPECT_EQ(2u, map.size());
  EXPECT_EQ(2, map[WideString(u"hostname")]);
  EXPECT_EQ(u"Hostname", winzel_test::U16(map.begin()->first));
}

}  // namespace
