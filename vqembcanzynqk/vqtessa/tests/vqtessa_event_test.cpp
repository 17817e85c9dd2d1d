// Events and semaphores on the simulated layer's virtual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "vqembcanzynqk/tests/SimFixture.h"
#include "vqembcanzynqk/vqtessa/tEvent.h"
#include "vqembcanzynqk/vqtessa/tSemaphore.h"

namespace {

using namespace nVQEMBCANZYNQK000;
using namespace nVQEMBCANZYNQK000::nVQTESSA000;

class CanEventTest : public vqembcan_test::SimFixture {
 protected:
  void SetUp() override {
    SimFixture::SetUp();
    tStatus status;
    event_.initialize(true, false, status);
    ASSERT_EQ(status.getCode(), 0);
  }
  void TearDown() override {
    event_.destroy();
    SimFixture::TearDown();
  }

  // Waits on the event from another thread and returns its status code once it has returned.
  int waitInThread(tTimeout timeout, bool interruptible, void (*meanwhile)()) {
    tStatus status;
    std::thread waiter([&] { event_.wait(status, timeout, interruptible); });
    vqhosk_sim::WaitForBlockedWaits(1);
    meanwhile();
    waiter.join();
    return status.getCode();
  }

  tEvent event_;
};

TEST_F(CanEventTest, WaitOutcomes) {
  struct Case {
    const char* name;
    tTimeout timeout;
    bool interruptible;
    void (*meanwhile)();
    int expected;
  } cases[] = {
      {"expires on the virtual clock", 50, false, [] { vqhosk_sim::AdvanceClock(50); }, -52007},
      {"a signal ends an interruptible wait", kWaitForever, true,
       [] { EXPECT_EQ(vqhosk_sim::SignalWaiters(), 1u); }, -52025},
      {"a signal ends a timed interruptible wait", 1000, true,
       [] { vqhosk_sim::SignalWaiters(); }, -52025},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(waitInThread(c.timeout, c.interruptible, c.meanwhile), c.expected) << c.name;
  }
  // A set releases exactly one waiter and leaves the auto-reset event clear.
  tStatus status;
  std::thread waiter([&] { event_.wait(status, kWaitForever, false); });
  vqhosk_sim::WaitForBlockedWaits(1);
  event_.set();
  waiter.join();
  EXPECT_EQ(status.getCode(), 0);
  event_.wait(status, 0, false);
  EXPECT_EQ(status.getCode(), -52007);
}

TEST_F(CanEventTest, PollTakesASetEventAndAFailedStatusIsLeftAlone) {
  tStatus status;
  event_.set();
  event_.set();  // still one set: auto-reset events do not count
  EXPECT_TRUE(event_.wait(status, 0, false));
  EXPECT_FALSE(event_.wait(status, 0, false));
  EXPECT_EQ(status.getCode(), -52007);
  event_.set();
  EXPECT_FALSE(event_.wait(status, 0, false));  // failure held: nothing taken
  tStatus fresh;
  EXPECT_TRUE(event_.wait(fresh, 0, false));

  tEvent manual;
  manual.initialize(false, false, fresh);
  std::atomic<int> released{0};
  std::thread a([&] { tStatus s; if (manual.wait(s, kWaitForever, false)) ++released; });
  std::thread b([&] { tStatus s; if (manual.wait(s, kWaitForever, false)) ++released; });
  vqhosk_sim::WaitForBlockedWaits(2);
  manual.set();
  a.join();
  b.join();
  EXPECT_EQ(released, 2);
  EXPECT_TRUE(manual.wait(fresh, 0, false));  // manual reset: stays set
  manual.destroy();
}

// The expiry and a set race: the set is never lost. Either the waiter got it, or the event is left
// set for the next wait.
TEST_F(CanEventTest, TimedWaitRacingASetLosesNoWakeUp) {
  for (int i = 0; i < 300; ++i) {
    tStatus status;
    bool got = false;
    std::thread waiter([&] { got = event_.wait(status, 10, i % 2 == 0); });
    vqhosk_sim::WaitForBlockedWaits(1);
    std::thread clock([] { vqhosk_sim::AdvanceClock(10); });
    event_.set();
    clock.join();
    waiter.join();
    tStatus poll;
    bool leftSet = event_.wait(poll, 0, false);
    EXPECT_NE(got, leftSet) << "iteration " << i;
    EXPECT_EQ(got ? 0 : -52007, status.getCode());
  }
}

TEST_F(CanEventTest, SemaphoreCountsAndHandsOver) {
  tStatus status;
  tSemaphore semaphore;
  semaphore.initialize(1, status);
  EXPECT_TRUE(semaphore.acquire(status, 0, false));
  EXPECT_FALSE(semaphore.acquire(status, 0, false));
  EXPECT_EQ(status.getCode(), -52007);

  tStatus waited;
  std::thread waiter([&] { semaphore.acquire(waited); });
  vqhosk_sim::WaitForBlockedWaits(1);
  semaphore.release();  // count 0: the unit goes straight to the waiter
  waiter.join();
  EXPECT_EQ(waited.getCode(), 0);
  EXPECT_EQ(semaphore.count(), 0u);

  tStatus expired;
  std::thread timed([&] { semaphore.acquire(expired, 5, true); });
  vqhosk_sim::WaitForBlockedWaits(1);
  vqhosk_sim::AdvanceClock(5);
  timed.join();
  EXPECT_EQ(expired.getCode(), -52007);

  semaphore.release();
  semaphore.release();
  EXPECT_EQ(semaphore.count(), 1u);  // without waiters the count becomes 1
  tStatus other;
  semaphore.unsupported(other);
  EXPECT_EQ(other.getCode(), -52002);
  semaphore.destroy();

  vqhosk_sim::FailNthSpinLock(1);
  tStatus noLock;
  tSemaphore broken;
  broken.initialize(0, noLock);
  EXPECT_EQ(noLock.getCode(), -52000);
  broken.destroy();
}

}  // namespace
