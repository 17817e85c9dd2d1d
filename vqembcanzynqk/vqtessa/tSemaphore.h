// tSemaphore: a counting semaphore on the framework's waiters. Nothing in this driver uses one; it
// belongs to the framework's support routines.
#pragma once

#include "vqembcanzynqk/vqtessa/tWaitQueue.h"

namespace nVQEMBCANZYNQK000 {
namespace nVQTESSA000 {

class tSemaphore {
 public:
  // Creates the spin lock (-52000 when it cannot be created).
  void initialize(u32 initialCount, tStatus& status);
  void destroy() { queue_.destroy(); }

  // With waiters: a count of 0 hands the unit to the first waiter, otherwise the count goes up and
  // every waiter tries again. Without waiters the count becomes 1.
  void release();
  // Time-out 0 polls (-52007 unless the count is above 0); kWaitForever waits without one; an
  // interrupted wait sets -52025, an expired one -52007.
  bool acquire(tStatus& status, tTimeout timeout, bool interruptible);
  bool acquire(tStatus& status) { return acquire(status, kWaitForever, false); }
  // Not offered: -52002.
  void unsupported(tStatus& status);
  u32 count() const { return count_; }

 private:
  u8 decrementOnAcquire_;
  u32 count_;
  tWaitQueue queue_;
};

}  // namespace nVQTESSA000
}  // namespace nVQEMBCANZYNQK000
