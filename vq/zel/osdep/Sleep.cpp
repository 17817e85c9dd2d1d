#include "vq/zel/osdep/Sleep.h"

#include <cerrno>
#include <ctime>

namespace vq {
namespace zel {
namespace osdep {

void SleepMilliseconds(uint32_t ms) noexcept {
  if (ms == 0) return;
  timespec request;
  request.tv_sec = static_cast<time_t>(ms / 1000);
  request.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  timespec remaining{};
  // clock_nanosleep returns its error number instead of setting errno. An interrupted sleep gives
  // back the time left, measured when it was interrupted, so resuming with it can only end later
  // than the first deadline, never earlier.
  while (clock_nanosleep(CLOCK_MONOTONIC, 0, &request, &remaining) == EINTR) request = remaining;
}

}  // namespace osdep
}  // namespace zel
}  // namespace vq
