// LinkLock: the adapter link's read-write lock. Shared acquisitions that fail with EAGAIN (too many
// readers) are retried; any other failure, EDEADLK above all, throws std::system_error.
#pragma once

#include <pthread.h>

namespace nFctl {

class LinkLock {
 public:
  LinkLock();
  ~LinkLock();
  LinkLock(const LinkLock&) = delete;
  LinkLock& operator=(const LinkLock&) = delete;

  void LockShared();
  void Lock();
  void Unlock() noexcept;

 private:
  pthread_rwlock_t lock_;
};

class SharedGuard {
 public:
  explicit SharedGuard(LinkLock& lock) : lock_(lock) { lock_.LockShared(); }
  ~SharedGuard() { lock_.Unlock(); }
  SharedGuard(const SharedGuard&) = delete;
  SharedGuard& operator=(const SharedGuard&) = delete;

 private:
  LinkLock& lock_;
};

class ExclusiveGuard {
 public:
  explicit ExclusiveGuard(LinkLock& lock) : lock_(lock) { lock_.Lock(); }
  ~ExclusiveGuard() { lock_.Unlock(); }
  ExclusiveGuard(const ExclusiveGuard&) = delete;
  ExclusiveGuard& operator=(const ExclusiveGuard&) = delete;

 private:
  LinkLock& lock_;
};

}  // namespace nFctl
