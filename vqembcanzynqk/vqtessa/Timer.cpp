/*
 * Converts time spans to layer timer counts with factors that are filled on first use.
 */
#include "vqembcanzynqk/vqtessa/Timer.h"

namespace nVQEMBCANZYNQK000 {
namespace nVQTESSA000 {
namespace {

// Nanoseconds per unit, and per timer count; filled once.
u64 sNanosecondsPer[kHours + 1];
u64 sNanosecondsPerCount;
bool sTimerReady;

}  // namespace

void initializeTimer() {
  if (atomicLoad(&sTimerReady)) return;
  u64 factor = 1;
  for (u32 unit = kNanoseconds; unit <= kHours; ++unit) {
    sNanosecondsPer[unit] = factor;
    factor *= unit < kSeconds ? 1000 : 60;
  }
  sNanosecondsPerCount = nVQHOSK100_getTimerInterval();
  if (sNanosecondsPerCount == 0) sNanosecondsPerCount = 1;
  // Set last, so whoever sees the flag also sees finished factors.
  atomicStore(&sTimerReady, true);
}

u64 getTimerCount() { return nVQHOSK110_getTimerCount(); }

u64 unitsToTimerCounts(u64 value, tTimeUnit unit) {
  initializeTimer();
  if (value == 0) return 0;
  u64 perUnit = sNanosecondsPer[unit];
  // Divides the larger factor by the smaller. At 40 ns per count, 1 microsecond is 1 * (1000 / 40)
  // = 25 counts; 10 ns gives 10 / 40 = 0, raised to 1.
  u64 counts = perUnit >= sNanosecondsPerCount
                   ? value * (perUnit / sNanosecondsPerCount)
                   : value / (sNanosecondsPerCount / perUnit);
  return counts == 0 ? 1 : counts;
}

}  // namespace nVQTESSA000
}  // namespace nVQEMBCANZYNQK000
