#include "vq/zel/osdep/Event.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "vq/zel/osdep/tests/ThreadSleeping.h"

namespace {

using vq::zel::osdep::Event;

// Polls until cond holds, for at most ten seconds (a loaded machine is slow).
bool WaitUntil(const std::function<bool()>& cond) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!cond()) {
    if (std::chrono::steady_clock::now() >= deadline) return cond();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

TEST(Event, AutomaticResetIsTakenByOneWait) {
  Event e(false, false);
  EXPECT_FALSE(e.Wait(0));
  e.Set();
  EXPECT_TRUE(e.IsSet());
  EXPECT_TRUE(e.Wait(50));
  EXPECT_FALSE(e.IsSet());
  EXPECT_FALSE(e.Wait(20));  // times out

  e.Set();
  e.Consume();
  EXPECT_FALSE(e.TryWait());
  Event initially(false, true);
  EXPECT_TRUE(initially.TryWait());
  EXPECT_FALSE(initially.TryWait());
}

TEST(Event, ManualResetStaysSignalledUntilReset) {
  Event e(true, false);
  e.Set();
  EXPECT_TRUE(e.TryWait());
  EXPECT_TRUE(e.Wait(10));
  e.Consume();  // no effect on a manual-reset event
  EXPECT_TRUE(e.IsSet());
  e.WaitForever();
  EXPECT_TRUE(e.Wait(Event::kWaitForever));
  e.Reset();
  EXPECT_FALSE(e.TryWait());
}

TEST(Event, ManualResetSetWakesEveryWaiter) {
  Event e(true, false);
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i) {
    waiters.emplace_back([&] {
      if (e.Wait(Event::kWaitForever)) ++woken;
    });
  }
  e.Set();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woken.load(), 4);
  EXPECT_TRUE(e.IsSet());
}

TEST(Event, AutomaticResetSetWakesOneOfSeveralWaiters) {
  Event e(false, false);
  std::atomic<int> woken{0};
  std::vector<std::atomic<long>> tids(3);
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&, i] {
      tids[i] = ::syscall(SYS_gettid);
      if (e.Wait(60000)) ++woken;
    });
  }
  // Set only once every waiter sleeps in its wait.
  ASSERT_TRUE(WaitUntil([&] {
    for (const auto& tid : tids) {
      if (tid == 0 || !ThreadSleeping(tid)) return false;
    }
    return true;
  }));
  // Each set is taken by one waiter and leaves the others waiting for the next: a set that woke
  // more than one would leave a later set untaken.
  for (int set = 1; set <= 3; ++set) {
    e.Set();
    EXPECT_TRUE(WaitUntil([&] { return woken >= set; })) << set;
    EXPECT_EQ(woken.load(), set);
    EXPECT_FALSE(e.IsSet());
  }
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woken.load(), 3);
  EXPECT_FALSE(e.IsSet());
}

TEST(Event, TimedWaitWakesWhenAnotherThreadSets) {
  Event e(false, false);
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    e.Set();
  });
  EXPECT_TRUE(e.Wait(60000));
  setter.join();
}

}  // namespace
