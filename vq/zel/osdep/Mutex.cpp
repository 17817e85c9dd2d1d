/*
 * Creates and destroys the mutex records and throws on behalf of the inline lock paths. Create
 * allocates the record, initialises the POSIX mutex inside it with a scoped set of attributes, and
 * returns it only when that worked.
 */
#include "vq/zel/osdep/Mutex.h"

#include <cerrno>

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
  // Null tells Create that there are no attributes to use; rc then keeps its starting ENOMEM and
  // the creation fails with it.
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
      // A refused protocol is not an error: the mutex is still created, without inheritance, and
      // the flag says so.
      mutex->priorityInheritance_ = pthread_mutexattr_setprotocol(attr, PTHREAD_PRIO_INHERIT) == 0;
    }
    pthread_mutexattr_settype(attr, PTHREAD_MUTEX_RECURSIVE);
    // A mutex that failed to initialise would fail every later lock; report it here instead.
    rc = pthread_mutex_init(&mutex->mutex_, attr);
  }
  if (rc != 0) {
    // Plain delete and not Destroy, because the POSIX mutex inside was never initialised and must
    // not be destroyed.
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

void RecursiveMutex::ThrowRecursionLimit() {
  exception::Throw<PosixError>(sites::kMutexRecursionLimit, EAGAIN);
}

void RecursiveMutex::ThrowLockFailure(int error) {
  exception::Throw<PosixError>(sites::kMutexLock, error);
}

void RecursiveMutex::ThrowTryLockFailure(int error) {
  exception::Throw<PosixError>(sites::kMutexTryLock, error);
}

}  // namespace osdep
}  // namespace zel
}  // namespace vq
