/*
 * Tests a flag read from a file, the remembered answer with its test overrides, and a spin lock
 * with its scope guard. The forced value is seen by later IsRealTimeKernel calls, so a reset must
 * come before the system's value is expected again. The lock tests go from one thread, through the
 * sequence of pauses, to threads that contend through SpinLockGuard.
 */
#include "vq/zel/osdep/RealTimeKernel.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "vq/zel/AtomicInt32.h"
#include "vq/zel/osdep/SpinLock.h"
#include "vq/zel/osdep/tests/TempDir.h"

using namespace vq::zel::osdep;

using vq::zel::AtomicInt32;

using vq::zel::testing::TempDir;

TEST(RealTimeKernel, FlagFileContents) {
  TempDir dir;
  struct Row {
    const char* content;
    bool realTime;
  };
  // A trailing newline is accepted but a leading space is not skipped, and a nonzero digit such as
  // 2 does not count as set.
  const Row rows[] = {{"1", true}, {"1\n", true}, {"0", false}, {"0\n", false},
                      {"", false}, {" 1", false}, {"2", false}};
  for (const Row& row : rows) {
    EXPECT_EQ(ReadRealTimeKernelFlag(dir.Write("realtime", row.content).c_str()), row.realTime)
        << '"' << row.content << '"';
  }
  EXPECT_FALSE(ReadRealTimeKernelFlag((dir.Path() + "/absent").c_str()));
  EXPECT_FALSE(ReadRealTimeKernelFlag(dir.Path().c_str()));  // a directory cannot be read
}

TEST(RealTimeKernel, ReadOnceAndForcedForTests) {
  const bool system = ReadRealTimeKernelFlag();
  ResetRealTimeKernelForTesting();
  EXPECT_EQ(IsRealTimeKernel(), system);
  ForceRealTimeKernelForTesting(true);
  EXPECT_TRUE(IsRealTimeKernel());
  ForceRealTimeKernelForTesting(false);
  EXPECT_FALSE(IsRealTimeKernel());
  // Dropping the forced false makes the threads below start from an unread flag, so their calls
  // can race on the first read.
  ResetRealTimeKernelForTesting();
  // Concurrent first calls all see the value read from the system.
  std::vector<std::thread> threads;
  AtomicInt32 agree(0);
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      if (IsRealTimeKernel() == system) agree.Increment();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(agree.Get(), 8);
}

TEST(SpinLock, TryLockAndUnlock) {
  SpinLock s;
  EXPECT_TRUE(s.TryLock());
  EXPECT_FALSE(s.TryLock());
  s.Unlock();
  s.Unlock();  // unlocking a free lock does nothing
  EXPECT_FALSE(s.IsLocked());
  EXPECT_TRUE(s.TryLock());
  s.Unlock();
}

TEST(SpinLock, PausesGrowByOneUpToTheCap) {
  struct Row {
    uint32_t cap;
    std::vector<uint32_t> pauses;
  };
  // With cap 3 the pause climbs 0, 1, 2, 3 and stays at 3; with cap 0 it never leaves 0.
  const Row rows[] = {{3, {0, 1, 2, 3, 3, 3}}, {0, {0, 0, 0}}, {100, {0, 1, 2, 3, 4}}};
  for (const Row& row : rows) {
    uint32_t p = 0;
    for (uint32_t expected : row.pauses) {
      EXPECT_EQ(p, expected) << "cap " << row.cap;
      p = SpinLockGuard::NextPause(p, row.cap);
    }
  }
}

TEST(SpinLock, GuardWaitsForHolderAndExcludesOthers) {
  SpinLock s;
  ASSERT_TRUE(s.TryLock());
  AtomicInt32 inside(0);
  std::thread waiter([&] {
    SpinLockGuard g(s, 3);
    inside.Increment();
  });
  usleep(50000);
  EXPECT_EQ(inside.Get(), 0);  // still waiting: the holder has not let go
  s.Unlock();
  waiter.join();
  EXPECT_EQ(inside.Get(), 1);
  EXPECT_FALSE(s.IsLocked());

  // A plain long has no protection of its own, so the total of 4 x 200 = 800 depends on the guard
  // excluding the other threads.
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        SpinLockGuard g(s, 1);
        ++counter;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 800);
}
