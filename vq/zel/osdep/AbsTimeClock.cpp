// The Linux clock of AbsTime: CLOCK_REALTIME. The rest of AbsTime is platform-free (AbsTime.cpp).
#include <ctime>

#include "vq/zel/osdep/AbsTime.h"

namespace vq {
namespace zel {
namespace osdep {

void AbsTime::Now() noexcept {
  timespec now{0, 0};
  clock_gettime(CLOCK_REALTIME, &now);  // cannot fail for CLOCK_REALTIME with a valid pointer
  // The nanoseconds go through a double on purpose: every build turns its sub-second count into
  // the binary fraction the same way, keeping about 53 significant bits.
  AbsTime t = FromDouble(static_cast<double>(now.tv_nsec) / 1e9);
  t.seconds_ = static_cast<int64_t>(now.tv_sec);
  *this = t + UnixEpochOffset();
}

AbsTime AbsTime::CurrentTime() noexcept {
  AbsTime t;
  t.Now();
  return t;
}

}  // namespace osdep
}  // namespace zel
}  // namespace vq
