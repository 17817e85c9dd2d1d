/*
 * Checks tick counts and sleeps against CLOCK_MONOTONIC, read directly with clock_gettime. The
 * tick tests turn those readings into expected counts with integer arithmetic and compare them
 * with GetTicks, while the sleep test compares elapsed nanoseconds with the requested time. Sleeps
 * get only a lower limit, because the scheduler may wake a thread late.
 */
#include "vq/zel/osdep/TickCounter.h"

#include <gtest/gtest.h>

#include <ctime>

#include "vq/zel/exception.h"
#include "vq/zel/osdep/Sleep.h"

using vq::zel::osdep::SleepMilliseconds;
using vq::zel::osdep::TickCounter;

namespace {

uint64_t MonotonicNanoseconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_nsec);
}

// The reference: floor(n * floor(1e9 / unit) / 1e9) with a wide intermediate.
uint64_t Expected(uint64_t n, uint32_t unit) {
  // Whole ticks per second, rounded down before the multiplication, so the loss shows in the
  // result: unit 7 gives 142857142, and 7 seconds give 999999994 ticks, not 1000000000.
  unsigned __int128 c = 1000000000u / unit;
  // For unit 100 the product would pass 64 bits after about 31 minutes of clock time.
  return static_cast<uint64_t>(static_cast<unsigned __int128>(n) * c / 1000000000u);
}

}  // namespace

// A tick count lies between the conversions of clock readings taken just before and just after it.
TEST(TickCounter, UnitsBracketedByTheMonotonicClock) {
  TickCounter counter;
  for (uint32_t unit : {100u, 1000u, 1000000u, 1000000000u, 3u, 7u, 333333u, 999999999u}) {
    const uint64_t before = MonotonicNanoseconds();
    const uint64_t ticks = counter.GetTicks(unit);
    const uint64_t after = MonotonicNanoseconds();
    EXPECT_LE(Expected(before, unit), ticks) << unit;
    EXPECT_GE(Expected(after, unit), ticks) << unit;
  }
}

TEST(TickCounter, UnitAboveOneSecondGivesZeroAndZeroUnitFails) {
  TickCounter counter;
  // One above the limit: 1000000000 / 1000000001 is 0 ticks per second, so the count is 0 at any
  // clock reading.
  EXPECT_EQ(counter.GetTicks(1000000001u), 0u);
  EXPECT_EQ(counter.GetTicks(0xFFFFFFFFu), 0u);
  try {
    counter.GetTicks(0);
    FAIL() << "unit 0 accepted";
  } catch (const vq::zel::exception::InvalidArgument& e) {
    EXPECT_STREQ(e.GetFile(), "vq/zel/osdep/TickCounter");
  }
}

TEST(TickCounter, NeverGoesBackwards) {
  TickCounter counter;
  uint64_t last = counter.GetTicks(TickCounter::kUnitMicroseconds);
  for (int i = 0; i < 5; ++i) {
    SleepMilliseconds(2);
    const uint64_t now = counter.GetTicks(TickCounter::kUnitMicroseconds);
    // Rounding down to whole microseconds cannot break this limit, since 2,000,000 ns more raises
    // the rounded count by exactly 2000.
    EXPECT_GE(now, last + 2000);  // a sleep of 2 ms is never shorter than 2 ms
    last = now;
  }
}

TEST(Sleep, ZeroReturnsAndNonZeroIsNeverShort) {
  uint64_t start = MonotonicNanoseconds();
  SleepMilliseconds(0);
  for (uint32_t ms : {1u, 5u, 1001u}) {
    start = MonotonicNanoseconds();
    SleepMilliseconds(ms);
    EXPECT_GE(MonotonicNanoseconds() - start, ms * 1000000ull) << ms;
  }
}
