#include "vq/zel/osdep/TickCounter.h"

#include <ctime>

#include "vq/zel/ThrowSites.h"

namespace vq {
namespace zel {
namespace osdep {

namespace {

uint64_t TicksPerSecond(uint32_t unit) {
  switch (unit) {
    case TickCounter::kUnit100Nanoseconds: return 10000000u;
    case TickCounter::kUnitMicroseconds: return 1000000u;
    case TickCounter::kUnitMilliseconds: return 1000u;
    case TickCounter::kUnitSeconds: return 1u;
    case 0:
      // A division by zero would kill the process; an unusable unit is the caller's error.
      exception::Throw<exception::InvalidArgument>(sites::kTickCounterZeroUnit);
    default: return 1000000000u / unit;
  }
}

}  // namespace

uint64_t TickCounter::GetTicks(uint32_t unit) const {
  const uint64_t c = TicksPerSecond(unit);
  timespec now;
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return 0;
  // floor((s * base + ns) * c / base) without a wide intermediate: the seconds part divides exactly,
  // and ns * c < 10^18 fits in 64 bits.
  const uint64_t seconds = static_cast<uint64_t>(now.tv_sec);
  const uint64_t nanoseconds = static_cast<uint64_t>(now.tv_nsec);
  return seconds * c + nanoseconds * c / kBase;
}

}  // namespace osdep
}  // namespace zel
}  // namespace vq
