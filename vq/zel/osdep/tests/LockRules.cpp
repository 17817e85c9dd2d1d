// Compiled by clang alone (-fsyntax-only) in two CTest checks, never linked: with
// VQ_UNLOCKED_ACCESS the analysis must reject the unlocked accesses; without it the file must
// compile cleanly under -Werror=thread-safety.
#include "vq/zel/ThreadSafety.h"
#include "vq/zel/osdep/Mutex.h"

namespace {

using vq::zel::osdep::MutexGuard;
using vq::zel::osdep::MutexHandle;

class Counter {
 public:
  void Add(int n) {
    MutexGuard guard(lock_);
    AddLocked(n);
  }
  bool TryAdd(int n) {
    if (lock_.TryLock() != 1) return false;
    AddLocked(n);
    lock_.Unlock();
    return true;
  }
  int Read() {
    MutexGuard guard(lock_);
    return value_;
  }
#ifdef VQ_UNLOCKED_ACCESS
  int ReadUnlocked() { return value_; }      // reading without the lock
  void AddUnlocked(int n) { AddLocked(n); }  // calling without the lock it requires
  void LockAndForget() { lock_.Lock(); }     // still held at the end
#endif

 private:
  void AddLocked(int n) VQ_REQUIRES(lock_) { value_ += n; }

  MutexHandle lock_;
  int value_ VQ_GUARDED_BY(lock_) = 0;
};

}  // namespace

int UseCounter() {
  Counter c;
  c.Add(1);
  c.TryAdd(2);
  return c.Read();
}
