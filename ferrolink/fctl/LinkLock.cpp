/*
 * Wraps a pthread read-write lock so that a failure to initialise or acquire it surfaces as an
 * exception.
 */
#include "LinkLock.h"

#include <sched.h>

#include <cerrno>
#include <system_error>

namespace nFctl {

LinkLock::LinkLock() {
  int error = pthread_rwlock_init(&lock_, nullptr);
  if (error != 0) throw std::system_error(error, std::generic_category(), "adapter link lock");
}

LinkLock::~LinkLock() { pthread_rwlock_destroy(&lock_); }

void LinkLock::LockShared() {
  // Having too many readers is a passing state, so the thread yields and tries again, with no
  // limit on the retries.
  int error;
  while ((error = pthread_rwlock_rdlock(&lock_)) == EAGAIN) sched_yield();
  if (error != 0) throw std::system_error(error, std::generic_category(), "adapter link lock");
}

void LinkLock::Lock() {
  int error = pthread_rwlock_wrlock(&lock_);
  if (error != 0) throw std::system_error(error, std::generic_category(), "adapter link lock");
}

void LinkLock::Unlock() noexcept { pthread_rwlock_unlock(&lock_); }

}  // namespace nFctl
