#include "vqembcanzynqk/vqtessa/tEvent.h"

namespace nVQEMBCANZYNQK000 {
namespace nVQTESSA000 {

using namespace nVQTESSAS100;

void tEvent::initialize(bool autoReset, bool initiallySet, tStatus& status) {
  autoReset_ = autoReset ? 1 : 0;
  atomicStore(&set_, initiallySet ? 1u : 0u);
  queue_.initialize(status);
}

void tEvent::set() {
  // A set event has no waiters (they queue only while it is clear), so setting it again changes
  // nothing and needs no lock. The flag is read after the caller's own atomic change (the count
  // that reached the level someone waits for) and cleared by a waiter before it reads that count
  // again, all sequentially consistent: a waiter that consumed the flag sees the change, or this
  // read sees the flag clear and takes the locked path that releases it.
  if (atomicLoad(&set_) != 0) return;
  queue_.lock();
  if (atomicLoad(&set_) == 0) {
    if (autoReset_ != 0) {
      if (queue_.hasWaiters()) {
        queue_.releaseFirst(true);
      } else {
        atomicStore(&set_, 1u);
      }
    } else {
      atomicStore(&set_, 1u);
      queue_.releaseAll();
    }
  }
  queue_.unlock();
}

bool tEvent::wait(tStatus& status, tTimeout timeout, bool interruptible) {
  if (status.isFatal()) return false;
  queue_.lock();
  if (atomicLoad(&set_) != 0) {
    if (autoReset_ != 0) atomicStore(&set_, 0u);
    queue_.unlock();
    return true;
  }
  tWaiter waiter;
  return queue_.wait(waiter, timeout, interruptible, status);
}

}  // namespace nVQTESSA000
}  // namespace nVQEMBCANZYNQK000
