// AbsTime of the Windows build: the support library's 64.64 time value (vq/zel/osdep/AbsTime.h,
// whose arithmetic, comparisons and unit conversions it shares) with the current time read from
// the system clock's FILETIME.
//
// Use this class where the Windows build reads the clock: its CurrentTime and Now hide the Linux
// build's. Arithmetic results come back as the shared type and convert to this one implicitly.
#pragma once

#include "vq/zel/osdep/AbsTime.h"

namespace vq {
namespace zel {
namespace osdep {
namespace win {

class AbsTime : public osdep::AbsTime {
 public:
  using osdep::AbsTime::AbsTime;
  AbsTime() = default;
  AbsTime(const osdep::AbsTime& t) noexcept : osdep::AbsTime(t) {}  // NOLINT: implicit

  // The current UTC time: GetSystemTimeAsFileTime's 100-ns ticks since 1601, less the
  // 95616288000000000 ticks to 1904-01-01, split into whole seconds and the remaining ticks by
  // signed division and joined with FromDoublePair(seconds, remainder / 10000000.0).
  static AbsTime CurrentTime() noexcept;
  void Now() noexcept { *this = CurrentTime(); }

  // The FILETIME tick count as a time value, as CurrentTime converts it.
  static AbsTime FromFileTimeTicks(uint64_t ticks) noexcept;
};

}  // namespace win
}  // namespace osdep
}  // namespace zel
}  // namespace vq
