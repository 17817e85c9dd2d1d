// Sleeping on the monotonic clock.
#pragma once

#include <cstdint>

namespace vq {
namespace zel {
namespace osdep {

// Sleeps at least ms milliseconds on the monotonic clock (wall-clock changes do not affect it). A
// signal handler that interrupts the sleep does not shorten it: the sleep resumes for the time that
// was left. 0 returns at once. Blocks only the calling thread; never throws.
void SleepMilliseconds(uint32_t ms) noexcept;

}  // namespace osdep
}  // namespace zel
}  // namespace vq
