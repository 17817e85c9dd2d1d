// Time values of the Windows build: unit conversions of the shared 64.64 arithmetic and the
// FILETIME clock (the stand-in's system time is set by the tests).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>

#include "discovery/winzel/FileTimeClock.h"
#include "winapi_sim_kernel.h"

namespace {

using vq::zel::osdep::win::AbsTime;

constexpr int32_t kNearest = AbsTime::kRoundNearest, kZero = AbsTime::kRoundTowardZero,
                  kUp = AbsTime::kRoundUp, kDown = AbsTime::kRoundDown;

class WinAbsTime : public ::testing::Test {
 protected:
  void TearDown() override { winapi_sim::ResetKernel(); }
};

TEST_F(WinAbsTime, ToUnits_UnitCodesTimesRoundingModes) {
  struct Case {
    AbsTime value;
    int32_t unit;
    int32_t mode;
    int64_t count;
    int32_t status;
  };
  const AbsTime ninety = AbsTime::FromSeconds(90), minusNinety = AbsTime::FromSeconds(-90);
  const AbsTime fifth = AbsTime::FromDouble(0.2);  // a little above 0.2 s in binary
  const Case cases[] = {
      {ninety, AbsTime::kUnitMinute, kNearest, 2, 0},  // 1.5 rounds to even
      {ninety, AbsTime::kUnitMinute, kZero, 1, 0},
      {ninety, AbsTime::kUnitMinute, kUp, 2, 0},
      {ninety, AbsTime::kUnitMinute, kDown, 1, 0},
      {minusNinety, AbsTime::kUnitMinute, kNearest, -2, 0},
      {minusNinety, AbsTime::kUnitMinute, kZero, -1, 0},
      {minusNinety, AbsTime::kUnitMinute, kUp, -1, 0},
      {minusNinety, AbsTime::kUnitMinute, kDown, -2, 0},
      {fifth, AbsTime::kUnitMicrosecond, kNearest, 200000, 0},
      {fifth, AbsTime::kUnitMicrosecond, kZero, 200000, 0},
      {fifth, AbsTime::kUnitMicrosecond, kUp, 200001, 0},
      {fifth, AbsTime::kUnitMicrosecond, kDown, 200000, 0},
      {AbsTime::FromSeconds(-3), AbsTime::kUnit100Nanoseconds, kNearest, -30000000, 0},
      {AbsTime::FromSeconds(2), AbsTime::kUnitPicosecond, kNearest, 2000000000000, 0},
      {AbsTime::FromSeconds(9), AbsTime::kUnitAttosecond, kNearest, 9000000000000000000, 0},
      {AbsTime::FromSeconds(3 * 86400 + 1), AbsTime::kUnitDay, kUp, 4, 0},
      {AbsTime::FromSeconds(5400), AbsTime::kUnitHour, kNearest, 2, 0},
      {AbsTime::FromDouble(90.75), AbsTime::kUnitAttosecond + 1, kNearest, 91, -50003},
      {AbsTime::FromDouble(90.75), AbsTime::kUnitSecond - 1, kZero, 90, -50003},
      {AbsTime::FromDouble(90.75), AbsTime::kUnitSecond, 7, 90, -50003},  // unknown mode
      {AbsTime::FromDouble(90.75), AbsTime::kUnitSecond, 0, 90, -50003},
  };
  for (const Case& c : cases) {
    int32_t status = 0;
    EXPECT_EQ(c.count, c.value.ToUnits(c.unit, c.mode, &status)) << c.unit << " mode " << c.mode;
    EXPECT_EQ(c.status, status) << c.unit << " mode " << c.mode;
  }
  EXPECT_EQ(200000, fifth.ToMicroseconds());
  int32_t status = -7;  // a status that is already negative stays
  AbsTime::FromSeconds(10).ToUnits(AbsTime::kUnitAttosecond, 9, &status);
  EXPECT_EQ(-7, status);
}

TEST_F(WinAbsTime, ToUnits_ReportsEveryScaledValueOutsideTheRange) {
  // 37 s in attoseconds wraps twice and keeps its sign; the current time in attoseconds wraps some
  // even number of times about half the time. Both are out of range, whatever the sign.
  winapi_sim::SetSystemTime(132800000000000000ull);  // 2021-10-31
  const AbsTime cases[] = {AbsTime::FromSeconds(10), AbsTime::FromSeconds(37),
                           AbsTime::FromSeconds(-37), AbsTime::CurrentTime(),
                           AbsTime::Maximum(), AbsTime::Minimum()};
  for (const AbsTime& t : cases) {
    int32_t status = 0;
    t.ToUnits(AbsTime::kUnitAttosecond, kNearest, &status);
    EXPECT_EQ(AbsTime::kStatusOutOfRange, status) << t.GetSeconds();
  }
  // At the limit the count is exact and nothing is reported; one step above it is reported.
  const AbsTime largest(9, 4120486797083267187ull);  // the largest value below 2^63 attoseconds
  int32_t status = 0;
  EXPECT_EQ(INT64_MAX, largest.ToUnits(AbsTime::kUnitAttosecond, kZero, &status));
  EXPECT_EQ(0, status);
  AbsTime(9, 4120486797083267188ull).ToUnits(AbsTime::kUnitAttosecond, kZero, &status);
  EXPECT_EQ(AbsTime::kStatusOutOfRange, status);
  status = 0;
  const int64_t seconds = 86400LL * 365 * 3000;
  EXPECT_EQ(seconds * 1000000,
            AbsTime(seconds, 0).ToUnits(AbsTime::kUnitMicrosecond, kNearest, &status));
  EXPECT_EQ(0, status);
}

TEST_F(WinAbsTime, ToUnits_CountsAsTheFullProductDoes) {
  // Sub-second units scale by a whole number; the counts are those of the general 64.64 product,
  // wrapped values included.
  const struct {
    int32_t unit;
    int64_t perSecond;
  } units[] = {{AbsTime::kUnitAttosecond, 1000000000000000000},
               {AbsTime::kUnitPicosecond, 1000000000000},
               {AbsTime::kUnit100Nanoseconds, 10000000},
               {AbsTime::kUnitMillisecond, 1000}};
  std::mt19937_64 random(20240607);
  for (int i = 0; i < 20000; ++i) {
    const int shift = static_cast<int>(random() % 64);
    const AbsTime t(static_cast<int64_t>(random()) >> shift, random());
    for (const auto& u : units) {
      const int32_t mode = 1 + static_cast<int32_t>(random() % 4);
      const AbsTime product = AbsTime::Multiply(t, AbsTime(u.perSecond, 0));
      ASSERT_EQ(product.ToUnits(AbsTime::kUnitSecond, mode, nullptr),
                t.ToUnits(u.unit, mode, nullptr))
          << t.GetSeconds() << " " << t.GetFraction() << " unit " << u.unit;
    }
  }
}

TEST_F(WinAbsTime, CurrentTime_ComesFromTheFileTime) {
  struct Case {
    uint64_t ticks;
    AbsTime expected;
  };
  const Case cases[] = {
      {95616288000000000ull, AbsTime()},                          // 1904-01-01 00:00 UTC
      {winapi_sim::kFileTimeTicksAtUnixEpoch, AbsTime::UnixEpochOffset()},
      {95616288000000000ull + 15000000, AbsTime(1, 1ull << 63)},  // 1.5 s later
      {95616288000000000ull - 5000000, AbsTime(-1, 1ull << 63)},  // 0.5 s before
      {0, AbsTime(-9561628800LL, 0)},                             // 1601-01-01
  };
  for (const Case& c : cases) {
    winapi_sim::SetSystemTime(c.ticks);
    EXPECT_EQ(c.expected, AbsTime::CurrentTime()) << c.ticks;
    AbsTime now;
    now.Now();
    EXPECT_EQ(c.expected, now);
  }
}

TEST_F(WinAbsTime, Deadlines_FollowTheRealClock) {
  const AbsTime deadline = AbsTime::CurrentTime() + AbsTime::FromDouble(0.2);
  const int64_t remaining = (deadline - AbsTime::CurrentTime()).ToMicroseconds();
  EXPECT_GT(remaining, 0);
  EXPECT_LE(remaining, 200000);
  const AbsTime past = AbsTime::CurrentTime() - AbsTime::FromSeconds(1);
  EXPECT_LT((past - deadline).ToMicroseconds(), 0);
  EXPECT_TRUE(past < deadline && deadline > past && !(past == deadline));
  vq::zel::osdep::AbsTime linuxNow;
  linuxNow.Now();
  EXPECT_LT(std::abs((AbsTime::CurrentTime() - linuxNow).ToMicroseconds()), 1000000);
}

}  // namespace
