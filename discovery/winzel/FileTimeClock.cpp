#include "discovery/winzel/FileTimeClock.h"

#include "winapi_threads.h"

namespace vq {
namespace zel {
namespace osdep {
namespace win {
namespace {

constexpr uint64_t kTicksFrom1601To1904 = 95616288000000000ull;
constexpr int64_t kTicksPerSecond = 10000000;

// Computed once per process; the first use is guarded by the thread-safe static initialisation.
double TicksPerSecond() {
  static const double ticks = static_cast<double>(kTicksPerSecond);
  return ticks;
}

}  // namespace

AbsTime AbsTime::FromFileTimeTicks(uint64_t ticks) noexcept {
  const int64_t since1904 = static_cast<int64_t>(ticks - kTicksFrom1601To1904);
  const int64_t seconds = since1904 / kTicksPerSecond;
  const int64_t remainder = since1904 - seconds * kTicksPerSecond;
  return FromDoublePair(static_cast<double>(seconds),
                        static_cast<double>(remainder) / TicksPerSecond());
}

AbsTime AbsTime::CurrentTime() noexcept {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return FromFileTimeTicks((static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
}

}  // namespace win
}  // namespace osdep
}  // namespace zel
}  // namespace vq
