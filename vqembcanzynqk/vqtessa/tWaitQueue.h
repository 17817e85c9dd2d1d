// The waiting half that events and semaphores share: a layer spin lock taken at interrupt level, the
// interrupt state it saved, and the list of waiters. Each waiter waits on a layer single-use event of
// its own, kept on its stack, with a short status of its own.
//
// Waits never happen with the spin lock held. Whoever releases a waiter (a set, a semaphore release,
// the time-out callback) unlinks it and releases its single-use event under the spin lock, so a
// waiter that finds itself unlinked knows its event has been released.
#pragma once

#include "vqembcanzynqk/vqtessa/tList.h"
#include "vqembcanzynqk/vqtessa/tStatus.h"

namespace nVQEMBCANZYNQK000 {
namespace nVQTESSA000 {

using nVQTESSAS100::tStatus;

// Time-outs in layer timer counts: 0 polls, kWaitForever waits without a time-out.
typedef i64 tTimeout;
constexpr tTimeout kWaitForever = -1;

class tWaitQueue;

struct tWaiter {
  tListLink link;  // first: the list converts a link back to its waiter
  nVQHOSK100_tSingleUseEvent event;
  tStatus status;
  tWaitQueue* queue;
  bool granted;  // released with the resource itself (semaphores)
};

class tWaitQueue {
 public:
  // Creates the spin lock; -52000 when it cannot be created.
  void initialize(tStatus& status);
  // Destroys the spin lock when there is one.
  void destroy();
  bool valid() const { return lock_ != nullptr; }

  void lock() { savedState_ = nVQHOSK110_acquireSpinLockInterrupt(lock_); }
  void unlock() { nVQHOSK110_releaseSpinLockInterrupt(lock_, savedState_); }

  bool hasWaiters() const { return !listEmpty(&waiters_); }
  // Unlinks the first waiter and releases it; call with the lock held and a waiter queued.
  void releaseFirst(bool granted);
  // The same for every waiter.
  void releaseAll();

  // Called with the lock held by a caller that found nothing to take: a time-out of 0 sets -52007;
  // otherwise queues `waiter` at the tail, drops the lock and waits. Returns with the lock not held;
  // a time-out sets -52007 and a signal -52025 in `status`, and the result tells whether the waiter
  // was released.
  bool wait(tWaiter& waiter, tTimeout timeout, bool interruptible, tStatus& status);

 private:
  static void onTimeout(void* context);
  void release(tWaiter* waiter);

  nVQHOSK_tUPtr savedState_;
  nVQHOSK_tSpinLock lock_;
  tListLink waiters_;
};

}  // namespace nVQTESSA000
}  // namespace nVQEMBCANZYNQK000
