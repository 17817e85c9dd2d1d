// Critical sections of the Windows-API stand-in: recursive POSIX mutexes that know their owner, so
// that misuse which Windows leaves undefined ends the process with a message instead.
#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "kernel/KernelObjects.h"
#include "winapi_sync.h"

namespace {

// Backs each critical section with a heap-allocated lock that initialising creates and deleting
// frees. Entering takes the mutex first and then records owner and depth, so both are written only
// while the mutex is held; leaving undoes them in reverse. A section must be initialised before
// any other call, since all of them reach the lock through one checked lookup that aborts on null.
struct SectionLock {
  pthread_mutex_t mutex;
  std::atomic<DWORD> owner{0};  // written by the owner only
  LONG recursion = 0;
};

[[noreturn]] void Misuse(const char* what) {
  std::fprintf(stderr, "Windows-API stand-in: %s\n", what);
  std::abort();
}

SectionLock* LockOf(LPCRITICAL_SECTION section) {
  if (section == nullptr || section->lock == nullptr) Misuse("critical section not initialised");
  return static_cast<SectionLock*>(section->lock);
}

}  // namespace

extern "C" {

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION section) {
  auto* lock = new SectionLock;
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  if (pthread_mutex_init(&lock->mutex, &attr) != 0) Misuse("critical section cannot be created");
  pthread_mutexattr_destroy(&attr);
  section->lock = lock;
}

void WINAPI EnterCriticalSection(LPCRITICAL_SECTION section) {
  SectionLock* lock = LockOf(section);
  if (pthread_mutex_lock(&lock->mutex) != 0) Misuse("EnterCriticalSection failed");
  lock->owner.store(winapi_kernel::CurrentThreadId(), std::memory_order_relaxed);
  ++lock->recursion;
}

BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION section) {
  SectionLock* lock = LockOf(section);
  // A recursive mutex lets its owner succeed here again, so FALSE normally means another thread
  // holds it.
  if (pthread_mutex_trylock(&lock->mutex) != 0) return FALSE;
  lock->owner.store(winapi_kernel::CurrentThreadId(), std::memory_order_relaxed);
  ++lock->recursion;
  return TRUE;
}

void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION section) {
  SectionLock* lock = LockOf(section);
  // Relaxed order is enough: only this thread ever stores its own id, so a stale value cannot look
  // like ownership.
  if (lock->owner.load(std::memory_order_relaxed) != winapi_kernel::CurrentThreadId()) {
    Misuse("LeaveCriticalSection by a thread that does not own the section");
  }
  // The owner is cleared before the unlock; afterwards it could wipe out the id the next owner has
  // just stored.
  if (--lock->recursion == 0) lock->owner.store(0, std::memory_order_relaxed);
  pthread_mutex_unlock(&lock->mutex);
}

void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION section) {
  SectionLock* lock = LockOf(section);
  const DWORD owner = lock->owner.load(std::memory_order_relaxed);
  if (owner != 0 && owner != winapi_kernel::CurrentThreadId()) {
    Misuse("DeleteCriticalSection of a section another thread holds");
  }
  // A held mutex must not be destroyed, so a section entered three times is unlocked three times
  // first.
  while (lock->recursion > 0) {
    --lock->recursion;
    pthread_mutex_unlock(&lock->mutex);
  }
  pthread_mutex_destroy(&lock->mutex);
  delete lock;
  section->lock = nullptr;
}

}  // extern "C"
