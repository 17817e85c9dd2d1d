// Failures of the system's mutex calls cannot be provoked on a healthy system, so this program puts
// its own pthread_mutex_init, _lock and _trylock in front of the C library's (symbol interposition)
// and makes them fail on request for one chosen mutex. Everything else passes straight through.
#include <dlfcn.h>
#include <pthread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "vq/zel/osdep/Mutex.h"
#include "vq/zel/osdep/OSException.h"

// ThreadSanitizer puts its own versions of these calls in front of the C library's; a program that
// replaces them as well cannot run under it.
#if defined(__SANITIZE_THREAD__)
TEST(MutexFailure, NotUnderThreadSanitizer) { GTEST_SKIP() << "replaces calls the sanitizer intercepts"; }
#else

namespace {

std::atomic<pthread_mutex_t*> g_failTarget{nullptr};
std::atomic<int> g_failError{0};
std::atomic<int> g_failNextInit{0};

template <class Fn>
Fn Real(std::atomic<Fn>& slot, const char* name) {
  Fn f = slot.load();
  if (f == nullptr) {
    f = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
    slot.store(f);
  }
  return f;
}

using LockFn = int (*)(pthread_mutex_t*);
using InitFn = int (*)(pthread_mutex_t*, const pthread_mutexattr_t*);
std::atomic<LockFn> g_realLock{nullptr};
std::atomic<LockFn> g_realTryLock{nullptr};
std::atomic<InitFn> g_realInit{nullptr};

}  // namespace

extern "C" int pthread_mutex_lock(pthread_mutex_t* m) {
  if (m == g_failTarget.load()) return g_failError.load();
  return Real(g_realLock, "pthread_mutex_lock")(m);
}

extern "C" int pthread_mutex_trylock(pthread_mutex_t* m) {
  if (m == g_failTarget.load()) return g_failError.load();
  return Real(g_realTryLock, "pthread_mutex_trylock")(m);
}

extern "C" int pthread_mutex_init(pthread_mutex_t* m, const pthread_mutexattr_t* a) {
  int e = g_failNextInit.exchange(0);
  if (e != 0) return e;
  return Real(g_realInit, "pthread_mutex_init")(m, a);
}

using vq::zel::osdep::MutexHandle;
using vq::zel::osdep::PosixError;
using vq::zel::osdep::RecursiveMutex;

namespace {

class FailingMutex {
 public:
  FailingMutex(MutexHandle& m, int error) {
    g_failError = error;
    g_failTarget = m.Get().NativeHandle();
  }
  ~FailingMutex() { g_failTarget = nullptr; }
};

}  // namespace

TEST(MutexFailure, FailedLockIsReportedAndTakesNothing) {
  MutexHandle m;
  {
    FailingMutex fail(m, EAGAIN);
    try {
      m.Lock();
      FAIL() << "Lock reported success";
    } catch (const PosixError& e) {
      EXPECT_EQ(e.GetOSError(), EAGAIN);
      EXPECT_EQ(e.GetCode(), 42);
      EXPECT_STREQ(e.GetFile(), "vq/zel/osdep/Mutex");
      EXPECT_NE(e.GetLine(), 0);
    }
    EXPECT_FALSE(m.IsLockedByCurrentThread());
    EXPECT_EQ(m.Get().GetCount(), 0);
    EXPECT_EQ(m.Unlock(), EPERM);
  }
  EXPECT_EQ(m.Lock(), 0);
  EXPECT_EQ(m.Unlock(), 0);
}

TEST(MutexFailure, TryLockReportsBusyAndInvalidAsNotTakenAndThrowsOnOtherErrors) {
  MutexHandle m;
  struct Row {
    int error;
    bool throws;
  };
  const Row rows[] = {{EBUSY, false}, {EINVAL, false}, {EAGAIN, true}, {EDEADLK, true}};
  for (const Row& row : rows) {
    FailingMutex fail(m, row.error);
    if (row.throws) {
      try {
        m.TryLock();
        ADD_FAILURE() << "no exception for error " << row.error;
      } catch (const PosixError& e) {
        EXPECT_EQ(e.GetOSError(), row.error);
      }
    } else {
      EXPECT_EQ(m.TryLock(), 0) << row.error;
    }
    EXPECT_FALSE(m.IsLockedByCurrentThread()) << row.error;
    EXPECT_EQ(m.Get().GetCount(), 0) << row.error;
  }
}

TEST(MutexFailure, HolderReentersWithoutAskingTheSystemAgain) {
  MutexHandle m;
  ASSERT_EQ(m.Lock(), 0);
  FailingMutex fail(m, EAGAIN);  // the system would refuse; the owner does not need it
  EXPECT_EQ(m.Lock(), 1);
  EXPECT_EQ(m.TryLock(), 1);
  EXPECT_EQ(m.Unlock(), 0);
  EXPECT_EQ(m.Unlock(), 0);
  EXPECT_EQ(m.Unlock(), 0);
  EXPECT_FALSE(m.IsLockedByCurrentThread());
}

TEST(MutexFailure, FailedCreationThrows) {
  g_failNextInit = ENOMEM;
  try {
    MutexHandle m;
    FAIL() << "creation reported success";
  } catch (const PosixError& e) {
    EXPECT_EQ(e.GetOSError(), ENOMEM);
  }
  EXPECT_EQ(g_failNextInit.load(), 0);
}

#endif  // __SANITIZE_THREAD__
