#include "vq/zel/osdep/Thread.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "vq/zel/osdep/OSException.h"
#include "vq/zel/osdep/RealTimeKernel.h"
#include "vq/zel/osdep/Sleep.h"

namespace ex = vq::zel::exception;
using namespace vq::zel::osdep;

namespace {

// A thread whose Run calls a function given by the test.
class FunctionThread : public Thread {
 public:
  explicit FunctionThread(std::function<void(FunctionThread&)> body) : body_(std::move(body)) {}
  ~FunctionThread() override { JoinAndReset(); }

 protected:
  uint32_t Run() override {
    body_(*this);
    return 0;
  }

 private:
  std::function<void(FunctionThread&)> body_;
};

// A thread that waits until told to finish, so that the test can look at it while it runs.
class WaitingThread : public Thread {
 public:
  ~WaitingThread() override {
    Finish();
    JoinAndReset();
  }
  void Finish() { finish_ = true; }
  void Rearm() { finish_ = false; }
  bool Running() const { return running_; }
  void WaitUntilRunning() const {
    while (!running_) SleepMilliseconds(1);
  }

 protected:
  uint32_t Run() override {
    running_ = true;
    while (!finish_) SleepMilliseconds(1);
    running_ = false;
    return 0;
  }

 private:
  std::atomic<bool> finish_{false};
  std::atomic<bool> running_{false};
};

// The processors a thread of this process may run on, asked of the system directly: the starting
// mask is narrower when the process was started on a few processors (taskset), while a thread may
// still widen its own mask to every processor its cpuset allows.
CpuSet ProcessorsAThreadMayUse() {
  CpuSet result;
  std::thread([&result] {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    const long processors = sysconf(_SC_NPROCESSORS_CONF);
    for (long n = 0; n < processors && n < static_cast<long>(CpuSet::kProcessors); ++n) {
      CPU_SET(n, &mask);
    }
    if (sched_setaffinity(0, sizeof mask, &mask) != 0) return;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof mask, &mask) != 0) return;
    for (uint32_t n = 0; n < CpuSet::kProcessors; ++n) {
      if (CPU_ISSET(n, &mask)) result.Set(n);
    }
  }).join();
  return result;
}

std::string CurrentName() {
  char name[17] = {};
  prctl(PR_GET_NAME, name, 0, 0, 0);
  return name;
}

int ThreadsInProcess() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  }
  return -1;
}

}  // namespace

TEST(Thread, RunStartsOnlyAfterStartHasReturned) {
  // Start records the thread as created at its very end; a Run that began earlier would not know
  // itself yet.
  for (int i = 0; i < 200; ++i) {
    std::atomic<bool> knewItself{false};
    FunctionThread t([&](FunctionThread& self) { knewItself = self.IsCurrentThread(); });
    t.Start("order", 0);
    t.JoinAndReset();
    ASSERT_TRUE(knewItself.load()) << "iteration " << i;
  }
}

TEST(Thread, Names) {
  struct Row {
    const char* requested;
    const char* expected;
  };
  const Row rows[] = {
      {"qmt_net_comm", "qmt_net_comm"},
      {"abcdefghijklmnop", "abcdef...klmnop"},       // 16 bytes
      {"fifteen_bytes_x", "fifteen_bytes_x"},        // 15 bytes: unchanged
      {"a b", "a_b"},
      {"QMT NetworkCommunication Thread", "QMT_Ne...Thread"},
  };
  for (const Row& row : rows) {
    std::string seen;
    FunctionThread t([&](FunctionThread&) { seen = CurrentName(); });
    t.Start(row.requested, 0);
    t.JoinAndReset();
    EXPECT_EQ(seen, row.expected) << row.requested;
    EXPECT_EQ(std::strlen(row.expected) <= 15, true);
  }
  // The caller's own name is not touched.
  const std::string mine = CurrentName();
  FunctionThread unnamed([](FunctionThread&) {});
  unnamed.StartUnnamed(0);
  unnamed.JoinAndReset();
  EXPECT_EQ(CurrentName(), mine);
}

TEST(Thread, StackSizes) {
  ResetRealTimeKernelForTesting();
  ForceRealTimeKernelForTesting(false);
  pthread_attr_t fresh;
  pthread_attr_init(&fresh);
  size_t guard = 0;
  size_t systemDefault = 0;
  pthread_attr_getguardsize(&fresh, &guard);
  pthread_attr_getstacksize(&fresh, &systemDefault);
  pthread_attr_destroy(&fresh);

#ifdef VQ_SANITIZER_BUILD
  const size_t floor = Thread::kSanitizerMinimumStack;
#else
  const size_t floor = PTHREAD_STACK_MIN;
#endif
  EXPECT_EQ(Thread::StackSizeFor(20000), std::max<size_t>(20000 + guard, floor));
  EXPECT_EQ(Thread::StackSizeFor(1), floor);
  EXPECT_EQ(Thread::StackSizeFor(0x100000), std::max<size_t>(0x100000 + guard, floor));
  EXPECT_EQ(Thread::StackSizeFor(0xFFFFFFFFu), 0xFFFFFFFFu);  // no room for the guard
  EXPECT_EQ(Thread::StackSizeFor(0), 0u);
  ForceRealTimeKernelForTesting(true);
  EXPECT_EQ(Thread::StackSizeFor(0), 0x40000u);

  // What the threads actually get: at least what was asked for (the system rounds to its alignment,
  // within a page, and may hand out a somewhat larger cached stack).
  struct Row {
    bool realTime;
    uint32_t requested;
    size_t expected;
  };
  const Row rows[] = {
      {false, 20000, Thread::StackSizeFor(20000)},
      {false, 0, systemDefault},
      {true, 0, 0x40000},
      {true, 20000, Thread::StackSizeFor(20000)},
  };
  for (const Row& row : rows) {
    ForceRealTimeKernelForTesting(row.realTime);
    size_t actual = 0;
    FunctionThread t([&](FunctionThread&) {
      pthread_attr_t attr;
      pthread_getattr_np(pthread_self(), &attr);
      pthread_attr_getstacksize(&attr, &actual);
      pthread_attr_destroy(&attr);
    });
    t.Start("stack", row.requested);
    t.JoinAndReset();
    EXPECT_GE(actual + 4096, row.expected)
        << "real-time " << row.realTime << " requested " << row.requested;
  }
  ResetRealTimeKernelForTesting();
}

TEST(Thread, AllSignalsBlockedInTheThreadAndNotInTheCaller) {
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, nullptr, &before);
  static std::atomic<int> handled{0};
  handled = 0;
  struct sigaction action {};
  struct sigaction old {};
  action.sa_handler = [](int) { handled.fetch_add(1); };
  sigemptyset(&action.sa_mask);
  sigaction(SIGUSR1, &action, &old);

  std::atomic<pthread_t> id{0};
  std::atomic<bool> signalled{false};
  std::atomic<bool> allBlocked{true};
  std::atomic<bool> pending{false};
  FunctionThread t([&](FunctionThread&) {
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    for (int s = 1; s < NSIG; ++s) {
      // SIGKILL and SIGSTOP cannot be blocked; 32 and 33 belong to the C library.
      if (s == SIGKILL || s == SIGSTOP || s == 32 || s == 33) continue;
      if (sigismember(&mask, s) != 1) allBlocked = false;
    }
    id = pthread_self();
    while (!signalled) SleepMilliseconds(1);
    sigset_t waiting;
    sigpending(&waiting);
    pending = sigismember(&waiting, SIGUSR1) == 1;
  });
  t.Start("masked", 0);
  sigset_t after;
  pthread_sigmask(SIG_BLOCK, nullptr, &after);
  for (int s = 1; s < NSIG; ++s) {
    EXPECT_EQ(sigismember(&before, s), sigismember(&after, s)) << "caller's mask changed: " << s;
  }
  while (id.load() == 0) SleepMilliseconds(1);
  // A signal aimed at the thread itself stays pending there instead of running the handler.
  ASSERT_EQ(pthread_kill(id.load(), SIGUSR1), 0);
  signalled = true;
  t.JoinAndReset();
  EXPECT_TRUE(allBlocked.load());
  EXPECT_TRUE(pending.load());
  EXPECT_EQ(handled.load(), 0);
  sigaction(SIGUSR1, &old, nullptr);
}

TEST(Thread, StartingARunningThreadAgainFailsAndKeepsTheFirst) {
  WaitingThread t;
  t.Start("first", 0);
  t.WaitUntilRunning();
  try {
    t.Start("second", 0);
    FAIL() << "second start accepted";
  } catch (const ex::InvalidOperation& e) {
    EXPECT_STREQ(e.GetFile(), "vq/zel/osdep/Thread");
  }
  EXPECT_TRUE(t.Running());
  t.Finish();
  t.JoinAndReset();
  EXPECT_FALSE(t.Running());
  // After JoinAndReset the same object starts again.
  WaitingThread again;
  again.Start("again", 0);
  again.Finish();
  again.JoinAndReset();
  again.Rearm();
  again.Start("again", 0);
  again.WaitUntilRunning();
}

TEST(Thread, JoinWithoutAThreadAndFromInside) {
  FunctionThread never([](FunctionThread&) {});
  never.Join();  // never started: returns at once
  never.JoinAndReset();
  EXPECT_FALSE(never.IsCurrentThread());
  // Operations that need the thread report that there is none instead of crashing.
  try {
    never.GetScheduling();
    FAIL();
  } catch (const PosixError& e) {
    EXPECT_EQ(e.GetOSError(), ESRCH);
    EXPECT_EQ(e.GetLine(), 337);
  }
  CpuSet set;
  EXPECT_THROW(never.GetAffinity(set), PosixError);
  EXPECT_THROW(never.SetAffinity(set), PosixError);

  std::atomic<bool> returned{false};
  FunctionThread self([&](FunctionThread& me) {
    me.Join();  // from the thread itself: returns without waiting
    me.Join();
    returned = true;
  });
  self.Start("selfjoin", 0);
  self.Join();
  self.Join();  // second join: nothing to do
  EXPECT_TRUE(returned.load());
}

// The thread joins itself while another thread is joining it: the inner Join must not wait for the
// join lock that the outer Join holds until the thread ends.
TEST(Thread, JoinFromInsideWhileAnotherThreadJoins) {
  std::atomic<bool> outerJoining{false};
  std::atomic<bool> returned{false};
  FunctionThread t([&](FunctionThread& me) {
    while (!outerJoining) SleepMilliseconds(1);
    SleepMilliseconds(20);  // let the outer Join take the lock
    me.Join();
    returned = true;
  });
  t.Start("selfjoin2", 0);
  outerJoining = true;
  t.Join();
  EXPECT_TRUE(returned.load());
}

TEST(Thread, ConcurrentJoinsAllReturn) {
  WaitingThread t;
  t.Start("joined", 0);
  t.WaitUntilRunning();
  std::atomic<int> done{0};
  FunctionThread a([&](FunctionThread&) { t.Join(); done.fetch_add(1); });
  FunctionThread b([&](FunctionThread&) { t.Join(); done.fetch_add(1); });
  a.Start("joinerA", 0);
  b.Start("joinerB", 0);
  SleepMilliseconds(20);
  EXPECT_EQ(done.load(), 0);
  t.Finish();
  a.JoinAndReset();
  b.JoinAndReset();
  EXPECT_EQ(done.load(), 2);
}

TEST(Thread, PriorityTableAndArguments) {
  WaitingThread t;
  const uint32_t defaults[] = {0, 0, 0, 0, 0, 0x2000A, 0x20014, 0x1005F, 0x10063};
  for (uint32_t level = 0; level < 9; ++level) {
    EXPECT_EQ(t.GetPriorityTableEntry(level), defaults[level]) << level;
  }
  t.Start("prio", 0);
  t.WaitUntilRunning();
  EXPECT_EQ(t.GetScheduling(), 0u);  // SCHED_OTHER, priority 0
  EXPECT_EQ(t.GetPriorityLevel(), 4u);
  t.SetRelativePriority(0);
  EXPECT_EQ(t.GetScheduling(), 0u);
  try {
    t.SetPriorityLevel(9);
    FAIL();
  } catch (const ex::InvalidArgument& e) {
    EXPECT_EQ(e.GetLine(), 265);
  }
  for (int32_t bad : {5, -5, 100}) {
    try {
      t.SetRelativePriority(bad);
      ADD_FAILURE() << bad;
    } catch (const ex::InvalidArgument& e) {
      EXPECT_EQ(e.GetLine(), 255);
    }
  }
  // Another policy at priority 0 compares by priority only: level 0.
  t.SetScheduling(static_cast<uint32_t>(SCHED_BATCH) << 16);
  EXPECT_EQ(t.GetScheduling(), static_cast<uint32_t>(SCHED_BATCH) << 16);
  EXPECT_EQ(t.GetPriorityLevel(), 0u);
  t.SetScheduling(0);
  // An invalid priority for the policy is the system's to refuse.
  try {
    t.SetScheduling(5);  // SCHED_OTHER accepts only 0
    FAIL();
  } catch (const PosixError& e) {
    EXPECT_EQ(e.GetOSError(), EINVAL);
    EXPECT_EQ(e.GetLine(), 319);
  }
}

TEST(Thread, RealTimePriorityLevels) {
  WaitingThread t;
  t.Start("rtprio", 0);
  t.WaitUntilRunning();
  try {
    t.SetScheduling((static_cast<uint32_t>(SCHED_RR) << 16) | 15);
  } catch (const PosixError& e) {
    if (e.GetOSError() == EPERM) GTEST_SKIP() << "no permission for real-time scheduling";
    throw;
  }
  struct Row {
    uint32_t scheduling;
    uint32_t level;
  };
  const Row rows[] = {
      {(SCHED_RR << 16) | 15, 6}, {(SCHED_RR << 16) | 10, 5}, {(SCHED_RR << 16) | 1, 5},
      {(SCHED_FIFO << 16) | 95, 7}, {(SCHED_FIFO << 16) | 96, 8}, {(SCHED_FIFO << 16) | 99, 8},
  };
  for (const Row& row : rows) {
    t.SetScheduling(row.scheduling);
    EXPECT_EQ(t.GetScheduling(), row.scheduling);
    EXPECT_EQ(t.GetPriorityLevel(), row.level) << std::hex << row.scheduling;
  }
  for (uint32_t level : {5u, 6u, 7u, 8u, 4u}) {
    t.SetPriorityLevel(level);
    EXPECT_EQ(t.GetScheduling(), t.GetPriorityTableEntry(level));
    EXPECT_EQ(t.GetPriorityLevel(), level);
  }
  t.SetRelativePriority(-4);
  EXPECT_EQ(t.GetScheduling(), 0u);
}

TEST(Thread, Affinity) {
  WaitingThread t;
  t.Start("affinity", 0);
  t.WaitUntilRunning();
  CpuSet allowed;
  t.GetAffinity(allowed);
  ASSERT_GT(allowed.Count(), 0u);
  uint32_t first = 0;
  while (!allowed.IsSet(first)) ++first;
  CpuSet one;
  one.Set(first);
  t.SetAffinity(one);
  CpuSet now;
  t.GetAffinity(now);
  EXPECT_EQ(now, one);
  t.SetAffinityAllProcessors();
  t.GetAffinity(now);
  EXPECT_EQ(now, ProcessorsAThreadMayUse());
  for (uint32_t n = 0; n < CpuSet::kProcessors; ++n) {
    if (allowed.IsSet(n)) {
      EXPECT_TRUE(now.IsSet(n)) << n;  // never narrower than the start
    }
  }
  try {
    t.SetAffinity(CpuSet());  // an empty set cannot be applied
    FAIL();
  } catch (const PosixError& e) {
    EXPECT_EQ(e.GetOSError(), EINVAL);
    EXPECT_EQ(e.GetLine(), 357);
  }
}

TEST(CpuSet, SetClearAndLimits) {
  CpuSet s;
  EXPECT_EQ(s.Count(), 0u);
  s.Set(1024);
  EXPECT_FALSE(s.IsSet(1024));
  EXPECT_EQ(s.Count(), 0u);
  s.SetRange(5, 3);
  EXPECT_EQ(s.Count(), 0u);
  s.SetRange(0, 1023);
  for (uint32_t w = 0; w < CpuSet::kWords; ++w) EXPECT_EQ(s.Words()[w], 0xFFFFFFFFu);
  s.ClearRange(32, 63);
  EXPECT_EQ(s.Words()[1], 0u);
  EXPECT_TRUE(s.IsSet(31));
  EXPECT_FALSE(s.IsSet(32));
  s.Clear(0);
  EXPECT_EQ(s.Words()[0], 0xFFFFFFFEu);
  CpuSet t;
  t.Set(33);
  EXPECT_EQ(t.Words()[1], 2u);
  CpuSet copy = t;
  EXPECT_EQ(copy, t);
  t.SetRange(1000, 5000);
  EXPECT_EQ(t.Count(), 25u);
}

TEST(ThreadId, TextAndComparison) {
  const ThreadId self = CurrentThreadId();
  EXPECT_TRUE(self.IsCurrentThread());
  EXPECT_FALSE(ThreadId().IsCurrentThread());
  char expected[32];
  std::snprintf(expected, sizeof expected, "%lX", static_cast<unsigned long>(self.Native()));
  const vq::zel::NarrowString text = ThreadIdToString(self);
  EXPECT_STREQ(text.Data(), expected);
  EXPECT_STREQ(ThreadIdToString(ThreadId()).Data(), "0");
  EXPECT_STREQ(ThreadIdToString(ThreadId(static_cast<pthread_t>(0xABCDEF12u))).Data(), "ABCDEF12");
  EXPECT_TRUE(ThreadId(static_cast<pthread_t>(1)) < ThreadId(static_cast<pthread_t>(2)));
  EXPECT_NE(ThreadId(), self);
  YieldThread();
}

TEST(ThreadDeathTest, ExceptionLeavingRunEndsTheProcess) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_DEATH(
      {
        FunctionThread t([](FunctionThread&) { throw std::runtime_error("escaped"); });
        t.Start("thrower", 0);
        t.Join();
      },
      "");
}

// Many start and join cycles leave no thread and no memory behind.
TEST(ThreadReliability, ThousandStartJoinCyclesLeaveNothingBehind) {
  std::atomic<int> runs{0};
  {
    FunctionThread warm([&](FunctionThread&) { runs.fetch_add(1); });
    for (int i = 0; i < 10; ++i) {
      warm.Start("cycle", 20000);
      warm.JoinAndReset();
    }
  }
  const int threadsBefore = ThreadsInProcess();
  const size_t heapBefore = mallinfo2().uordblks;
  FunctionThread reused([&](FunctionThread&) { runs.fetch_add(1); });
  for (int i = 0; i < 500; ++i) {
    reused.Start("cycle", 20000);
    reused.JoinAndReset();
  }
  for (int i = 0; i < 500; ++i) {
    FunctionThread fresh([&](FunctionThread&) { runs.fetch_add(1); });
    fresh.Start(i % 2 ? "a rather long thread name" : nullptr, i % 3 ? 0 : 20000);
  }  // the destructor joins
  EXPECT_EQ(runs.load(), 1010);
  EXPECT_EQ(ThreadsInProcess(), threadsBefore);
  const size_t heapAfter = mallinfo2().uordblks;
  EXPECT_LT(heapAfter, heapBefore + 64 * 1024) << "heap grew by " << heapAfter - heapBefore;
}
