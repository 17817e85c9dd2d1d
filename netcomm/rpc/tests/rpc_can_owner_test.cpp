// The CAN session owner: who gets the bus, who keeps it, and that nobody reserves it for another
// process. Owners are real child processes, so "still runs" is the kernel's answer.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "netcomm/rpc/CANSessionOwner.h"

namespace {

// A child process that waits until it is ended.
class Child {
 public:
  Child() {
    pid_ = fork();
    if (pid_ == 0) {
      pause();
      _exit(0);
    }
  }
  ~Child() { End(); }
  pid_t pid() const { return pid_; }
  void End() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      ended_ = true;
    }
  }

 private:
  pid_t pid_;
  bool ended_ = false;
};

}  // namespace

TEST(CANSessionOwner, BusStaysWithARunningOwnerAndPassesOnWhenItIsGone) {
  CANSessionOwner owner;
  Child a, b;
  ASSERT_GT(a.pid(), 0);
  ASSERT_GT(b.pid(), 0);
  EXPECT_EQ(-1, owner.Owner());
  EXPECT_TRUE(owner.Reserve(a.pid(), a.pid()));
  EXPECT_TRUE(owner.Reserve(a.pid(), a.pid()));
  EXPECT_FALSE(owner.Reserve(b.pid(), b.pid()));
  EXPECT_EQ(a.pid(), owner.Owner());

  a.End();
  EXPECT_TRUE(owner.Reserve(b.pid(), b.pid()));
  EXPECT_EQ(b.pid(), owner.Owner());
  // The old owner's id coming back is refused while the new owner runs.
  EXPECT_FALSE(owner.Reserve(a.pid(), a.pid()));
}

TEST(CANSessionOwner, NobodyReservesTheBusForAnotherProcess) {
  CANSessionOwner owner;
  Child a, b;
  EXPECT_FALSE(owner.Reserve(a.pid(), b.pid()));
  EXPECT_FALSE(owner.Reserve(a.pid(), std::nullopt));
  EXPECT_FALSE(owner.Reserve(-1, b.pid()));
  EXPECT_EQ(-1, owner.Owner());

  // Nor takes over a gone owner's bus under a false id.
  EXPECT_TRUE(owner.Reserve(a.pid(), a.pid()));
  a.End();
  EXPECT_FALSE(owner.Reserve(a.pid(), b.pid()));
  EXPECT_FALSE(owner.Reserve(-1, b.pid()));
  EXPECT_EQ(a.pid(), owner.Owner());
}

TEST(CANSessionOwner, OfTwoAtOnceExactlyOneGetsAFreeBus) {
  for (int round = 0; round < 50; ++round) {
    CANSessionOwner owner;
    Child child;
    std::atomic<int> granted{0};
    std::thread first([&] { granted += owner.Reserve(getpid(), getpid()); });
    std::thread second([&] { granted += owner.Reserve(child.pid(), child.pid()); });
    first.join();
    second.join();
    EXPECT_EQ(1, granted.load());
  }
}
