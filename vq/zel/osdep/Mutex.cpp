#include "vq/zel/osdep/Mutex.h"

#include <cerrno>
#include <climits>

#include "vq/zel/ThrowSites.h"
#include "vq/zel/osdep/OSException.h"
#include "vq/zel/osdep/RealTimeKernel.h"

namespace vq {
namespace zel {
namespace osdep {

namespace {

// Owns a set of mutex attributes for a scope.
class MutexAttributes {
 public:
  MutexAttributes() : ok_(pthread_mutexattr_init(&attr_) == 0) {}
  ~MutexAttributes() {
    if (ok_) pthread_mutexattr_destroy(&attr_);
  }
  pthread_mutexattr_t* Get() { return ok_ ? &attr_ : nullptr; }

 private:
  pthread_mutexattr_t attr_;
  bool ok_;
};

}  // namespace

RecursiveMutex* RecursiveMutex::Create() {
  RecursiveMutex* mutex = new RecursiveMutex();
  MutexAttributes attributes;
  pthread_mutexattr_t* attr = attributes.Get();
  int rc = ENOMEM;
  if (attr != nullptr) {
    if (IsRealTimeKernel()) {
      mutex->priorityInheritance_ = pthread_mutexattr_setprotocol(attr, PTHREAD_PRIO_INHERIT) == 0;
    }
    pthread_mutexattr_settype(attr, PTHREAD_MUTEX_RECURSIVE);
    // A mutex that failed to initialise would fail every later lock; report it here instead.
    rc = pthread_mutex_init(&mutex->mutex_, attr);
  }
  if (rc != 0) {
    delete mutex;
    exception::Throw<PosixError>(sites::kMutexCreate, rc);
  }
  return mutex;
}

void RecursiveMutex::Destroy(RecursiveMutex* mutex) noexcept {
  if (mutex == nullptr) return;
  pthread_mutex_destroy(&mutex->mutex_);
  delete mutex;
}

// Recursion is counted here rather than in the POSIX mutex: the owner re-enters without a system
// call and the POSIX mutex is held exactly once while count > 0.
int32_t RecursiveMutex::Lock() {
  const pthread_t self = pthread_self();
  if (pthread_equal(owner_.load(std::memory_order_relaxed), self)) {
    if (count_ == INT32_MAX) exception::Throw<PosixError>(sites::kMutexRecursionLimit, EAGAIN);
    return count_++;
  }
  const int rc = pthread_mutex_lock(&mutex_);
  if (rc != 0) exception::Throw<PosixError>(sites::kMutexLock, rc);
  owner_.store(self, std::memory_order_relaxed);
  return count_++;
}

int32_t RecursiveMutex::TryLock() {
  const pthread_t self = pthread_self();
  if (pthread_equal(owner_.load(std::memory_order_relaxed), self)) {
    if (count_ == INT32_MAX) exception::Throw<PosixError>(sites::kMutexRecursionLimit, EAGAIN);
    ++count_;
    return 1;
  }
  const int rc = pthread_mutex_trylock(&mutex_);
  if (rc == EBUSY || rc == EINVAL) return 0;
  // Anything else is a failure, not a lock: claiming ownership here would let two threads in.
  if (rc != 0) exception::Throw<PosixError>(sites::kMutexTryLock, rc);
  owner_.store(self, std::memory_order_relaxed);
  ++count_;
  return 1;
}

int32_t RecursiveMutex::Unlock() noexcept {
  if (!IsLockedByCurrentThread()) return EPERM;
  if (count_ > 0) --count_;
  if (count_ > 0) return 0;
  owner_.store(pthread_t(), std::memory_order_relaxed);
  return pthread_mutex_unlock(&mutex_);
}

}  // namespace osdep
}  // namespace zel
}  // namespace vq
