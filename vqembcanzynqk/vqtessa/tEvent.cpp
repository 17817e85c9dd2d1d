#include "vqembcanzynqk/vqtessa/tEvent.h"

namespace nVQEMBCANZYNQK000 {
namespace nVQTESSA000 {

using namespace nVQTESSAS100;

void tEvent::initialize(bool autoReset, bool initiallySet, tStatus& status) {
  autoReset_ = autoReset ? 1 : 0;
  set_ = initiallySet ? 1 : 0;
  queue_.initialize(status);
}

void tEvent::set() {
  queue_.lock();
  if (set_ == 0) {
    if (autoReset_ != 0) {
      if (queue_.hasWaiters()) {
        queue_.releaseFirst(true);
      } else {
        set_ = 1;
      }
    } else {
      set_ = 1;
      queue_.releaseAll();
    }
  }
  queue_.unlock();
}

bool tEvent::wait(tStatus& status, tTimeout timeout, bool interruptible) {
  if (status.isFatal()) return false;
  queue_.lock();
  if (set_ != 0) {
    if (autoReset_ != 0) set_ = 0;
    queue_.unlock();
    return true;
  }
  tWaiter waiter;
  return queue_.wait(waiter, timeout, interruptible, status);
}

}  // namespace nVQTESSA000
}  // namespace nVQEMBCANZYNQK000
