// The in-process lock of the whole system: a recursive mutex that knows its owner.
//
// RecursiveMutex wraps a recursive POSIX mutex that uses priority inheritance on a real-time kernel
// (IsRealTimeKernel), so that a high-priority daemon thread never waits behind a low-priority holder
// that cannot run. It records the owning thread and the recursion depth. MutexHandle owns one and is
// what the daemon, the thread class and the caches hold; MutexGuard locks one for a scope.
//
// Only the owner writes the owner and count fields. Any thread may read the owner (relaxed atomic):
// only the owner can find its own id there, so IsLockedByCurrentThread needs no lock.
//
// MutexHandle is a capability and MutexGuard a scoped one for clang's thread-safety analysis
// (vq/zel/ThreadSafety.h): data marked VQ_GUARDED_BY(a handle) can only be touched under it.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "vq/zel/ThreadSafety.h"

namespace vq {
namespace zel {
namespace osdep {

class RecursiveMutex {
 public:
  // A new unlocked mutex on the heap (owner none, count 0); priority inheritance when
  // IsRealTimeKernel() is true. Throws PosixError when the system cannot create the mutex.
  static RecursiveMutex* Create();
  // Destroys the POSIX mutex and frees the record; null is ignored. The mutex must be unlocked.
  static void Destroy(RecursiveMutex* mutex) noexcept;

  // Waits until the mutex is the caller's, then raises the recursion count. Returns the count as it
  // was before (0 for a first lock). A failing system lock is reported: PosixError with its error
  // number, and the mutex is unchanged. A depth beyond INT32_MAX fails the same way (EAGAIN).
  inline int32_t Lock();
  // Takes the mutex without waiting: 1 when it is now the caller's (count raised), 0 when another
  // thread holds it (EBUSY) or the mutex is not valid (EINVAL). Any other failure of the system call
  // throws PosixError and leaves the mutex unchanged.
  inline int32_t TryLock();
  // Undoes one Lock or TryLock of the caller: lowers the count and releases the mutex when the count
  // reaches 0. Returns 0 on success. A caller that does not own the mutex changes nothing and gets
  // EPERM (not 0, which would tell it that it released a lock it never held).
  inline int32_t Unlock() noexcept;
  bool IsLockedByCurrentThread() const noexcept {
    return pthread_equal(owner_.load(std::memory_order_relaxed), pthread_self()) != 0;
  }

  // Recursion depth of the owner; meaningful only to the owner.
  int32_t GetCount() const noexcept { return count_; }
  // For tests and diagnostics: the POSIX mutex itself.
  pthread_mutex_t* NativeHandle() noexcept { return &mutex_; }
  // Whether the mutex was created with the priority-inheritance protocol.
  bool UsesPriorityInheritance() const noexcept { return priorityInheritance_; }

  RecursiveMutex(const RecursiveMutex&) = delete;
  RecursiveMutex& operator=(const RecursiveMutex&) = delete;

 private:
  RecursiveMutex() = default;
  ~RecursiveMutex() = default;

  // The failure paths, out of line so that the inline fast paths stay small.
  [[noreturn]] static void ThrowRecursionLimit();
  [[noreturn]] static void ThrowLockFailure(int error);
  [[noreturn]] static void ThrowTryLockFailure(int error);

  // 0 (no thread) when unlocked.
  std::atomic<pthread_t> owner_{0};
  pthread_mutex_t mutex_;
  int32_t count_ = 0;
  bool priorityInheritance_ = false;
};

// Lock, TryLock and Unlock are inline: an uncontended lock costs little more than the system call,
// and an out-of-line call around the system's atomic operations would double it.
//
// Recursion is counted here rather than in the POSIX mutex: the owner re-enters without a system
// call, and the POSIX mutex is held exactly once while count > 0.
inline int32_t RecursiveMutex::Lock() {
  const pthread_t self = pthread_self();
  if (pthread_equal(owner_.load(std::memory_order_relaxed), self)) {
    if (count_ == INT32_MAX) ThrowRecursionLimit();
    return count_++;
  }
  const int rc = pthread_mutex_lock(&mutex_);
  if (rc != 0) ThrowLockFailure(rc);
  owner_.store(self, std::memory_order_relaxed);
  return count_++;
}

inline int32_t RecursiveMutex::TryLock() {
  const pthread_t self = pthread_self();
  if (pthread_equal(owner_.load(std::memory_order_relaxed), self)) {
    if (count_ == INT32_MAX) ThrowRecursionLimit();
    ++count_;
    return 1;
  }
  const int rc = pthread_mutex_trylock(&mutex_);
  if (rc == EBUSY || rc == EINVAL) return 0;
  // Anything else is a failure, not a lock: claiming ownership here would let two threads in.
  if (rc != 0) ThrowTryLockFailure(rc);
  owner_.store(self, std::memory_order_relaxed);
  ++count_;
  return 1;
}

inline int32_t RecursiveMutex::Unlock() noexcept {
  if (!IsLockedByCurrentThread()) return EPERM;
  // The owner always has a count of 1 or more.
  if (--count_ > 0) return 0;
  owner_.store(pthread_t(), std::memory_order_relaxed);
  return pthread_mutex_unlock(&mutex_);
}

// Owns exactly one RecursiveMutex for its lifetime; not copied. Each operation forwards to the
// mutex with the same result and the same failures.
class VQ_CAPABILITY("mutex") MutexHandle {
 public:
  MutexHandle() : mutex_(RecursiveMutex::Create()) {}
  ~MutexHandle() { RecursiveMutex::Destroy(mutex_); }
  MutexHandle(const MutexHandle&) = delete;
  MutexHandle& operator=(const MutexHandle&) = delete;

  int32_t Lock() VQ_ACQUIRE() { return mutex_->Lock(); }
  int32_t Unlock() noexcept VQ_RELEASE() { return mutex_->Unlock(); }
  // 1 when the mutex is now the caller's.
  int32_t TryLock() VQ_TRY_ACQUIRE(1) { return mutex_->TryLock(); }
  bool IsLockedByCurrentThread() const noexcept { return mutex_->IsLockedByCurrentThread(); }

  RecursiveMutex& Get() noexcept { return *mutex_; }

 private:
  RecursiveMutex* mutex_;
};

// Locks a MutexHandle in its constructor and unlocks it in its destructor. When Lock throws, the
// guard is not built and nothing is unlocked.
class VQ_SCOPED_CAPABILITY MutexGuard {
 public:
  explicit MutexGuard(MutexHandle& mutex) VQ_ACQUIRE(mutex) : mutex_(mutex) { mutex_.Lock(); }
  ~MutexGuard() VQ_RELEASE() { mutex_.Unlock(); }
  MutexGuard(const MutexGuard&) = delete;
  MutexGuard& operator=(const MutexGuard&) = delete;

 private:
  MutexHandle& mutex_;
};

}  // namespace osdep
}  // namespace zel
}  // namespace vq
