#include "vq/zel/osdep/Event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using vq::zel::osdep::Event;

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
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      if (e.Wait(300)) ++woken;
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  e.Set();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woken.load(), 1);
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
