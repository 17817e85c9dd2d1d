// Link churn: a driver station connects, goes silent past the link time-out and comes back, round
// after round, while robot-program threads hammer messages, events and getters. Nothing may crash,
// hang, or leave a thread or descriptor behind.
#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "netcomm/link/tests/LinkMessageSpy.h"

using namespace linktest;

namespace {

size_t CountEntries(const char* directory) {
  size_t n = 0;
  if (DIR* d = ::opendir(directory)) {
    while (const dirent* e = ::readdir(d)) n += e->d_name[0] != '.' ? 1 : 0;
    ::closedir(d);
  }
  return n;
}

// The real current generation: every round opens the TCP listeners anew and a stream connects.
class LinkChurnTest : public LinkFixture {
 protected:
  void SetUp() override {
    LinkFixture::SetUp();
    settings.decoderFactory = TcpDecoderFactory;
  }
};

TEST_F(LinkChurnTest, FiftyLostAndRegainedLinksUnderRobotProgramLoad) {
  // A sanitizer runtime starts a helper thread of its own at the first thread creation; let that
  // happen before counting, and let the joined thread leave the system's list, where it can stay
  // for a moment after the join.
  long helper = 0;
  std::thread([&] { helper = ::syscall(SYS_gettid); }).join();
  const std::string helperTask = "/proc/self/task/" + std::to_string(helper);
  ASSERT_TRUE(WaitFor([&] { return ::access(helperTask.c_str(), F_OK) != 0; }));
  const size_t fdsBefore = CountEntries("/proc/self/fd");
  const size_t threadsBefore = CountEntries("/proc/self/task");
  {
    startLink();
    QMTNetComm_Event event;  // (0, 0), fields zero
    link->setEvent(event);

    std::atomic<bool> running{true};
    std::atomic<uint64_t> calls{0};
    std::vector<std::thread> hammers;
    // Stops and joins the hammers on every way out, a failed assertion included.
    struct JoinAll {
      std::atomic<bool>& running;
      std::vector<std::thread>& threads;
      ~JoinAll() {
        running = false;
        for (std::thread& t : threads) {
          if (t.joinable()) t.join();
        }
      }
    } joinAll{running, hammers};
    hammers.emplace_back([&] {
      while (running) {
        link->sendConsoleLine("line\n");
        ++calls;
      }
    });
    hammers.emplace_back([&] {
      while (running) {
        link->sendError(true, 1, false, "details", "location", "stack");
        ++calls;
      }
    });
    for (int i = 0; i < 2; ++i) {
      hammers.emplace_back([&] {
        std::vector<QMTNetComm_Event> result;
        while (running) {
          link->checkEvent(result, 100);
          ++calls;
        }
      });
    }
    hammers.emplace_back([&] {
      while (running) {
        float seconds;
        int32_t station;
        int16_t axes[8];
        std::vector<uint8_t> gameData;
        char name[NetworkCommunication::kNameCapacity];
        link->getMatchTime(&seconds);
        link->getAllianceStation(&station);
        link->getJoystickAxes(0, axes, 7);
        link->getMatchInfo(name, nullptr, nullptr, nullptr, gameData);
        link->getCommProtocolVersion();
        link->setJoystickOutputs(0, 1, 2, 3);
        link->flushMessageQueues();
        ++calls;
      }
    });

    double now = 1000.0;
    for (int round = 0; round < 50; ++round) {
      FakeNow() = now;
      ASSERT_FALSE(exchange(ControlPacket(1, kControlEnabled)).empty()) << "round " << round;
      tcptest::Client stream;
      ASSERT_TRUE(ConnectStream(link, stream)) << "round " << round;
      ASSERT_FALSE(exchange(ControlPacket(2, kControlEnabled)).empty()) << "round " << round;
      now += 6.0;
      idlePassAt(now);
      ASSERT_EQ(link->getCommProtocolVersion(), -1) << "round " << round;
      now += 0.5;
    }
    running = false;
    for (std::thread& t : hammers) t.join();
    EXPECT_GT(calls.load(), 100u);
    // The queues stayed within their bound whatever the hammering.
    EXPECT_LE(link->queuedConsoleLines(), NetworkCommunication::kMaxQueuedMessages);
    EXPECT_LE(link->queuedErrors(), NetworkCommunication::kMaxQueuedMessages);
    stopLink();
  }
  EXPECT_TRUE(WaitFor([&] { return CountEntries("/proc/self/task") == threadsBefore; }))
      << CountEntries("/proc/self/task") << " threads, " << threadsBefore << " before";
  EXPECT_EQ(CountEntries("/proc/self/fd"), fdsBefore);
}

}  // namespace
