/*
 * Checks a 128-bit fixed-point time: signed 64-bit seconds in the high half and an unsigned
 * fraction in units of 2^-64 in the low half. Tables hold results worked out by hand for the
 * edges, and random loops compare the arithmetic with the host's 128-bit integers, to which Raw
 * and FromRaw convert. The generators have fixed seeds, so a failure comes back on the next run.
 * Conversions that can fail report through a status pointer, which the tests clear before a call
 * because an earlier failure in it is kept.
 */
#include "vq/zel/osdep/AbsTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>
#include <random>

using vq::zel::osdep::AbsTime;

namespace {

// Half a second as a fraction: 2^63 units of 2^-64.
constexpr uint64_t kHalf = uint64_t(1) << 63;

// The product code never uses __int128 (the controller has none); this host's __int128 serves as
// an independent oracle for it.
using u128 = unsigned __int128;

// The whole value as one integer in units of 2^-64, so 1.5 s is 3 x 2^63. It is unsigned so that
// sums and products wrap modulo 2^128, as the tests expect of AbsTime, where signed overflow would
// be undefined.
u128 Raw(const AbsTime& t) {
  return (static_cast<u128>(static_cast<uint64_t>(t.GetSeconds())) << 64) | t.GetFraction();
}
AbsTime FromRaw(u128 v) {
  return AbsTime(static_cast<int64_t>(static_cast<uint64_t>(v >> 64)), static_cast<uint64_t>(v));
}
// Bit 127 is the sign. The most negative value maps to itself, and 2^127 read as unsigned is its
// correct magnitude.
u128 Magnitude(u128 v) { return (v >> 127) != 0 ? u128(0) - v : v; }

// The 256-bit product of two 128-bit numbers from 64-bit halves: (hi, lo).
void Product256(u128 a, u128 b, u128& hi, u128& lo) {
  // With 64-bit halves each partial product fits into 128 bits.
  const u128 al = static_cast<uint64_t>(a), ah = a >> 64;
  const u128 bl = static_cast<uint64_t>(b), bh = b >> 64;
  const u128 ll = al * bl, lh = al * bh, hl = ah * bl, hh = ah * bh;
  // Three terms below 2^64 cannot overflow here. What goes beyond bit 63 of the sum is the carry
  // into the high half, added below as mid >> 64.
  const u128 mid = (ll >> 64) + static_cast<uint64_t>(lh) + static_cast<uint64_t>(hl);
  lo = (mid << 64) | static_cast<uint64_t>(ll);
  hi = hh + (lh >> 64) + (hl >> 64) + (mid >> 64);
}

// The oracle: the product of the magnitudes in 256 bits, its middle 128 bits rounded on the bit
// below them, then the sign.
AbsTime ReferenceMultiply(const AbsTime& a, const AbsTime& b) {
  u128 hi, lo;
  Product256(Magnitude(Raw(a)), Magnitude(Raw(b)), hi, lo);
  // Both factors are scaled by 2^64 and the product by 2^128, so the result starts at bit 64. Bits
  // from 192 up are dropped, which makes a product that is too large wrap.
  u128 r = (lo >> 64) | (hi << 64);
  if (((lo >> 63) & 1) != 0) r += 1;
  // The sign comes after the rounding, so halves go away from zero on both sides.
  if (a.IsNegative() != b.IsNegative()) r = u128(0) - r;
  return FromRaw(r);
}

class RandomTimes {
 public:
  AbsTime Next() {
    // Mix full-width values with small ones so that carries between the halves are exercised.
    switch (rng_() % 4) {
      // Full width: sums and products of these often overflow, and the wrapped result has to match
      // too.
      case 0: return AbsTime(static_cast<int64_t>(rng_()), rng_());
      case 1: return AbsTime(static_cast<int64_t>(rng_() % 2000) - 1000, rng_());
      // Seconds of -1, 0 or 1 with a fraction of all ones or all zeros, where adding or
      // subtracting one unit runs through the whole low half.
      case 2: return AbsTime(static_cast<int64_t>(rng_() % 3) - 1, rng_() % 2 ? UINT64_MAX : 0);
      // Shifting by 0 to 63 bits spreads the seconds over all sizes instead of leaving nearly all
      // of them large.
      default: return AbsTime(static_cast<int64_t>(rng_() >> (rng_() % 64)), rng_() >> 7);
    }
  }

 private:
  std::mt19937_64 rng_{20240305};
};

}  // namespace

TEST(AbsTime, UnixEpochAndLimits) {
  // 1904 to 1970 is 66 years with 17 leap days: 24107 days of 86400 seconds.
  EXPECT_EQ(AbsTime::UnixEpochOffset().GetSeconds(), 2082844800);
  EXPECT_EQ(AbsTime::UnixEpochOffset().GetFraction(), 0u);
  EXPECT_EQ(AbsTime::Minimum().GetSeconds(), INT64_MIN);
  EXPECT_EQ(AbsTime::Minimum().GetFraction(), 0u);
  EXPECT_EQ(AbsTime::Maximum().GetSeconds(), INT64_MAX);
  EXPECT_EQ(AbsTime::Maximum().GetFraction(), UINT64_MAX);
  EXPECT_EQ(AbsTime::FromSeconds(-1).GetSeconds(), -1);
  // Stays 4294967295; read as a signed 32-bit number it would be -1.
  EXPECT_EQ(AbsTime::FromUnsignedSeconds(0xFFFFFFFFu).GetSeconds(), 0xFFFFFFFF);
}

TEST(AbsTime, NowAgreesWithTheSystemClock) {
  // Bounds from clock_gettime, not time(): time() reads the kernel's coarse clock, which can still
  // show the last second for a tick after the precise clock has passed it.
  const auto seconds = [] {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts.tv_sec;
  };
  for (int i = 0; i < 3; ++i) {
    const time_t before = seconds();
    const AbsTime now = AbsTime::CurrentTime();
    const time_t after = seconds();
    int32_t status = 0;
    // Truncation gives the second the clock is in, which the two readings enclose. Rounding to
    // nearest could give one more than the later reading.
    const time_t t =
        (now - AbsTime::UnixEpochOffset()).ToTimeT(AbsTime::kRoundTowardZero, &status);
    EXPECT_EQ(status, 0);
    EXPECT_LE(before, t);
    EXPECT_GE(after, t);
  }
  // The fraction is the nanoseconds in double precision: never a whole second or more.
  AbsTime t;
  t.Now();
  EXPECT_LT(t.FractionToDouble(), 1.0);
}

TEST(AbsTime, FromDoubleTable) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The fraction counts up from the seconds even below zero, so -1.5 is -2 plus one half. The
  // smallest negative step, -2^-64, is -1 with all fraction bits set, while half of it truncates
  // to zero. Values out of range stop at Maximum or Minimum, and a NaN goes to the one its sign
  // bit points to.
  struct Case {
    double d;
    int64_t seconds;
    uint64_t fraction;
  } cases[] = {
      {-1.5, -2, kHalf},
      {1.5, 1, kHalf},
      {0.0, 0, 0},
      {-0.0, 0, 0},
      {std::ldexp(1.0, -64), 0, 1},
      {std::ldexp(1.0, -65), 0, 0},               // below 2^-64: truncated away
      {-std::ldexp(1.0, -65), 0, 0},
      {std::numeric_limits<double>::denorm_min(), 0, 0},
      {-std::ldexp(1.0, -64), -1, UINT64_MAX},
      {inf, INT64_MAX, UINT64_MAX},
      {-inf, INT64_MIN, 0},
      {nan, INT64_MAX, UINT64_MAX},
      {-nan, INT64_MIN, 0},
      {std::ldexp(1.0, 62), int64_t(1) << 62, 0},
      {std::ldexp(1.0, 63), INT64_MAX, UINT64_MAX},  // does not fit: the limit, not a wrap
      {-std::ldexp(1.0, 63), INT64_MIN, 0},
      {1e30, INT64_MAX, UINT64_MAX},
      {-1e300, INT64_MIN, 0},
  };
  for (const Case& c : cases) {
    const AbsTime t = AbsTime::FromDouble(c.d);
    EXPECT_EQ(t.GetSeconds(), c.seconds) << c.d;
    EXPECT_EQ(t.GetFraction(), c.fraction) << c.d;
  }
}

TEST(AbsTime, FromDoubleIsExactScalingTruncatedTowardZero) {
  std::mt19937_64 rng(7);
  // The low end falls below 2^-64, where the result is zero. The high end stays under 2^63, so the
  // scaled value fits the signed 128-bit cast below.
  std::uniform_real_distribution<double> exponent(-70.0, 62.9);
  for (int i = 0; i < 20000; ++i) {
    double d = std::pow(2.0, exponent(rng)) * (rng() % 2 ? 1 : -1);
    const AbsTime t = AbsTime::FromDouble(d);
    const double scaled = std::ldexp(d, 64);  // exact
    // Conversion of a double to __int128 truncates toward zero, as FromDouble must.
    const __int128 expected = static_cast<__int128>(scaled);
    ASSERT_EQ(Raw(t), static_cast<u128>(expected)) << d;
  }
  // The two parts are added, giving -2.75 and not -3.25.
  const AbsTime pair = AbsTime::FromDoublePair(-3.0, 0.25);
  EXPECT_EQ(pair.GetSeconds(), -3);
  EXPECT_EQ(pair.GetFraction(), uint64_t(1) << 62);
}

TEST(AbsTime, FractionAndTruncatedSeconds) {
  const AbsTime t = AbsTime::FromDouble(-1.5);
  // -1.5 is stored as -2 and one half, so truncating toward zero has to add one to the stored
  // seconds. A whole -2, in the next check but one, must stay as it is.
  EXPECT_EQ(t.ToSeconds64(), -1);
  EXPECT_DOUBLE_EQ(t.FractionToDouble(), 0.5);
  EXPECT_EQ(AbsTime(-2, 0).ToSeconds64(), -2);
  EXPECT_EQ(AbsTime(7, UINT64_MAX).ToSeconds64(), 7);
  // A double has 53 bits of precision and cannot hold 1 - 2^-64, so a result of exactly 1.0 is
  // accepted.
  EXPECT_LT(AbsTime(0, UINT64_MAX).FractionToDouble(), 1.0 + 1e-15);
  EXPECT_DOUBLE_EQ(AbsTime(0, 0xFFFFFFFFu).FractionToDouble(), std::ldexp(0xFFFFFFFF, -64));
}

TEST(AbsTime, ToTimeTRoundingModes) {
  struct Case {
    double value;
    // 1 rounds to nearest with ties to the even number, 2 toward zero, 3 up and 4 down. So 2.5
    // gives 2 but 3.5 gives 4 in mode 1, and -0.25 gives -1 in mode 4 but 0 in mode 3.
    int32_t mode;
    int64_t expected;
  } cases[] = {
      {-1.5, 1, -2}, {-1.5, 2, -1}, {-1.5, 3, -1}, {-1.5, 4, -2},
      {2.5, 1, 2},   {3.5, 1, 4},   {2.5, 2, 2},   {2.5, 3, 3},   {2.5, 4, 2},
      {-2.5, 1, -2}, {-3.5, 1, -4}, {-0.25, 1, 0}, {-0.75, 1, -1}, {-0.25, 3, 0},
      {-0.25, 4, -1}, {0.75, 2, 0}, {5.0, 3, 5},   {-5.0, 4, -5},  {1.500001, 1, 2},
  };
  for (const Case& c : cases) {
    int32_t status = 0;
    EXPECT_EQ(AbsTime::FromDouble(c.value).ToTimeT(c.mode, &status), c.expected)
        << c.value << " mode " << c.mode;
    EXPECT_EQ(status, 0);
  }
}

TEST(AbsTime, ToTimeTStatus) {
  int32_t status = 0;
  // A mode that is not known still yields a value, the truncated one, together with the status.
  EXPECT_EQ(AbsTime::FromDouble(-1.5).ToTimeT(7, &status), -1);  // truncated
  EXPECT_EQ(status, AbsTime::kStatusInvalidArgument);
  status = -5;  // an earlier failure is never overwritten
  AbsTime::FromDouble(2.5).ToTimeT(7, &status);
  EXPECT_EQ(status, -5);
  status = 3;  // a warning is
  AbsTime::FromDouble(2.5).ToTimeT(0, &status);
  EXPECT_EQ(status, AbsTime::kStatusInvalidArgument);
  EXPECT_EQ(AbsTime(1, 0).ToTimeT(1, nullptr), 1);  // no status at all

  // Rounding past the largest second wraps and is reported.
  status = 0;
  // Just above one half, so nearest has to step up from the largest second.
  AbsTime(INT64_MAX, kHalf + 1).ToTimeT(AbsTime::kRoundNearest, &status);
  EXPECT_EQ(status, AbsTime::kStatusOutOfRange);
  status = 0;
  AbsTime::Maximum().ToTimeT(AbsTime::kRoundUp, &status);
  EXPECT_EQ(status, AbsTime::kStatusOutOfRange);
  status = 0;
  // The fraction of Minimum is zero, so rounding down takes no step and nothing overflows.
  EXPECT_EQ(AbsTime::Minimum().ToTimeT(AbsTime::kRoundDown, &status), INT64_MIN);
  EXPECT_EQ(status, 0);
}

// Seconds since 1970 beyond 2^31 (past January 2038) convert without a status on this build.
TEST(AbsTime, ToTimeTPast2038) {
  // Both sides of the 32-bit limit, then 2100-01-01 and the last second of 9999, and one below the
  // smallest 32-bit value.
  for (int64_t seconds : {int64_t(2147483647), int64_t(2147483648), int64_t(4102444800),
                          int64_t(253402300799), -int64_t(2147483649)}) {
    int32_t status = 0;
    // One unit short of a half, so rounding to nearest must leave the seconds alone.
    EXPECT_EQ(AbsTime(seconds, kHalf - 1).ToTimeT(AbsTime::kRoundNearest, &status), seconds);
    EXPECT_EQ(status, 0) << seconds;
  }
}

TEST(AbsTime, AdditionSubtractionAndNegationCarryBetweenHalves) {
  EXPECT_EQ(AbsTime(0, UINT64_MAX) + AbsTime(0, 1), AbsTime(1, 0));
  EXPECT_EQ(AbsTime(1, 0) - AbsTime(0, 1), AbsTime(0, UINT64_MAX));
  EXPECT_EQ(-AbsTime(1, 0), AbsTime(-1, 0));
  // Minus one half is -1 plus one half: the fraction stays and only the seconds change.
  EXPECT_EQ(-AbsTime(0, kHalf), AbsTime(-1, kHalf));
  // 2^127 has no positive counterpart in 128 bits, so the negation wraps back to the same value.
  EXPECT_EQ(-AbsTime::Minimum(), AbsTime::Minimum());
  EXPECT_EQ(AbsTime::Maximum() + AbsTime(0, 1), AbsTime::Minimum());  // wraps

  RandomTimes random;
  for (int i = 0; i < 20000; ++i) {
    const AbsTime a = random.Next(), b = random.Next();
    ASSERT_EQ(Raw(a + b), Raw(a) + Raw(b));
    ASSERT_EQ(Raw(a - b), Raw(a) - Raw(b));
    ASSERT_EQ(Raw(a.Add(b)), Raw(a) + Raw(b));
    ASSERT_EQ(Raw(a.Subtract(b)), Raw(a) - Raw(b));
    ASSERT_EQ(Raw(-a), u128(0) - Raw(a));
  }
}

TEST(AbsTime, MultiplyMatchesTheWideProduct) {
  EXPECT_EQ(AbsTime::Multiply(AbsTime::FromSeconds(3), AbsTime::FromDouble(-0.5)),
            AbsTime::FromDouble(-1.5));
  EXPECT_EQ(AbsTime::Multiply(AbsTime::FromSeconds(-4), AbsTime::FromSeconds(-5)),
            AbsTime::FromSeconds(20));
  // Bit 63 of the product rounds the magnitude half away from zero: 2^-64 x 0.5 gives 2^-64.
  EXPECT_EQ(AbsTime::Multiply(AbsTime(0, 1), AbsTime(0, kHalf)), AbsTime(0, 1));
  EXPECT_EQ(AbsTime::Multiply(-AbsTime(0, 1), AbsTime(0, kHalf)), -AbsTime(0, 1));
  // One unit less than a half leaves bit 63 of the product clear, and the result is zero.
  EXPECT_EQ(AbsTime::Multiply(AbsTime(0, 1), AbsTime(0, kHalf - 1)), AbsTime());

  RandomTimes random;
  for (int i = 0; i < 20000; ++i) {
    const AbsTime a = random.Next(), b = random.Next();
    ASSERT_EQ(AbsTime::Multiply(a, b), ReferenceMultiply(a, b));
    // The plain integer product of the raw values, low 128 bits, without scaling back by 2^64. One
    // second times one second is 2^128 there and comes out as zero.
    ASSERT_EQ(Raw(AbsTime::MultiplyUnsigned(a, b)), Raw(a) * Raw(b));
  }
}

TEST(AbsTime, DivideIsTheInverseOfMultiply) {
  EXPECT_EQ(AbsTime::Divide(AbsTime::FromSeconds(7), AbsTime::FromSeconds(2)),
            AbsTime::FromDouble(3.5));
  EXPECT_EQ(AbsTime::Divide(AbsTime::FromSeconds(-90), AbsTime::FromSeconds(60)),
            AbsTime::FromDouble(-1.5));
  EXPECT_EQ(AbsTime::Divide(AbsTime::FromDouble(0.75), AbsTime::FromDouble(-0.25)),
            AbsTime::FromSeconds(-3));
  EXPECT_EQ(AbsTime::Divide(AbsTime(), AbsTime::FromSeconds(5)), AbsTime());
  // A zero divisor gives zero instead of trapping.
  EXPECT_EQ(AbsTime::Divide(AbsTime::FromSeconds(5), AbsTime()), AbsTime());  // no fault
  // Starts nonzero so that the check below proves Divide writes the remainder even when it is
  // zero.
  AbsTime remainder(9, 9);
  AbsTime::Divide(AbsTime::FromSeconds(1), AbsTime::FromSeconds(4), &remainder);
  EXPECT_EQ(remainder, AbsTime());

  std::mt19937_64 rng(11);
  for (int i = 0; i < 20000; ++i) {
    // A dividend below 2^64 raw keeps dividend x 2^64 within the oracle's 128 bits.
    const u128 n = rng() >> (rng() % 64);
    // The shifts spread the divisor over many bit lengths, from a few units of 2^-64 to many
    // seconds.
    u128 d = (static_cast<u128>(rng() >> (rng() % 64)) << 64 | rng()) >> (rng() % 128);
    // The oracle itself divides by d.
    if (d == 0) d = 1;
    const bool negate = rng() % 2 != 0;
    AbsTime rem;
    const AbsTime a = negate ? -FromRaw(n) : FromRaw(n);
    const AbsTime q = AbsTime::Divide(a, FromRaw(d), &rem);
    // Scaling the dividend by 2^64 first keeps the fraction of the quotient: 3 units divided by 2
    // units is 3 x 2^64 / 2, which is 1.5 s. The division truncates, and the sign is applied to
    // the result.
    const u128 expected = (n << 64) / d;
    ASSERT_EQ(Raw(q), negate ? u128(0) - expected : expected);
    // The remainder of the scaled division, brought back to units of 2^-64 by dropping the low 64
    // bits. It takes the sign of the dividend.
    const u128 r = ((n << 64) % d) >> 64;
    ASSERT_EQ(Raw(rem), negate ? u128(0) - r : r);
  }
  // Full-width values: the quotient times the divisor gives back the dividend closely.
  for (int i = 0; i < 2000; ++i) {
    // Seconds from -2^29 to 2^29 - 1, with a divisor of at least 1, keep the quotient and the
    // product well within range.
    const AbsTime a(static_cast<int64_t>(rng() >> 34) - (int64_t(1) << 29), rng());
    const AbsTime b(static_cast<int64_t>(rng() % 1000) + 1, rng());
    const AbsTime back = AbsTime::Multiply(AbsTime::Divide(a, b), b);
    const u128 diff = Magnitude(Raw(a) - Raw(back));
    // Truncation leaves the quotient less than one unit short, and multiplying by b, which is
    // below 1001, enlarges that to about 1001 units. 2000 leaves room for the final rounding.
    ASSERT_LE(diff, u128(2000)) << i;
  }
}

TEST(AbsTime, ShiftBits) {
  const AbsTime minusTwo = AbsTime::FromSeconds(-2);
  struct Case {
    AbsTime value;
    // Positive shifts right, negative shifts left. A count of 128 or more in either direction
    // leaves no original bit, and INT32_MIN is included because it cannot be negated in 32 bits.
    int32_t n;
    // For a right shift, true copies the sign into the vacated bits and false puts zeros there. -2
    // s shifted by one gives -1 s with it, but INT64_MAX seconds without it.
    bool fill;
    AbsTime expected;
  } cases[] = {
      {AbsTime::FromSeconds(1), 1, false, AbsTime(0, kHalf)},
      {AbsTime::FromSeconds(1), 64, false, AbsTime(0, 1)},
      {AbsTime::FromSeconds(1), 65, false, AbsTime()},
      {AbsTime(0, 1), -64, false, AbsTime::FromSeconds(1)},
      {AbsTime(0, 3), -127, false, AbsTime(INT64_MIN, 0)},
      {AbsTime(0, 3), -128, false, AbsTime()},
      {AbsTime::Maximum(), -200, true, AbsTime()},
      {minusTwo, 1, true, AbsTime::FromSeconds(-1)},
      {minusTwo, 1, false, AbsTime(INT64_MAX, 0)},
      {minusTwo, 64, true, AbsTime(-1, UINT64_MAX - 1)},
      {minusTwo, 100, true, AbsTime(-1, UINT64_MAX)},
      {minusTwo, 128, true, AbsTime(-1, UINT64_MAX)},
      {minusTwo, 128, false, AbsTime()},
      {minusTwo, 0, true, minusTwo},
      {AbsTime(5, 6), INT32_MIN, false, AbsTime()},
  };
  for (const Case& c : cases) {
    AbsTime v = c.value;
    v.ShiftBits(c.n, c.fill);
    EXPECT_EQ(v, c.expected) << c.n << " fill " << c.fill;
  }
  RandomTimes random;
  for (int i = 0; i < 5000; ++i) {
    const AbsTime a = random.Next();
    // Runs 1, 8, ... 64, ... 127 and so meets the border between the halves exactly. 0 and 128 are
    // left to the table, as the host's own shift by 128 is undefined.
    for (int n = 1; n < 128; n += 7) {
      AbsTime r = a, l = a, s = a;
      r.ShiftBits(n, false);
      l.ShiftBits(-n, false);
      s.ShiftBits(n, true);
      ASSERT_EQ(Raw(r), Raw(a) >> n);
      ASSERT_EQ(Raw(l), Raw(a) << n);
      // The signed cast makes the host's shift copy the sign bit.
      ASSERT_EQ(Raw(s), static_cast<u128>(static_cast<__int128>(Raw(a)) >> n));
    }
  }
}

TEST(AbsTime, ComparisonsAndIntervals) {
  EXPECT_LT(AbsTime(-1, UINT64_MAX), AbsTime(0, 0));  // the seconds compare signed
  EXPECT_LT(AbsTime(3, 1), AbsTime(3, UINT64_MAX));  // the fraction unsigned
  EXPECT_LT(AbsTime::Minimum(), AbsTime::Maximum());
  EXPECT_GE(AbsTime(1, 2), AbsTime(1, 2));
  EXPECT_NE(AbsTime(1, 2), AbsTime(2, 1));

  const AbsTime t0 = AbsTime::FromSeconds(0), t1 = AbsTime::FromSeconds(1),
                t2 = AbsTime::FromSeconds(2), t3 = AbsTime::FromSeconds(3);
  // The arguments are start and end of the first interval, then of the second.
  EXPECT_TRUE(AbsTime::Overlaps(t0, t1, t1, t2));  // closed: touching counts
  EXPECT_FALSE(AbsTime::Overlaps(t0, t1, t2, t3));
  EXPECT_TRUE(AbsTime::Overlaps(t0, t3, t1, t2));
  // True when the first interval lies inside the second, equal ends included; the order of the
  // pairs matters, as the last check shows.
  EXPECT_TRUE(AbsTime::Contains(t1, t2, t0, t3));
  EXPECT_TRUE(AbsTime::Contains(t1, t2, t1, t2));
  EXPECT_FALSE(AbsTime::Contains(t0, t3, t1, t2));
}

TEST(AbsTime, ToUnits) {
  int32_t status = 0;
  EXPECT_EQ(AbsTime::FromDouble(0.2).ToMicroseconds(), 200000);
  const AbsTime ninety = AbsTime::FromSeconds(90), minusNinety = AbsTime::FromSeconds(-90);
  // 90 s is 1.5 minutes, a tie that goes to the even 2.
  EXPECT_EQ(ninety.ToUnits(AbsTime::kUnitMinute, AbsTime::kRoundNearest, &status), 2);
  EXPECT_EQ(ninety.ToUnits(AbsTime::kUnitMinute, AbsTime::kRoundTowardZero, &status), 1);
  EXPECT_EQ(minusNinety.ToUnits(AbsTime::kUnitMinute, AbsTime::kRoundTowardZero, &status), -1);
  EXPECT_EQ(minusNinety.ToUnits(AbsTime::kUnitMinute, AbsTime::kRoundDown, &status), -2);
  // One second over three days is enough for mode 3 to round up to 4.
  EXPECT_EQ(AbsTime::FromSeconds(86400 * 3 + 1).ToUnits(AbsTime::kUnitDay, 3, &status), 4);
  EXPECT_EQ(AbsTime::FromSeconds(7200).ToUnits(AbsTime::kUnitHour, 1, &status), 2);
  EXPECT_EQ(ninety.ToUnits(AbsTime::kUnitSecond, 1, &status), 90);
  EXPECT_EQ(AbsTime::FromDouble(1.5).ToUnits(AbsTime::kUnitMillisecond, 1, &status), 1500);
  EXPECT_EQ(AbsTime::FromSeconds(2).ToUnits(AbsTime::kUnitNanosecond, 1, &status), 2000000000);
  EXPECT_EQ(AbsTime::FromSeconds(-3).ToUnits(AbsTime::kUnit100Nanoseconds, 1, &status),
            -30000000);
  // 5 x 10^18 still fits below 2^63, about 9.22 x 10^18.
  EXPECT_EQ(AbsTime::FromSeconds(5).ToUnits(AbsTime::kUnitAttosecond, 1, &status),
            5000000000000000000);
  EXPECT_EQ(status, 0);

  // Between the listed codes lie codes that are not units.
  EXPECT_EQ(ninety.ToUnits(AbsTime::kUnitAttosecond + 1, 1, &status), 90);
  EXPECT_EQ(status, AbsTime::kStatusInvalidArgument);

  // 10 s in attoseconds does not fit 63 bits: the product's sign flips.
  status = 0;
  AbsTime::FromSeconds(10).ToUnits(AbsTime::kUnitAttosecond, 1, &status);
  EXPECT_EQ(status, AbsTime::kStatusOutOfRange);

  const AbsTime earlier = AbsTime::FromDouble(10.25), later = AbsTime::FromDouble(12.0);
  // A negative interval keeps its sign: 10.25 - 12 is -1.75 s, stored as -2 and a quarter.
  EXPECT_EQ((earlier - later).ToMicroseconds(), -1750000);
}
