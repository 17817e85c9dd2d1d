/*
 * Implements the event as a flag guarded by a mutex, with a condition variable to sleep on.
 * Setters change the flag under the lock and then wake waiters; waiters recheck the flag in a loop
 * and take it through TakeLocked. The flag, not the wake-up, carries the signal, so a Set made
 * before anyone waits is not lost.
 */
#include "vq/zel/osdep/Event.h"

#include <time.h>

#include <cerrno>

#include "vq/zel/ThrowSites.h"
#include "vq/zel/osdep/OSException.h"

namespace vq {
namespace zel {
namespace osdep {
namespace {

// Locks the event's mutex for a scope.
class Locked {
 public:
  explicit Locked(pthread_mutex_t* m) : m_(m) { pthread_mutex_lock(m_); }
  ~Locked() { pthread_mutex_unlock(m_); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  pthread_mutex_t* m_;
};

}  // namespace

Event::Event(bool manualReset, bool initiallySignalled)
    : manualReset_(manualReset), signalled_(initiallySignalled) {
  int rc = pthread_mutex_init(&mutex_, nullptr);
  if (rc != 0) exception::Throw<PosixError>(sites::kEventCreate, rc);
  pthread_condattr_t attr;
  rc = pthread_condattr_init(&attr);
  if (rc == 0) {
    rc = pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    if (rc == 0) rc = pthread_cond_init(&condition_, &attr);
    pthread_condattr_destroy(&attr);
  }
  if (rc != 0) {
    // A throwing constructor gets no destructor call, so the mutex already created is destroyed
    // here.
    pthread_mutex_destroy(&mutex_);
    exception::Throw<PosixError>(sites::kEventCreate, rc);
  }
}

Event::~Event() {
  pthread_cond_destroy(&condition_);
  pthread_mutex_destroy(&mutex_);
}

void Event::Set() {
  Locked lock(&mutex_);
  signalled_ = true;
  if (manualReset_) {
    pthread_cond_broadcast(&condition_);
  } else {
    // One waiter is enough, since the first to take the signal clears it for the others.
    pthread_cond_signal(&condition_);
  }
}

void Event::Reset() {
  Locked lock(&mutex_);
  signalled_ = false;
}

bool Event::IsSet() {
  Locked lock(&mutex_);
  return signalled_;
}

void Event::Consume() {
  Locked lock(&mutex_);
  if (!manualReset_) signalled_ = false;
}

bool Event::TakeLocked() {
  if (!signalled_) return false;
  // Test and clear happen under one lock, so two waiters cannot both take the same automatic-reset
  // signal.
  if (!manualReset_) signalled_ = false;
  return true;
}

bool Event::TryWait() {
  Locked lock(&mutex_);
  return TakeLocked();
}

void Event::WaitForever() {
  Locked lock(&mutex_);
  while (!signalled_) pthread_cond_wait(&condition_, &mutex_);
  TakeLocked();
}

bool Event::Wait(uint32_t ms) {
  if (ms == 0) return TryWait();
  if (ms == kWaitForever) {
    WaitForever();
    return true;
  }
  // The timed wait takes an absolute time, so repeated wake-ups do not extend it. For 1500 ms from
  // 10.7 s, the sums are 11 s and 1200000000 ns, which the carry turns into 12.2 s.
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += static_cast<time_t>(ms / 1000);
  deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  Locked lock(&mutex_);
  // Spurious wake-ups and waiters that lost the signal to another go back to sleep until the deadline.
  while (!signalled_) {
    if (pthread_cond_timedwait(&condition_, &mutex_, &deadline) == ETIMEDOUT) break;
  }
  // Also runs after a timeout, so a signal set just as the deadline passed is still taken.
  return TakeLocked();
}

}  // namespace osdep
}  // namespace zel
}  // namespace vq
