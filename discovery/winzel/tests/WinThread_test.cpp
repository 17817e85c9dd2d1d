// The Windows build's thread class on _beginthreadex.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "discovery/winzel/WinError.h"
#include "discovery/winzel/WinThread.h"
#include "winapi_sim_kernel.h"
#include "winapi_threads.h"

namespace {

using vq::zel::osdep::WinError;

// Run stores the ID of the thread it executes on and returns a recognisable value, so a test can
// check where the body ran and what became of its result.
class Worker : public vq::zel::osdep::win::Thread {
 public:
  std::atomic<uint32_t> ranOn{0};

 protected:
  uint32_t Run() override {
    ranOn = GetCurrentThreadId();
    return 4321;
  }
};

class WinThreadTest : public ::testing::Test {
 protected:
  // The debugger flag and injected failures live in the simulated kernel, not in the fixture;
  // without this reset they would leak into the next test.
  void TearDown() override { winapi_sim::ResetKernel(); }
};

TEST_F(WinThreadTest, StartAndJoin_RunTheBodyOnItsOwnThread) {
  // Must come before Start, which reports the thread's name only while a debugger is present.
  winapi_sim::SetDebuggerPresent(true);
  Worker worker;
  EXPECT_FALSE(worker.IsRunning());
  worker.Start("QMT NetworkCommunication Thread", 0x5000);
  EXPECT_TRUE(worker.IsRunning());
  worker.WaitForExit();  // keeps the handle
  DWORD exitCode = 0;
  ASSERT_TRUE(GetExitCodeThread(worker.Handle(), &exitCode));
  EXPECT_EQ(4321u, exitCode);  // Run's result
  EXPECT_EQ(worker.ThreadId(), worker.ranOn.load());
  EXPECT_NE(GetCurrentThreadId(), worker.ranOn.load());
  // Counted after the wait but before Join, so the drop of one checked below is the thread handle
  // that Join closes.
  const uint32_t handles = winapi_sim::OpenHandles();
  worker.Join();
  EXPECT_FALSE(worker.IsRunning());
  EXPECT_EQ(nullptr, worker.Handle());
  EXPECT_EQ(handles - 1, winapi_sim::OpenHandles());
  worker.Join();  // nothing left to join

  const auto raised = winapi_sim::RaisedExceptions();
  ASSERT_EQ(1u, raised.size());
  // Naming raises one exception with four arguments: 0x1000, a pointer to the name, the thread's
  // ID and 0.
  EXPECT_EQ(0x406D1388u, raised[0].code);
  ASSERT_EQ(4u, raised[0].arguments.size());
  EXPECT_EQ(0x1000u, raised[0].arguments[0]);
  EXPECT_STREQ("QMT NetworkCommunication Thread",
               reinterpret_cast<const char*>(raised[0].arguments[1]));
  EXPECT_EQ(worker.ThreadId(), raised[0].arguments[2]);
  EXPECT_EQ(0u, raised[0].arguments[3]);
}

TEST_F(WinThreadTest, Start_NamesNothingWithoutADebugger) {
  Worker worker;
  worker.Start("unseen", 0);
  worker.Join();
  EXPECT_TRUE(winapi_sim::RaisedExceptions().empty());
}

TEST_F(WinThreadTest, Start_FailuresThrowWinErrorAndReleaseTheHandle) {
  Worker worker;
  winapi_sim::FailCalls(winapi_sim::Call::kBeginThread, 1, ERROR_NOT_ENOUGH_MEMORY);
  try {
    worker.Start(nullptr, 0);
    FAIL() << "no throw";
  } catch (const WinError& e) {
    // The line number tells which step threw: 534 for the creation, 541 for the resume.
    EXPECT_EQ(534, e.GetLine());
    EXPECT_STREQ("osdep/Thread", e.GetFile());
    EXPECT_EQ(2, e.GetCode());
  }
  // The thread already exists when its resume fails, so that path has to close the handle and
  // bring the count back to this value.
  const uint32_t handles = winapi_sim::OpenHandles();
  winapi_sim::FailCalls(winapi_sim::Call::kResumeThread, 1, ERROR_ACCESS_DENIED);
  try {
    worker.Start(nullptr, 0);
    FAIL() << "no throw";
  } catch (const WinError& e) {
    EXPECT_EQ(541, e.GetLine());
    EXPECT_EQ(static_cast<int32_t>(ERROR_ACCESS_DENIED), e.GetOSError());
  }
  EXPECT_EQ(nullptr, worker.Handle());
  EXPECT_EQ(handles, winapi_sim::OpenHandles());
}

TEST_F(WinThreadTest, SleepMilliseconds_SleepsAtLeastThatLong) {
  const ULONGLONG before = GetTickCount64();
  vq::zel::osdep::win::SleepMilliseconds(5);
  // Only a lower bound is checked, since the scheduler may wake a thread later than asked.
  EXPECT_GE(GetTickCount64() - before, 5u);
}

}  // namespace
