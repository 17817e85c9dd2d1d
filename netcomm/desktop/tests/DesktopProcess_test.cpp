// The process-wide object: one object however many threads make the first call, no object made by
// the decoder's callback, and destruction that waits for the calls using the object.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "netcomm/desktop/tests/DesktopTestSupport.h"

namespace desktoptest {
namespace {

TEST_F(DesktopLinkTest, ConcurrentFirstCallsMakeOneObject) {
  for (int round = 0; round < 5; ++round) {
    std::atomic<int> ready{0};
    std::vector<NetworkCommunication*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i) {
      threads.emplace_back([&, i] {
        ++ready;
        while (ready < static_cast<int>(seen.size())) std::this_thread::yield();
        LinkUse use = ProcessLink::Use(&settings);
        seen[i] = use.get();
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(1u, std::set<NetworkCommunication*>(seen.begin(), seen.end()).size());
    EXPECT_NE(nullptr, seen[0]);
    EXPECT_TRUE(ProcessLink::Destroy());
    EXPECT_FALSE(ProcessLink::Exists());
  }
}

TEST_F(DesktopLinkTest, DestroyWaitsForTheCallsUsingTheObject) {
  start();
  std::atomic<bool> destroyed{false};
  LinkUse held = link();
  std::thread unreserve([&] {
    ProcessLink::Destroy();
    destroyed = true;
  });
  // The object is no longer handed out while it is being destroyed...
  ASSERT_TRUE(WaitFor([] { return !ProcessLink::Exists(); }));
  EXPECT_FALSE(ProcessLink::Use(nullptr));
  // ...but the call holding it can still use it.
  int32_t word = 0;
  EXPECT_EQ(0, held->getControlWord(&word));
  EXPECT_FALSE(destroyed);
  { LinkUse done = std::move(held); }
  unreserve.join();
  EXPECT_TRUE(destroyed);
}

TEST_F(DesktopLinkTest, TheDecodersCallbackNeverCreatesTheObject) {
  EXPECT_FALSE(ProcessLink::Exists());
  DecoderEventCallback(0x400);
  EXPECT_FALSE(ProcessLink::Exists());
  EXPECT_FALSE(ProcessLink::Destroy());
  start();
  DecoderEventCallback(0x400);
  DecoderEventCallback(0x1);
  EXPECT_EQ(0x401u, link()->takeTcpReceiveMask());
  EXPECT_EQ(0u, link()->takeTcpReceiveMask());
}

}  // namespace
}  // namespace desktoptest
