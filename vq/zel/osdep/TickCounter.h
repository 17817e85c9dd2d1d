// A monotonic tick count in a unit of the caller's choice.
//
// Reads CLOCK_MONOTONIC (time since boot, unaffected by changes of the wall clock) and converts it
// to ticks of `unit` nanoseconds. No allocation and no lock: one clock read and integer arithmetic,
// cheap enough to poll in a loop.
#pragma once

#include <cstdint>

namespace vq {
namespace zel {
namespace osdep {

class TickCounter {
 public:
  // Units callers pass: 100 ns, microseconds, milliseconds, seconds.
  static constexpr uint32_t kUnit100Nanoseconds = 100;
  static constexpr uint32_t kUnitMicroseconds = 1000;
  static constexpr uint32_t kUnitMilliseconds = 1000000;
  static constexpr uint32_t kUnitSeconds = 1000000000;

  TickCounter() noexcept = default;

  // The monotonic clock in ticks of `unit` nanoseconds: floor(n * (1000000000 / unit) / 1000000000)
  // for n nanoseconds, so GetTicks(1000000) gives whole milliseconds. A unit above 1000000000 gives
  // 0, as does a failing clock read. A unit of 0 throws InvalidArgument.
  uint64_t GetTicks(uint32_t unit) const;

 private:
  static constexpr uint64_t kBase = 1000000000u;
};

}  // namespace osdep
}  // namespace zel
}  // namespace vq
