/*
 * Hands out units under the wait queue's lock: acquire takes one or sleeps, and release either
 * grants a unit straight to a waiter or wakes the waiters to compete.
 */
#include "vqembcanzynqk/vqtessa/tSemaphore.h"

namespace nVQEMBCANZYNQK000 {
namespace nVQTESSA000 {

using namespace nVQTESSAS100;

void tSemaphore::initialize(u32 initialCount, tStatus& status) {
  decrementOnAcquire_ = 1;
  count_ = initialCount;
  queue_.initialize(status);
}

void tSemaphore::release() {
  queue_.lock();
  if (queue_.hasWaiters()) {
    if (count_ == 0) {
      // The count stays 0 because the unit travels with the wake-up: the waiter finds granted set
      // and returns without decrementing.
      queue_.releaseFirst(true);
    } else {
      ++count_;
      queue_.releaseAll();
    }
  } else {
    count_ = 1;
  }
  queue_.unlock();
}

bool tSemaphore::acquire(tStatus& status, tTimeout timeout, bool interruptible) {
  for (;;) {
    if (status.isFatal()) return false;
    queue_.lock();
    if (count_ > 0) {
      if (decrementOnAcquire_ != 0) --count_;
      queue_.unlock();
      return true;
    }
    tWaiter waiter;
    // Entered with the lock held; the next pass locks again, so wait has to come back with it
    // released.
    if (!queue_.wait(waiter, timeout, interruptible, status)) return false;
    if (waiter.granted) return true;
  }
}

void tSemaphore::unsupported(tStatus& status) { status.set(kStatusNotSupported); }

}  // namespace nVQTESSA000
}  // namespace nVQEMBCANZYNQK000
