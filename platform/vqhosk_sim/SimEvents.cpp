// Single-use events on a virtual clock. A waiter blocks until its event is released, its timed wait
// expires (the expiry callback then runs and is expected to release the event), or, when the wait is
// interruptible, a test signals it. A wait never returns while its expiry callback runs, and never
// leaves a callback behind: that is the layer's promise to the driver.
#include <algorithm>
#include <condition_variable>
#include <list>

#include "SimCommon.h"
#include "VqhoskSim.h"

namespace vqhosk_sim {
namespace {

enum class Timer { kNone, kPending, kFiring, kFired };

struct Wait {
  nVQHOSK100_tSingleUseEvent* event;
  bool interruptible;
  bool signalled;
  Timer timer;
  uint64_t deadline;
  nVQHOSK100_tTimeoutCallback* onExpiry;
};

constexpr int32_t kInterrupted = -4;

std::mutex gMutex;
std::condition_variable gChanged;
uint64_t gNow = 0;
std::list<Wait*> gWaits;

bool Released(const nVQHOSK100_tSingleUseEvent* event) { return event->state[0] != 0; }

// Runs one expiry callback without the lock; the wait stays listed (and its caller blocked) until
// the callback has returned.
void FireLocked(std::unique_lock<std::mutex>& lock, Wait* wait) {
  wait->timer = Timer::kFiring;
  nVQHOSK100_tTimeoutCallback* onExpiry = wait->onExpiry;
  lock.unlock();
  onExpiry->callback(onExpiry->context);
  lock.lock();
  wait->timer = Timer::kFired;
  gChanged.notify_all();
}

int32_t WaitOn(nVQHOSK100_tSingleUseEvent* event, bool interruptible, bool timed, uint64_t timeout,
               nVQHOSK100_tTimeoutCallback* onExpiry) {
  std::unique_lock<std::mutex> lock(gMutex);
  Wait wait{event, interruptible, false, timed ? Timer::kPending : Timer::kNone,
            timeout > UINT64_MAX - gNow ? UINT64_MAX : gNow + timeout, onExpiry};
  gWaits.push_back(&wait);
  gChanged.notify_all();
  for (;;) {
    if (wait.timer == Timer::kPending && gNow >= wait.deadline) {
      FireLocked(lock, &wait);
      continue;
    }
    if (wait.timer != Timer::kFiring) {
      if (Released(event)) break;
      if (wait.interruptible && wait.signalled) break;
    }
    gChanged.wait(lock);
  }
  gWaits.remove(&wait);
  gChanged.notify_all();
  return Released(event) ? 0 : kInterrupted;
}

}  // namespace

void ResetEvents() {
  std::lock_guard<std::mutex> lock(gMutex);
  gNow = 0;
  gWaits.clear();
}

uint64_t Now() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gNow;
}

void AdvanceClock(uint64_t counts) {
  std::unique_lock<std::mutex> lock(gMutex);
  gNow += counts;
  for (;;) {
    auto due = std::find_if(gWaits.begin(), gWaits.end(), [](const Wait* w) {
      return w->timer == Timer::kPending && gNow >= w->deadline;
    });
    if (due == gWaits.end()) break;
    FireLocked(lock, *due);
  }
  gChanged.notify_all();
}

size_t BlockedWaits() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gWaits.size();
}

void WaitForBlockedWaits(size_t n) {
  std::unique_lock<std::mutex> lock(gMutex);
  gChanged.wait(lock, [n] { return gWaits.size() >= n; });
}

size_t SignalWaiters() {
  std::lock_guard<std::mutex> lock(gMutex);
  size_t count = 0;
  for (Wait* wait : gWaits) {
    if (wait->interruptible && !wait->signalled) {
      wait->signalled = true;
      ++count;
    }
  }
  gChanged.notify_all();
  return count;
}

}  // namespace vqhosk_sim

using namespace vqhosk_sim;

extern "C" {

void nVQHOSK100_initializeSingleUseEvent(nVQHOSK100_tSingleUseEvent* event) {
  std::lock_guard<std::mutex> lock(gMutex);
  event->state[0] = 0;
}

void nVQHOSK100_releaseSingleUseEvent(nVQHOSK100_tSingleUseEvent* event) {
  std::lock_guard<std::mutex> lock(gMutex);
  if (Released(event)) ReportError("single-use event released twice");
  event->state[0] = 1;
  gChanged.notify_all();
}

void nVQHOSK100_waitForSingleUseEvent(nVQHOSK100_tSingleUseEvent* event) {
  WaitOn(event, false, false, 0, nullptr);
}

nVQHOSK_tI32 nVQHOSK100_waitForSingleUseEventInterruptible(nVQHOSK100_tSingleUseEvent* event) {
  return WaitOn(event, true, false, 0, nullptr);
}

void nVQHOSK100_waitForSingleUseEventTimeout(nVQHOSK100_tSingleUseEvent* event,
                                             nVQHOSK_tU64 timeout,
                                             nVQHOSK100_tTimeoutCallback* onExpiry) {
  WaitOn(event, false, true, timeout, onExpiry);
}

nVQHOSK_tI32 nVQHOSK100_waitForSingleUseEventTimeoutInterruptible(
    nVQHOSK100_tSingleUseEvent* event, nVQHOSK_tU64 timeout, nVQHOSK100_tTimeoutCallback* onExpiry) {
  return WaitOn(event, true, true, timeout, onExpiry);
}

nVQHOSK_tU64 nVQHOSK100_getTimerInterval(void) { return kNanosecondsPerCount; }

nVQHOSK_tU64 nVQHOSK110_getTimerCount(void) { return Now(); }

}  // extern "C"
