#include "vq/zel/osdep/Mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

#include "vq/zel/osdep/RealTimeKernel.h"

using vq::zel::osdep::ForceRealTimeKernelForTesting;
using vq::zel::osdep::MutexGuard;
using vq::zel::osdep::MutexHandle;
using vq::zel::osdep::ResetRealTimeKernelForTesting;

namespace {

// Runs f on another thread and waits for it.
template <class F>
void OnOtherThread(F f) {
  std::thread t(f);
  t.join();
}

}  // namespace

TEST(Mutex, RecursiveLockCountsAndReleasesAfterLastUnlock) {
  MutexHandle m;
  EXPECT_FALSE(m.IsLockedByCurrentThread());
  EXPECT_EQ(m.Lock(), 0);
  EXPECT_EQ(m.Lock(), 1);
  EXPECT_EQ(m.Get().GetCount(), 2);
  EXPECT_TRUE(m.IsLockedByCurrentThread());
  EXPECT_EQ(m.Unlock(), 0);
  EXPECT_TRUE(m.IsLockedByCurrentThread());
  EXPECT_EQ(m.Unlock(), 0);
  EXPECT_FALSE(m.IsLockedByCurrentThread());
  EXPECT_EQ(m.Get().GetCount(), 0);
  // Free for another thread now.
  OnOtherThread([&] {
    EXPECT_EQ(m.TryLock(), 1);
    EXPECT_EQ(m.Unlock(), 0);
  });
}

TEST(Mutex, UnlockByNonOwnerChangesNothingAndIsNotReportedAsSuccess) {
  MutexHandle m;
  // Unlocked mutex: nobody owns it.
  EXPECT_EQ(m.Unlock(), EPERM);
  m.Lock();
  m.Lock();
  OnOtherThread([&] {
    EXPECT_EQ(m.Unlock(), EPERM);
    EXPECT_FALSE(m.IsLockedByCurrentThread());
    EXPECT_EQ(m.TryLock(), 0);  // still held by the first thread
  });
  EXPECT_TRUE(m.IsLockedByCurrentThread());
  EXPECT_EQ(m.Get().GetCount(), 2);
  EXPECT_EQ(m.Unlock(), 0);
  EXPECT_EQ(m.Unlock(), 0);
  EXPECT_EQ(m.Unlock(), EPERM);  // one unlock too many
}

TEST(Mutex, TryLockFromOtherThreadFailsAndFromHolderRaisesCount) {
  MutexHandle m;
  EXPECT_EQ(m.TryLock(), 1);
  OnOtherThread([&] { EXPECT_EQ(m.TryLock(), 0); });
  EXPECT_EQ(m.TryLock(), 1);
  EXPECT_EQ(m.Get().GetCount(), 2);
  m.Unlock();
  m.Unlock();
  EXPECT_FALSE(m.IsLockedByCurrentThread());
}

TEST(Mutex, GuardUnlocksOnEveryPath) {
  MutexHandle m;
  try {
    MutexGuard g(m);
    MutexGuard inner(m);
    EXPECT_EQ(m.Get().GetCount(), 2);
    throw 1;
  } catch (int) {
  }
  EXPECT_FALSE(m.IsLockedByCurrentThread());
  OnOtherThread([&] { EXPECT_EQ(m.TryLock(), 1); m.Unlock(); });
}

// Whether glibc made the POSIX mutex a priority-inheritance mutex: its kind carries the PI bit.
static bool NativeMutexIsPriorityInheriting(pthread_mutex_t* m) {
#ifdef __GLIBC__
  constexpr int kPrioInheritBit = 32;  // PTHREAD_MUTEX_PRIO_INHERIT_NP in glibc's internal kinds
  return (m->__data.__kind & kPrioInheritBit) != 0;
#else
  (void)m;
  return true;
#endif
}

TEST(Mutex, PriorityInheritanceOnlyOnRealTimeKernel) {
  ForceRealTimeKernelForTesting(true);
  {
    MutexHandle rt;
    EXPECT_TRUE(rt.Get().UsesPriorityInheritance());
    EXPECT_TRUE(NativeMutexIsPriorityInheriting(rt.Get().NativeHandle()));
    // A PI mutex behaves like any other to its users.
    EXPECT_EQ(rt.Lock(), 0);
    EXPECT_EQ(rt.Lock(), 1);
    OnOtherThread([&] { EXPECT_EQ(rt.TryLock(), 0); });
    rt.Unlock();
    rt.Unlock();
    OnOtherThread([&] { EXPECT_EQ(rt.TryLock(), 1); rt.Unlock(); });
  }
  ForceRealTimeKernelForTesting(false);
  {
    MutexHandle plain;
    EXPECT_FALSE(plain.Get().UsesPriorityInheritance());
#ifdef __GLIBC__
    EXPECT_FALSE(NativeMutexIsPriorityInheriting(plain.Get().NativeHandle()));
#endif
  }
  ResetRealTimeKernelForTesting();
}

// Many threads take the lock recursively and update a plain counter inside; any hole in the mutual
// exclusion shows as a lost update (and as a race under ThreadSanitizer).
TEST(Mutex, RecursiveLockingAcrossThreadsKeepsExactCount) {
  for (bool realTime : {false, true}) {
    ForceRealTimeKernelForTesting(realTime);
    MutexHandle m;
    long counter = 0;
    constexpr int kThreads = 8;
    constexpr int kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) {
          MutexGuard outer(m);
          long seen = counter;
          {
            MutexGuard inner(m);
            if (i % 2 == 0) {
              ASSERT_EQ(m.TryLock(), 1);
              counter = seen + 1;
              m.Unlock();
            } else {
              counter = seen + 1;
            }
          }
        }
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, static_cast<long>(kThreads) * kRounds) << "real-time " << realTime;
    EXPECT_FALSE(m.IsLockedByCurrentThread());
  }
  ResetRealTimeKernelForTesting();
}
