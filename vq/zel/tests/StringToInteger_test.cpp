/*
 * Checks text-to-integer conversion by turning each outcome, either the value or the line recorded
 * in the exception, into a string, so that one comparison covers success and failure. Convert runs
 * a text through the strict or lenient form as narrow and as wide characters, and Expect builds
 * the matching string for the table of cases. The strict form rejects text that is not entirely a
 * number, while the lenient one returns what the leading digits gave; a bad radix or an overflow
 * throws in both. Locale behaviour, string objects and round trips are tested by calling the
 * conversion directly.
 */
#include "vq/zel/StringToInteger.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <string>

#include "vq/zel/IntegerToString.h"

namespace ex = vq::zel::exception;
using vq::zel::StringToInteger;
using vq::zel::StringToIntegerLenient;

namespace {

constexpr int kOk = 0;  // expected line 0: no exception

// Runs the strict or lenient form of T over narrow and wide copies of text, checks that both agree
// and returns the value or the recorded line of the UnableToConvert thrown (as a string for the
// failure messages).
template <class T>
std::string Convert(const std::string& text, uint32_t radix, bool strict) {
  // Each char is widened by value without a code set, which is right for ASCII only; other
  // characters are tested separately with their own literals.
  const std::wstring wide(text.begin(), text.end());
  auto once = [&](auto first, auto last) -> std::string {
    try {
      T v = strict ? StringToInteger<T>(first, last, radix)
                   : StringToIntegerLenient<T>(first, last, radix);
      // std::to_string promotes the 8-bit types to int, so they appear as numbers and not as
      // characters.
      return std::to_string(v);
    } catch (const ex::UnableToConvert& e) {
      EXPECT_STREQ("vq/zel/osdep/StringToInteger", e.GetFile());
      return "line " + std::to_string(e.GetLine());
    }
  };
  const std::string narrowResult = once(text.data(), text.data() + text.size());
  const std::string wideResult = once(wide.data(), wide.data() + wide.size());
  EXPECT_EQ(narrowResult, wideResult) << "narrow and wide differ for '" << text << "'";
  return narrowResult;
}

template <class T>
std::string Expect(int64_t value, int line) {
  return line == kOk ? std::to_string(static_cast<T>(value)) : "line " + std::to_string(line);
}

// One text with its expected outcome in both forms. A value counts only when its line is kOk;
// otherwise Expect ignores it.
struct Case {
  const char* text;
  uint32_t radix;
  int64_t strictValue;
  int strictLine;
  int64_t lenientValue;
  int lenientLine;
};

}  // namespace

TEST(StringToInteger, PrefixDigitsAndStrictness) {
  const Case cases[] = {
      {"12", 10, 12, kOk, 12, kOk},
      {" 12", 10, 0, 120, 12, kOk},
      {"\t\n\v\f\r 12", 10, 0, 120, 12, kOk},
      {"12abc", 10, 0, 120, 12, kOk},
      {"12abc", 16, 0x12abc, kOk, 0x12abc, kOk},
      {"12ABC", 16, 0x12abc, kOk, 0x12abc, kOk},
      {"0x1F", 16, 31, kOk, 31, kOk},
      {"0X1f", 16, 31, kOk, 31, kOk},
      {"0x", 16, 0, 120, 0, kOk},
      {"0x1F", 10, 0, 120, 0, kOk},
      {"+7", 10, 7, kOk, 7, kOk},
      {"", 10, 0, 127, 0, kOk},
      {"-", 10, 0, 127, 0, kOk},
      {"+", 16, 0, 127, 0, kOk},
      {"   ", 10, 0, 120, 0, kOk},
      {"x", 10, 0, 120, 0, kOk},
      {"--1", 10, 0, 120, 0, kOk},
      {"1 2", 10, 0, 120, 1, kOk},
      {"zz", 36, 35 * 36 + 35, kOk, 35 * 36 + 35, kOk},
      {"101", 2, 5, kOk, 5, kOk},
      {"102", 2, 0, 120, 2, kOk},
      {"777", 8, 511, kOk, 511, kOk},
      {"12", 1, 0, 88, 0, 88},
      {"12", 0, 0, 88, 0, 88},
      {"12", 37, 0, 88, 0, 88},
      {"", 37, 0, 88, 0, 88},
  };
  for (const Case& c : cases) {
    // Names the row in failure messages, since a failed EXPECT does not stop the loop.
    SCOPED_TRACE(std::string("'") + c.text + "' radix " + std::to_string(c.radix));
    EXPECT_EQ(Expect<int32_t>(c.strictValue, c.strictLine), Convert<int32_t>(c.text, c.radix, true));
    EXPECT_EQ(Expect<int32_t>(c.lenientValue, c.lenientLine), Convert<int32_t>(c.text, c.radix, false));
  }
}

TEST(StringToInteger, EmbeddedNulEndsTheDigits) {
  // The length of 3 keeps the text from ending at the NUL, and the split literal keeps \0 and 2
  // from being read as one octal escape.
  const std::string text("1\0" "2", 3);
  EXPECT_EQ("line 120", Convert<uint32_t>(text, 10, true));
  EXPECT_EQ("1", Convert<uint32_t>(text, 10, false));
}

TEST(StringToInteger, WidthLimits) {
  // Unsigned overflow: 110 when magnitude x radix overflows, 113 when adding the digit does.
  EXPECT_EQ("255", Convert<uint8_t>("255", 10, true));
  // 25 x 10 = 250 still fits in 8 bits and adding 6 does not, hence 113. In "2550" the product 255
  // x 10 already overflows, hence 110.
  EXPECT_EQ("line 113", Convert<uint8_t>("256", 10, true));
  EXPECT_EQ("line 110", Convert<uint8_t>("2550", 10, true));
  EXPECT_EQ("line 113", Convert<uint8_t>("256", 10, false));
  EXPECT_EQ("65535", Convert<uint16_t>("FFFF", 16, true));
  EXPECT_EQ("line 110", Convert<uint16_t>("10000", 16, true));
  EXPECT_EQ("4294967295", Convert<uint32_t>("4294967295", 10, true));
  EXPECT_EQ("line 113", Convert<uint32_t>("4294967296", 10, true));
  // The magnitude is gathered in the unsigned type of the same width, so this text overflows there
  // before the signed range check at 154 is reached.
  EXPECT_EQ("line 113", Convert<int32_t>("4294967296", 10, true));
  EXPECT_EQ("18446744073709551615", Convert<uint64_t>("18446744073709551615", 10, true));
  EXPECT_EQ("line 113", Convert<uint64_t>("18446744073709551616", 10, true));
  // A one and 64 zeros is 2^64: the last doubling, of 2^63, overflows the product.
  EXPECT_EQ("line 110", Convert<uint64_t>("1" + std::string(64, '0'), 2, true));
  EXPECT_EQ("18446744073709551615", Convert<uint64_t>(std::string(64, '1'), 2, true));
  EXPECT_EQ("18446744073709551615", Convert<uint64_t>("3W5E11264SGSF", 36, true));
  EXPECT_EQ("line 113", Convert<uint64_t>("3W5E11264SGSG", 36, true));

  // Signed in radix 10: the result must fit the signed type.
  EXPECT_EQ("127", Convert<int8_t>("127", 10, true));
  EXPECT_EQ("-128", Convert<int8_t>("-128", 10, true));
  // 128 fits the unsigned 8-bit magnitude but exceeds 127, so only the final range check rejects
  // it. With a minus sign the same magnitude is allowed, and 129 is not. The lenient form does not
  // relax this limit.
  EXPECT_EQ("line 154", Convert<int8_t>("128", 10, true));
  EXPECT_EQ("line 154", Convert<int8_t>("-129", 10, true));
  EXPECT_EQ("line 154", Convert<int8_t>("-129", 10, false));
  EXPECT_EQ("-32768", Convert<int16_t>("-32768", 10, true));
  EXPECT_EQ("line 154", Convert<int16_t>("32768", 10, true));
  EXPECT_EQ("-2147483648", Convert<int32_t>("-2147483648", 10, true));
  EXPECT_EQ("line 154", Convert<int32_t>("2147483648", 10, true));
  EXPECT_EQ("-9223372036854775808", Convert<int64_t>("-9223372036854775808", 10, true));
  EXPECT_EQ("line 154", Convert<int64_t>("9223372036854775808", 10, true));
  EXPECT_EQ("line 154", Convert<int64_t>("-9223372036854775809", 10, true));
}

TEST(StringToInteger, SignsOnlyCountInRadixTen) {
  // A minus sign on an unsigned type wraps modulo 2^width, so -1 becomes the largest value.
  EXPECT_EQ("4294967295", Convert<uint32_t>("-1", 10, true));
  EXPECT_EQ("255", Convert<uint8_t>("-1", 10, true));
  EXPECT_EQ("18446744073709551615", Convert<uint64_t>("-1", 10, true));
  EXPECT_EQ("0", Convert<int32_t>("-0", 10, true));
  EXPECT_EQ("0", Convert<uint32_t>("-0", 10, true));
  // Outside radix 10 the minus is accepted but has no effect. The digits give a bit pattern
  // instead, so FFFFFFFF becomes -1 in a 32-bit signed type and no range error is raised.
  EXPECT_EQ("16", Convert<int32_t>("-10", 16, true));
  EXPECT_EQ("-1", Convert<int32_t>("FFFFFFFF", 16, true));
  EXPECT_EQ("-1", Convert<int16_t>("FFFF", 16, true));
  EXPECT_EQ("-128", Convert<int8_t>("10000000", 2, true));
  EXPECT_EQ("-12", Convert<int32_t>("  -12xyz", 10, false));
}

TEST(StringToInteger, PlatformIntegerTypesFollowTheirWidth) {
  EXPECT_EQ(std::to_string(static_cast<unsigned long>(-1)), Convert<unsigned long>("-1", 10, true));
  // The limit follows the size of long, which is 4 or 8 bytes depending on the platform.
  EXPECT_EQ(std::to_string(static_cast<long>(sizeof(long) == 8 ? INT64_MIN : INT32_MIN)),
            Convert<long>(std::to_string(sizeof(long) == 8 ? INT64_MIN : INT32_MIN), 10, true));
  EXPECT_EQ("-1", Convert<long long>("FFFFFFFFFFFFFFFF", 16, true));
  EXPECT_EQ("65535", Convert<unsigned short>("65535", 10, true));
}

TEST(StringToInteger, ClassifiesByTheCLocaleWhateverTheUserLocale) {
  // Characters outside ASCII are never digits or spaces, also under a locale that has more of both.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  const bool haveUtf8 = std::setlocale(LC_ALL, "C.UTF-8") != nullptr;
  const std::wstring fullwidthSeven = L"\xFF17";
  const std::wstring emSpaceOne = L"\x2003" L"1";
  const std::wstring dotlessI = L"\x0131";  // upper-cases to I (18) in Unicode locales
  EXPECT_THROW(StringToInteger<int>(fullwidthSeven.data(), fullwidthSeven.data() + 1, 10),
               ex::UnableToConvert);
  EXPECT_EQ(0, StringToIntegerLenient<int>(emSpaceOne.data(), emSpaceOne.data() + 2, 10));
  EXPECT_EQ(0, StringToIntegerLenient<int>(dotlessI.data(), dotlessI.data() + 1, 36));
  // Where char is signed this byte is a negative value, which must not be taken for a digit even
  // in radix 36.
  const char latin1[] = "\xE9";
  EXPECT_EQ(0, StringToIntegerLenient<int>(latin1, latin1 + 1, 36));
  std::setlocale(LC_ALL, saved.c_str());
  // Comes last so that the checks have run and the locale is restored before the test reports
  // itself as skipped.
  if (!haveUtf8) GTEST_SKIP() << "no C.UTF-8 locale here; checked under the C locale only";
}

TEST(StringToInteger, StringFormsReadTheWholeString) {
  const vq::zel::NarrowString narrow("0x1F", 4);
  const vq::zel::WideString wide(L" -42z");
  EXPECT_EQ(31, StringToInteger<int>(narrow, 16));
  EXPECT_EQ(31u, StringToIntegerLenient<unsigned>(narrow, 16));
  EXPECT_EQ(-42, StringToIntegerLenient<int64_t>(wide, 10));
  // Both the leading space and the trailing 'z' are unacceptable to the strict form, while the
  // lenient one skips the space and stops at the 'z'.
  EXPECT_THROW(StringToInteger<int64_t>(wide, 10), ex::UnableToConvert);
  // The length decides, not the first NUL.
  const vq::zel::NarrowString withNul("7\0" "8", 3);
  EXPECT_THROW(StringToInteger<uint8_t>(withNul, 10), ex::UnableToConvert);
  EXPECT_EQ(7, StringToIntegerLenient<uint8_t>(withNul, 10));
}

namespace {

// Writes 200 values in each of the 35 radixes and reads them back as wide and narrow text. As a
// minus sign has no effect outside radix 10, negative values survive there only if they are
// written as their unsigned bit pattern.
template <class T>
void ExpectRoundTrip(uint64_t seed) {
  for (uint32_t radix = 2; radix <= 36; ++radix) {
    uint64_t x = seed;
    for (int i = 0; i < 200; ++i) {
      // The multiply-and-add wraps modulo 2^64, so a given seed produces the same sequence on
      // every run and a failure can be repeated.
      x = x * 6364136223846793005ull + 1442695040888963407ull;
      // Shifting by 0 to 63 bits varies the magnitude: at i = 60 only four bits remain, so the
      // value is at most 15. Without it, small numbers would hardly occur in the wide types.
      const T value = static_cast<T>(x >> (i % 64));
      const vq::zel::WideString text = vq::zel::IntegerToString(value, radix);
      // ASSERT leaves the helper at the first mismatch, which avoids thousands of repeated
      // messages; the caller goes on with the next type.
      ASSERT_EQ(value, StringToInteger<T>(text, radix)) << "radix " << radix;
      const vq::zel::NarrowString narrow(text);
      ASSERT_EQ(value, StringToInteger<T>(narrow, radix)) << "radix " << radix;
    }
  }
}

}  // namespace

TEST(StringToInteger, ReadsBackWhatIntegerToStringWrites) {
  ExpectRoundTrip<uint8_t>(1);
  ExpectRoundTrip<int8_t>(2);
  ExpectRoundTrip<uint16_t>(3);
  ExpectRoundTrip<int16_t>(4);
  ExpectRoundTrip<uint32_t>(5);
  ExpectRoundTrip<int32_t>(6);
  ExpectRoundTrip<uint64_t>(7);
  ExpectRoundTrip<int64_t>(8);
  // long is a distinct type even where its width equals that of int32_t or int64_t, so it gets its
  // own run.
  ExpectRoundTrip<long>(9);
  ExpectRoundTrip<unsigned long>(10);
}
