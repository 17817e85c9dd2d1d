// Integers to and from UTF-16 text in the Windows build.
#include <gtest/gtest.h>

#include <string>

#include "WinTestSupport.h"
#include "discovery/winzel/IntegerText.h"

namespace {

using vq::zel::win::IntegerToString;
using vq::zel::win::WideString;
using winzel_test::ThrownAt;
using winzel_test::U16;
namespace ex = vq::zel::exception;

// Checks conversion between integers and UTF-16 text in radixes 2 to 36, in both directions.
// Writing replaces the target string's content and leaves it alone on failure. Parsing is run
// twice per case, leniently and strictly, with the result or the throw site folded into one string
// so that a table can hold either outcome.
TEST(WinIntegerText, IntegerToString_WritesDigitsOverTheText) {
  WideString text(u"old text");
  struct Case {
    uint32_t value;
    bool sixteen;
    uint32_t radix;
    std::u16string digits;
  };
  // 1295 is 35 * 36 + 35, giving "ZZ", and 59048 is 3^10 - 1, giving ten twos.
  const Case cases[] = {
      {65535, true, 2, u"1111111111111111"},
      {0, false, 10, u"0"},
      {0xFFFFFFFFu, false, 2, std::u16string(32, u'1')},
      {0xFFFFFFFFu, false, 10, u"4294967295"},
      {static_cast<uint32_t>(-50003), false, 16, u"FFFF3CAD"},  // a status prints unsigned
      {35, true, 36, u"Z"},
      {1295, false, 36, u"ZZ"},
      {59048, true, 3, u"2222222222"},
  };
  for (const Case& c : cases) {
    if (c.sixteen) {
      IntegerToString(static_cast<uint16_t>(c.value), c.radix, text);
    } else {
      IntegerToString(c.value, c.radix, text);
    }
    EXPECT_EQ(c.digits, U16(text));
  }
  // These lie just outside the accepted range, except that 0 is rejected at a different place from
  // 1 and 37.
  for (uint32_t radix : {0u, 1u, 37u}) {
    SCOPED_TRACE(radix);
    const char* site = radix == 0 ? "osdep/IntegerToString:53" : "osdep/IntegerToString:33";
    EXPECT_EQ(site, ThrownAt<ex::UnableToConvert>([&] { IntegerToString(7u, radix, text); }));
    EXPECT_EQ(site, ThrownAt<ex::UnableToConvert>(
                        [&] { IntegerToString(static_cast<uint16_t>(7), radix, text); }));
  }
  // Relies on the 59048 case being last in the table, since its digits are what the string still
  // holds.
  EXPECT_EQ(u"2222222222", U16(text));  // unchanged by the failures
}

std::string Parse(const std::u16string& text, uint32_t radix, bool strict) {
  const WideString w(text.data(), static_cast<uint32_t>(text.size()));
  std::string result;
  // When the conversion throws, the assignment to result never happens and the site is returned
  // instead.
  const std::string site = ThrownAt<ex::UnableToConvert>([&] {
    result = std::to_string(strict ? vq::zel::win::StringToInteger<int32_t>(w, radix)
                                   : vq::zel::win::StringToIntegerLenient<int32_t>(w, radix));
  });
  return site == "no throw" ? result : site;
}

TEST(WinIntegerText, StringToInteger_LenientAndStrict) {
  struct Case {
    std::u16string text;
    uint32_t radix;
    std::string lenient, strict;
  };
  // The overflow cases hit different limits. 42949672950 is 4294967295 * 10, too large for 32 bits
  // at the multiplication; 4294967296 is 4294967290 + 6, too large only at the addition;
  // 2147483648 fits 32 unsigned bits but not int32_t.
  const Case cases[] = {
      {u"  42", 10, "42", "osdep/StringToInteger:120"},
      {u"-17", 10, "-17", "-17"},
      {u"+8x", 10, "8", "osdep/StringToInteger:120"},
      {u"0x1F", 16, "31", "31"},
      {u"1f", 16, "31", "31"},
      {u"", 10, "0", "osdep/StringToInteger:127"},
      {u"abc", 10, "0", "osdep/StringToInteger:120"},
      {u"\u3000 7", 10, "0", "osdep/StringToInteger:120"},  // white space of the "C" locale only
      {u"\u0661", 10, "0", "osdep/StringToInteger:120"},    // only ASCII digits count
      {u"42949672950", 10, "osdep/StringToInteger:110", "osdep/StringToInteger:110"},
      {u"4294967296", 10, "osdep/StringToInteger:113", "osdep/StringToInteger:113"},
      {u"2147483648", 10, "osdep/StringToInteger:154", "osdep/StringToInteger:154"},
      {u"-2147483648", 10, "-2147483648", "-2147483648"},
      {u"1", 1, "osdep/StringToInteger:88", "osdep/StringToInteger:88"},
      {u"1", 37, "osdep/StringToInteger:88", "osdep/StringToInteger:88"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    EXPECT_EQ(c.lenient, Parse(c.text, c.radix, false));
    EXPECT_EQ(c.strict, Parse(c.text, c.radix, true));
  }
  EXPECT_EQ(65535, vq::zel::win::StringToInteger<uint16_t>(WideString(u"FFFF"), 16));
  EXPECT_EQ(-12, vq::zel::win::StringToSignedDecimal(WideString(u" -12.5")));
  // Unlike the int32_t parse above, which refuses 2147483648, this function lets an unsigned
  // 32-bit value through and reads its bits as signed, so 4294967295 becomes -1.
  EXPECT_EQ(-1, vq::zel::win::StringToSignedDecimal(WideString(u"4294967295")));
  EXPECT_EQ(0, vq::zel::win::StringToSignedDecimal(WideString(u"v2")));
}

}  // namespace
