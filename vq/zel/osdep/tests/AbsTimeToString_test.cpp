/*
 * Formats fixed UTC times through AbsTimeToString and compares the text, and checks the std::tm
 * breakdown of ToUtcTm and ToLocalTm that the same times go through. Utc builds the input from
 * calendar fields and W turns the result into a std::wstring that the test macros can compare and
 * print. The fifth argument of AbsTimeToString chooses the zone, 0 for UTC and 1 for local time,
 * so the local case sets TZ through ScopedTimeZone for its own duration. The failure cases also
 * pin the file and line that the exceptions report.
 */
#include "vq/zel/osdep/AbsTimeToString.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "vq/zel/exception.h"

using vq::zel::WideString;
using vq::zel::osdep::AbsTime;
using vq::zel::osdep::AbsTimeToString;

namespace {

std::wstring W(const WideString& s) { return std::wstring(s.Data(), s.Length()); }

// The AbsTime of a UTC calendar time plus a fraction of a second.
AbsTime Utc(int year, int month, int day, int hour, int minute, int second, double fraction = 0) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // timegm reads the fields as UTC whatever TZ says; mktime would shift the expected texts by the
  // host's zone.
  const int64_t unix = static_cast<int64_t>(timegm(&tm));
  // AbsTime counts from 1904, so the 1970-based count is moved by the epoch offset. The fraction
  // is added last and therefore counts forward from the given second, before 1970 too.
  return AbsTime(unix, 0) + AbsTime::UnixEpochOffset() + AbsTime::FromDouble(fraction);
}

// Sets TZ for a test and restores it.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    // Copied into a string, because the setenv below may invalidate the pointer that getenv
    // returned.
    if (had_) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  // Runs also when a test leaves early, so a changed zone does not leak into later tests. A TZ
  // that was unset is removed again instead of being set to empty text, and tzset makes the C
  // library take up the change.
  ~ScopedTimeZone() {
    if (had_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool had_;
  std::string old_;
};

const wchar_t* const kDate = L"%Y-%m-%d";
const wchar_t* const kTime = L"%H:%M:%S";

}  // namespace

TEST(AbsTimeToString, FormatsTable) {
  const AbsTime t = Utc(2024, 3, 5, 12, 0, 59, 0.1234);
  struct Case {
    const wchar_t* date;
    const wchar_t* time;
    uint32_t digits;
    bool timeFirst;
    // Follows the time after a space. Null and empty text both add nothing, not even the space.
    const wchar_t* suffix;
    // 1 prints '.', 2 prints ',', and 0 leaves the choice to the locale.
    int32_t mark;
    const wchar_t* expected;
  } cases[] = {
      {kDate, kTime, 0, false, nullptr, 0, L"2024-03-05 12:00:59"},
      {kDate, kTime, 3, false, nullptr, 1, L"2024-03-05 12:00:59.123"},
      {kDate, kTime, 1, true, nullptr, 2, L"12:00:59,1 2024-03-05"},
      {kDate, kTime, 6, false, L"UTC", 1, L"2024-03-05 12:00:59.123400 UTC"},
      {kDate, kTime, 2, false, L"", 0, L"2024-03-05 12:00:59.12"},  // C locale: "."
      {L"", kTime, 2, false, nullptr, 1, L"12:00:59.12"},
      {kDate, L"", 3, false, L"UTC", 1, L"2024-03-05"},  // no time format: no suffix, no fraction
      {L"", L"", 3, false, nullptr, 1, L""},
      // Every seconds conversion gets the fraction, "%#S" too; "%%S" is no conversion.
      {L"", L"%S|%#S|%%S|%M", 2, false, nullptr, 1, L"59.12|59.12|%S|00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(W(AbsTimeToString(t, c.date, c.time, c.digits, 0, c.timeFirst, c.suffix, c.mark)),
              c.expected)
        << c.digits << " " << c.time;
  }
}

TEST(AbsTimeToString, RoundingCarriesIntoTheSeconds) {
  // With three decimals .9996 rounds to 1.000, which carries through 23:59:59 to midnight; with
  // four it is printed as it is.
  const AbsTime t = Utc(2024, 12, 31, 23, 59, 59, 0.9996);
  EXPECT_EQ(W(AbsTimeToString(t, L"", kTime, 3, 0, false, nullptr, 1)), L"00:00:00.000");
  EXPECT_EQ(W(AbsTimeToString(t, kDate, kTime, 4, 0, false, nullptr, 1)),
            L"2024-12-31 23:59:59.9996");
  // Without decimals the seconds are rounded to nearest.
  EXPECT_EQ(W(AbsTimeToString(t, kDate, kTime, 0, 0)), L"2025-01-01 00:00:00");
  EXPECT_EQ(W(AbsTimeToString(Utc(2024, 3, 5, 12, 0, 59, 0.4), L"", kTime, 0, 0)), L"12:00:59");
  // A fraction one double epsilon short of a second prints as the next whole second.
  const AbsTime almost(Utc(2024, 3, 5, 12, 0, 59).GetSeconds(), UINT64_MAX);
  EXPECT_EQ(W(AbsTimeToString(almost, L"", kTime, 6, 0, false, nullptr, 1)), L"12:01:00.000000");
}

TEST(AbsTimeToString, TimesPast2038AndBefore1970) {
  EXPECT_EQ(W(AbsTimeToString(Utc(2100, 1, 1, 0, 0, 0), kDate, kTime, 0, 0)),
            L"2100-01-01 00:00:00");
  // One second past the largest 32-bit time, 03:14:07.
  EXPECT_EQ(W(AbsTimeToString(Utc(2038, 1, 19, 3, 14, 8, 0.5), kDate, kTime, 1, 0, false,
                              nullptr, 1)),
            L"2038-01-19 03:14:08.5");
  EXPECT_EQ(W(AbsTimeToString(Utc(9999, 12, 31, 23, 59, 59), kDate, kTime, 0, 0)),
            L"9999-12-31 23:59:59");
  EXPECT_EQ(W(AbsTimeToString(Utc(1850, 6, 1, 8, 30, 0), kDate, kTime, 0, 0)),
            L"1850-06-01 08:30:00");
  // Before 1970 the printed fraction counts from the earlier whole second, like after it.
  EXPECT_EQ(W(AbsTimeToString(Utc(1969, 12, 31, 23, 59, 58, 0.5), L"", kTime, 1, 0, false,
                              nullptr, 1)),
            L"23:59:58.5");
  EXPECT_EQ(W(AbsTimeToString(AbsTime(), kDate, kTime, 0, 0)), L"1904-01-01 00:00:00");
}

TEST(AbsTimeToString, LocalTimeFollowsTheTimeZone) {
  // In a TZ string the offset is what is added to local time to get UTC, so east is negative.
  // 22:30 UTC becomes 00:30 on the next day.
  ScopedTimeZone zone("VQT-2");  // two hours east of UTC, no daylight saving
  const AbsTime t = Utc(2031, 7, 14, 22, 30, 0);
  EXPECT_EQ(W(AbsTimeToString(t, kDate, kTime, 0, 1)), L"2031-07-15 00:30:00");
  EXPECT_EQ(W(AbsTimeToString(t, kDate, kTime, 0, 0)), L"2031-07-14 22:30:00");
  EXPECT_EQ(t.ToLocalTm(false).tm_hour, 0);
  const std::tm utc = t.ToUtcTm(false);
  EXPECT_EQ(utc.tm_hour, 22);
  // A negative tm_isdst is the C convention for "not known".
  EXPECT_EQ(utc.tm_isdst, -1);
}

TEST(AbsTimeToString, DefaultFormatsAreTheLocaleDateAndTime) {
  const AbsTime t = Utc(2024, 3, 5, 12, 0, 59);
  const WideString text = AbsTimeToString(t, nullptr, nullptr, 0, 0);
  // The locale was taken from the environment by the call; strftime in it is the reference.
  const std::tm tm = t.ToUtcTm(true);
  char expected[128];
  std::strftime(expected, sizeof expected, "%x %X", &tm);
  EXPECT_EQ(W(text), W(WideString(expected)));
}

TEST(AbsTimeToString, MinimumIsEmptyAndTooManyDigitsFail) {
  EXPECT_TRUE(AbsTimeToString(AbsTime::Minimum(), kDate, kTime, 3, 0).IsEmpty());
  try {
    // The digit count is checked even for Minimum, which would otherwise return empty text. Six
    // digits are accepted in the table above, seven are not.
    AbsTimeToString(AbsTime::Minimum(), kDate, kTime, 7, 0);
    FAIL() << "7 digits accepted";
  } catch (const vq::zel::exception::InvalidArgument& e) {
    // Literal values: a change to the position this exception reports has to be matched here.
    EXPECT_EQ(e.GetLine(), 474);
    EXPECT_STREQ(e.GetFile(), "vq/zel/osdep/AbsTimeToString");
  }
}

TEST(AbsTimeToString, TimesTheLibraryCannotBreakDownThrowOutOfRange) {
  struct Case {
    bool local;
    int32_t line;
  } cases[] = {{true, 71}, {false, 90}};
  for (const Case& c : cases) {
    // Both lie more than 10^11 years from the epoch, too far for the int that holds tm_year.
    // Minimum would not do here, as AbsTimeToString returns empty text for it instead of throwing.
    for (const AbsTime& t : {AbsTime::Maximum(), AbsTime(INT64_MIN / 2, 0)}) {
      try {
        if (c.local) {
          t.ToLocalTm(true);
        } else {
          t.ToUtcTm(true);
        }
        ADD_FAILURE() << "no exception";
      } catch (const vq::zel::exception::OutOfRange& e) {
        EXPECT_EQ(e.GetLine(), c.line);
        EXPECT_STREQ(e.GetFile(), "vq/zel/osdep/AbsTimeToString");
      }
      EXPECT_THROW(AbsTimeToString(t, kDate, kTime, 0, c.local ? 1 : 0),
                   vq::zel::exception::OutOfRange);
    }
  }
}

TEST(AbsTimeToString, LongResultsAreNotCut) {
  std::wstring format;
  for (int i = 0; i < 100; ++i) format += L"%Y-%m-%d ";
  const WideString text = AbsTimeToString(Utc(2024, 3, 5, 0, 0, 0), format.c_str(), L"", 0, 0);
  // Each round gives ten characters of date and one space, 100 x 11 in all. The empty time format
  // adds nothing.
  EXPECT_EQ(text.Length(), 1100u);
}
