// Time units over the layer's timer: the factors between units are computed once, from the layer's
// timer interval, the first time they are needed.
#pragma once

#include "vqembcanzynqk/vqtessa/Types.h"

namespace nVQEMBCANZYNQK000 {
namespace nVQTESSA000 {

enum tTimeUnit : u32 {
  kNanoseconds,
  kMicroseconds,
  kMilliseconds,
  kSeconds,
  kMinutes,
  kHours,
};

// Computes the factors once (a flag records that it is done).
void initializeTimer();
u64 getTimerCount();
// Layer timer counts for a span of `value` units (at least 1 for a non-zero span).
u64 unitsToTimerCounts(u64 value, tTimeUnit unit);

}  // namespace nVQTESSA000
}  // namespace nVQEMBCANZYNQK000
