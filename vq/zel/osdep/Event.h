// A signalled flag with a timed wait: the daemon's event object.
//
// The link object signals new driver-station data through one automatic-reset Event; robot programs
// wait on it (checkEvent). An automatic-reset event is cleared by the one waiter that takes it; a
// manual-reset event stays signalled until Reset. Waits use the monotonic clock, so setting the
// system clock (which the daemon does on the driver station's request) neither shortens nor stretches
// them.
//
// Every operation takes the event's own mutex; the waits release it while they sleep. Any number of
// threads may wait and set at the same time.
#pragma once

#include <pthread.h>

#include <cstdint>

namespace vq {
namespace zel {
namespace osdep {

class Event {
 public:
  static constexpr uint32_t kWaitForever = 0xFFFFFFFFu;

  // Throws PosixError when the system cannot create the mutex or condition variable.
  Event(bool manualReset, bool initiallySignalled);
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  // Signals; wakes every waiter of a manual-reset event, one waiter of an automatic-reset event.
  void Set();
  void Reset();
  bool IsSet();
  // Clears the signal of an automatic-reset event (as if a waiter had taken it).
  void Consume();
  // Whether the event was signalled; an automatic-reset event is cleared by taking it.
  bool TryWait();
  void WaitForever();
  // 0 behaves as TryWait, kWaitForever as WaitForever (true); any other value waits until signalled
  // or until ms milliseconds have passed, and returns whether it was signalled.
  bool Wait(uint32_t ms);

 private:
  // Takes the signal (lock held): true when signalled, cleared for an automatic-reset event.
  bool TakeLocked();

  pthread_mutex_t mutex_;
  pthread_cond_t condition_;
  bool manualReset_;
  bool signalled_;
};

}  // namespace osdep
}  // namespace zel
}  // namespace vq
