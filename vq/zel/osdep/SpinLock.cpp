/*
 * Blocks the constructing thread until TryLock succeeds; with a cap of 2 the pauses run 0, 1, 2,
 * 2.
 */
#include "vq/zel/osdep/SpinLock.h"

#include "vq/zel/osdep/Sleep.h"

namespace vq {
namespace zel {
namespace osdep {

SpinLockGuard::SpinLockGuard(SpinLock& lock, uint32_t capMilliseconds) : lock_(lock) {
  uint32_t pause = 0;
  while (!lock_.TryLock()) {
    SleepMilliseconds(pause);
    pause = NextPause(pause, capMilliseconds);
  }
}

}  // namespace osdep
}  // namespace zel
}  // namespace vq
