/*
 * Takes a waiter from queueing to release: wait() queues the caller's record under the lock it was
 * entered with, drops the lock and blocks, and a release or the expiry callback unlinks the record
 * under that same lock. Whether the record is still linked therefore settles a race between a
 * signal, a time-out and a release. The outcome travels back in the record's own status, which
 * wait() merges into the caller's.
 */
#include "vqembcanzynqk/vqtessa/tWaitQueue.h"

namespace nVQEMBCANZYNQK000 {
namespace nVQTESSA000 {

using namespace nVQTESSAS100;

void tWaitQueue::initialize(tStatus& status) {
  savedState_ = 0;
  listInitialize(&waiters_);
  lock_ = nVQHOSK100_createSpinLock();
  if (lock_ == nullptr) status.set(kStatusMemoryFull);
}

void tWaitQueue::destroy() {
  if (lock_ != nullptr) nVQHOSK100_destroySpinLock(lock_);
  lock_ = nullptr;
}

void tWaitQueue::release(tWaiter* waiter) {
  // Unlinked first: once its event is released, the waiter may return from wait() and its record
  // on the stack is gone.
  listUnlink(&waiter->link);
  nVQHOSK100_releaseSingleUseEvent(&waiter->event);
}

void tWaitQueue::releaseFirst(bool granted) {
  tWaiter* waiter = reinterpret_cast<tWaiter*>(waiters_.next);
  waiter->granted = granted;
  release(waiter);
}

void tWaitQueue::releaseAll() {
  while (hasWaiters()) releaseFirst(false);
}

void tWaitQueue::onTimeout(void* context) {
  tWaiter* waiter = static_cast<tWaiter*>(context);
  // Read before the release, because `waiter` must not be touched afterwards and the unlock still
  // needs the queue.
  tWaitQueue* queue = waiter->queue;
  queue->lock();
  // A waiter that was released first is no longer linked and keeps its good status, so the late
  // expiry changes nothing.
  if (listQueued(&waiter->link)) {
    waiter->status.set(kStatusTimedOut);
    queue->release(waiter);
  }
  queue->unlock();
}

bool tWaitQueue::wait(tWaiter& waiter, tTimeout timeout, bool interruptible, tStatus& status) {
  if (timeout == 0) {
    unlock();
    status.set(kStatusTimedOut);
    return false;
  }
  waiter.link.next = nullptr;
  waiter.link.prev = nullptr;
  waiter.status = tStatus();
  waiter.queue = this;
  waiter.granted = false;
  nVQHOSK100_initializeSingleUseEvent(&waiter.event);
  listAppend(&waiters_, &waiter.link);
  unlock();

  i32 result = 0;
  if (timeout < 0) {
    if (interruptible) {
      result = nVQHOSK100_waitForSingleUseEventInterruptible(&waiter.event);
    } else {
      nVQHOSK100_waitForSingleUseEvent(&waiter.event);
    }
  } else {
    nVQHOSK100_tTimeoutCallback onExpiry = {onTimeout, &waiter};
    u64 counts = static_cast<u64>(timeout);
    if (interruptible) {
      result = nVQHOSK100_waitForSingleUseEventTimeoutInterruptible(&waiter.event, counts, &onExpiry);
    } else {
      nVQHOSK100_waitForSingleUseEventTimeout(&waiter.event, counts, &onExpiry);
    }
  }
  // Only the interruptible waits assign `result`; after the others it is still 0.
  if (result < 0) {
    lock();
    bool stillQueued = listQueued(&waiter.link);
    if (stillQueued) {
      listUnlink(&waiter.link);
      status.set(kStatusInterrupted);
    }
    unlock();
    if (stillQueued) return false;
    // Released meanwhile: the release under the lock is complete, go on as a released waiter.
  }
  status.merge(waiter.status);
  return waiter.status.isNotFatal();
}

}  // namespace nVQTESSA000
}  // namespace nVQEMBCANZYNQK000
