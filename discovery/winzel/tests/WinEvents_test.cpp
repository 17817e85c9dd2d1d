// Named events, waits on them and the critical-section locks of the Windows build, with real
// threads.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "WinTestSupport.h"
#include "discovery/winzel/Corelot.h"
#include "discovery/winzel/NamedEvent.h"
#include "discovery/winzel/WinError.h"
#include "discovery/winzel/WinMutex.h"
#include "winapi_sim_kernel.h"

namespace {

using vq::zel::osdep::NamedEvent;
using vq::zel::osdep::WaitForEvents;
using vq::zel::osdep::WinError;
using vq::zel::win::WideString;
using winzel_test::ThrownAt;

// Exercises named events, waits on several of them and recursive locks against a simulated kernel,
// using real threads where one side must block. Events created under one name reach the same
// kernel object, so a change through one wrapper is visible through the other. Failures are
// injected or provoked with closed handles, and the thrown error's source position is compared.
// The teardown clears the simulated kernel's shared state between tests.
class WinEvents : public ::testing::Test {
 protected:
  void TearDown() override { winapi_sim::ResetKernel(); }
};

// The named object the stand-in holds under a name, or null.
const winapi_sim::NamedObject* FindObject(const std::vector<winapi_sim::NamedObject>& objects,
                                          const std::u16string& name) {
  for (const auto& o : objects) {
    if (o.name == name) return &o;
  }
  return nullptr;
}

TEST_F(WinEvents, NamedEvent_IsOneEventPerGlobalNameWithALowIntegrityLabel) {
  NamedEvent first(WideString(u"browse-7f00"), true, false);
  NamedEvent second(WideString(u"browse-7f00"), false, true);  // opens the first: flags ignored
  // Unsignalled although the second constructor asked for an initially set event, which shows that
  // the first creation decided the state.
  EXPECT_FALSE(second.IsSignalled());
  first.Set();
  EXPECT_TRUE(second.IsSignalled());
  EXPECT_TRUE(second.IsSignalled());  // manual reset, as created
  second.Reset();
  EXPECT_FALSE(first.IsSignalled());

  // Held in a local variable because FindObject returns a pointer into this vector, which is still
  // read below.
  const auto objects = winapi_sim::NamedObjects();
  const winapi_sim::NamedObject* o = FindObject(objects, u"Global\\browse-7f00");
  ASSERT_NE(nullptr, o);
  EXPECT_EQ(2u, o->handles);
  EXPECT_TRUE(o->security.valid && o->security.selfRelative);
  EXPECT_TRUE(o->security.daclPresent && o->security.daclNull);
  EXPECT_EQ("(ML;;NW;;;LW)", o->security.saclText);

  first.Close();
  second.Close();
  // The object disappears only once both handles counted above are closed.
  EXPECT_EQ(nullptr, FindObject(winapi_sim::NamedObjects(), u"Global\\browse-7f00"));
  EXPECT_EQ("osdep/NamedEvent:68", ThrownAt<WinError>([&] { second.IsSignalled(); }));
  EXPECT_EQ("osdep/NamedEvent:99", ThrownAt<WinError>([&] { second.Wait(); }));
}

TEST_F(WinEvents, SecurityDescriptor_KeepsTheNullDaclWhenTheLabelDoesNotConvert) {
  winapi_sim::FailCalls(winapi_sim::Call::kConvertSecurityDescriptor, 1, ERROR_INVALID_PARAMETER);
  // The block count is taken before the call so that the last check can show the failed conversion
  // left no system buffer behind.
  const int64_t localBlocks = winapi_sim::LiveLocalBlocks();
  alignas(8) unsigned char buffer[vq::zel::osdep::kSecurityDescriptorBytes];
  ASSERT_TRUE(vq::zel::osdep::LowIntegritySecurityDescriptor(buffer, sizeof buffer));
  const auto d = winapi_sim::DescribeSecurityDescriptor(buffer);
  EXPECT_TRUE(d.daclPresent && d.daclNull);
  EXPECT_FALSE(d.saclPresent);
  EXPECT_EQ(localBlocks, winapi_sim::LiveLocalBlocks());
}

TEST_F(WinEvents, NamedEvent_CreationFailureThrowsWinError) {
  winapi_sim::FailCalls(winapi_sim::Call::kCreateEvent, 1, ERROR_ACCESS_DENIED);
  try {
    NamedEvent e(WideString(u"refused"), false, false);
    FAIL() << "no throw";
  } catch (const WinError& e) {
    EXPECT_EQ(45, e.GetLine());
    EXPECT_STREQ("osdep/NamedEvent", e.GetFile());
    EXPECT_EQ(static_cast<int32_t>(0x80070005u), e.GetCode());
    EXPECT_STREQ("Access is denied", e.what());
  }
}

TEST_F(WinEvents, WaitForEvents_AnyAllTimeoutAndFailure) {
  NamedEvent data(WideString(u"data"), false, false);
  NamedEvent exit(WideString(u"exit"), true, false);
  NamedEvent* both[2] = {&data, &exit};
  EXPECT_EQ(-1, WaitForEvents(2, both, false, 0));
  EXPECT_EQ(-1, WaitForEvents(2, both, false, 10));

  // Only the exit event gets set here, hence index 1. It is a manual-reset event that is not reset
  // again, so it stays signalled for the remaining waits.
  std::thread setter([&] { exit.Set(); });
  EXPECT_EQ(1, WaitForEvents(2, both, false, -1));  // -1 never times out
  setter.join();
  data.Set();
  EXPECT_EQ(0, WaitForEvents(2, both, false, -1));  // the lower index first
  // Waiting for all needs both events: exit is still set but data is not, so the zero time-out
  // expires at once.
  EXPECT_EQ(-1, WaitForEvents(2, both, true, 0));   // data was taken by the wait above
  std::thread again([&] { data.Set(); });
  EXPECT_EQ(0, WaitForEvents(2, both, true, -1));
  again.join();
  EXPECT_FALSE(data.IsSignalled());  // the wait for all took the auto-reset event

  // A broken handle fails the wait: an exception, never -1, which would read as a time-out.
  data.Close();
  try {
    WaitForEvents(2, both, false, -1);
    FAIL() << "no throw";
  } catch (const WinError& e) {
    EXPECT_EQ(130, e.GetLine());
    EXPECT_EQ(static_cast<int32_t>(ERROR_INVALID_HANDLE), e.GetOSError());
  }
  // One more than the 64 objects a single Windows wait accepts, so the call fails on the count
  // even though the exit event is still open.
  std::vector<NamedEvent*> many(65, &exit);
  EXPECT_EQ("osdep/NamedEvent:130",
            ThrownAt<WinError>([&] { WaitForEvents(65, many.data(), false, 0); }));
}

TEST_F(WinEvents, Locks_AreRecursiveAndExcludeOtherThreads) {
  vq::zel::osdep::win::MutexHandle mutex;
  Corelot::CvqCS cs;
  cs.set(3);
  // Two locks need two unlocks. With one missing, this thread would keep ownership and the workers
  // below would block forever.
  ASSERT_TRUE(cs.lock(0));
  ASSERT_TRUE(cs.lock(1000));  // recursive; the wait argument is ignored
  cs.unlock();
  cs.unlock();
  // A plain long suffices because each increment runs with both locks held; 4 threads of 5000
  // rounds give 20000.
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 5000; ++i) {
        std::lock_guard<vq::zel::osdep::win::MutexHandle> outer(mutex);
        std::lock_guard<vq::zel::osdep::win::MutexHandle> inner(mutex);
        cs.lock(0);
        ++counter;
        cs.unlock();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(20000, counter);
}

}  // namespace
