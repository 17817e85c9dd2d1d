// The desktop link under load and churn: a flood from a second address while the station sends at
// 50 Hz, and the program's calls from four threads across link losses and unreserves.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "netcomm/desktop/tests/DesktopTestSupport.h"
#include "netcomm/testsupport/TcpTestClient.h"

namespace desktoptest {
namespace {

size_t Entries(const char* directory) {
  size_t n = 0;
  if (DIR* dir = ::opendir(directory)) {
    while (dirent* e = ::readdir(dir)) n += e->d_name[0] != '.';
    ::closedir(dir);
  }
  return n;
}

// Resident memory in KiB.
long ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// The flood goes to the control port and the station sends to the secondary one: a receiver's buffer
// is 5200 bytes, a dozen small datagrams, and a flood into the same buffer makes the system drop
// whatever arrives while it is full, the station's packets too. What the link must do is keep both
// ports served and drop the stranger's datagrams without cost.
TEST_F(DesktopLinkTest, AFloodFromASecondAddressCostsTheStationNoPacket) {
  start();
  auto exchangeOnSecondary = [&](const Bytes& packet) {
    ds.sendTo(secondaryPort, packet);
    Bytes reply;
    return replies.receive(reply) && !reply.empty();
  };
  ASSERT_TRUE(exchangeOnSecondary(ControlPacket(1)));
  Peer stranger("127.0.0.2");
  ASSERT_TRUE(stranger.bound());
  std::atomic<bool> flooding{true};
  std::atomic<uint64_t> flooded{0};
  // 10,000 datagrams a second, in bursts of 20 every 2 ms.
  std::thread flood([&] {
    const Bytes datagram = ControlPacket(100);
    auto next = std::chrono::steady_clock::now();
    while (flooding) {
      for (int i = 0; i < 20; ++i) stranger.sendTo(controlPort, datagram);
      flooded += 20;
      next += std::chrono::milliseconds(2);
      std::this_thread::sleep_until(next);
    }
  });
  const long residentBefore = ResidentKiB();
  // 10 s at 50 Hz, and on until the flood has sent its 50,000 (a loaded machine floods slower); each
  // packet waits for its answer (a loaded machine may answer late, never not).
  int answered = 0, sent = 0;
  const int kPackets = 500;
  const uint64_t kFlooded = 50000;
  auto next = std::chrono::steady_clock::now();
  for (uint16_t s = 2; sent < kPackets || (flooded < kFlooded && sent < 50 * kPackets); ++s, ++sent) {
    link()->observeUserProgramTeleop();
    answered += exchangeOnSecondary(ControlPacket(s));
    next += std::chrono::milliseconds(20);
    std::this_thread::sleep_until(next);
  }
  flooding = false;
  flood.join();
  EXPECT_EQ(sent, answered);
  EXPECT_GE(flooded.load(), kFlooded);
  EXPECT_LT(ResidentKiB() - residentBefore, 4 * 1024);
  EXPECT_EQ(0x7F000001u, link()->stationAddress());
}

TEST_F(DesktopLinkTest, CallsFromFourThreadsSurviveLinkLossesAndUnreserves) {
  settings.decoderFactory = TcpDecoder;
  // Whatever the first object leaves for the process (lazily made by the libraries) is made before
  // the count.
  start();
  ProcessLink::Destroy();
  // A joined thread can still be leaving the system's list for a moment.
  WaitFor([] { return Entries("/proc/self/task") == 1; }, 2000);
  const size_t threadsBefore = Entries("/proc/self/task");
  const size_t descriptorsBefore = Entries("/proc/self/fd");

  std::atomic<bool> running{true};
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([&, t] {
      uint64_t n = 0;
      while (running) {
        LinkUse use = ProcessLink::Use(&settings);
        NetworkCommunication* l = use.get();
        int32_t word = 0;
        float seconds = 0;
        int16_t axes[13] = {};
        uint8_t count = 0;
        uint32_t buttons = 0;
        char name[256];
        uint8_t types[12];
        uint8_t typeCount = 12;
        std::vector<uint8_t> game;
        switch ((n++ + t) % 8) {
          case 0:
            l->getControlWord(&word);
            break;
          case 1:
            l->getMatchTime(&seconds);
            break;
          case 2:
            l->getJoystickAxes(0, axes, 12);
            break;
          case 3:
            l->getJoystickButtons(1, &buttons, &count);
            break;
          case 4:
            l->getJoystickDesc(0, nullptr, nullptr, name, &typeCount, types, nullptr, nullptr);
            break;
          case 5:
            l->getMatchInfo(name, nullptr, nullptr, nullptr, game);
            break;
          case 6:
            l->sendConsoleLine("line from " + std::to_string(t));
            break;
          case 7:
            l->setJoystickOutputs(2, 1, 2, 3);
            l->observeUserProgramTeleop();
            l->takeTcpReceiveMask();
            break;
        }
      }
    });
  }

  uint16_t sequence = 1;
  for (int round = 0; round < 20; ++round) {
    start();
    replies.drain();
    ASSERT_FALSE(exchange(ControlPacket(sequence = 1)).empty());
    // TCP data from the station, so the decoder's callback runs while the link goes.
    ASSERT_TRUE(WaitFor([&] { return tcpPort() != 0; }));
    tcptest::Client client;
    if (client.Connect(tcpPort())) client.Send(tcptest::Frame(14, tcptest::Text("game")));
    // Each answered before the clock moves on (the callers' sends can hold the decoder lock for a
    // while, and a packet answered after the jump would keep the link).
    for (int i = 0; i < 5; ++i) ASSERT_FALSE(exchange(ControlPacket(++sequence)).empty());
    // Link loss on the fake clock.
    FakeNow() = FakeNow() + 6;
    nudge();
    EXPECT_EQ(0, controlWord() & 0x20) << "round " << round;
    // And an unreserve while the callers go on.
    ProcessLink::Destroy();
  }
  running = false;
  for (auto& c : callers) c.join();
  ProcessLink::Destroy();
  EXPECT_TRUE(WaitFor([&] { return Entries("/proc/self/task") == threadsBefore; }))
      << Entries("/proc/self/task") << " threads, " << threadsBefore << " before";
  EXPECT_EQ(descriptorsBefore, Entries("/proc/self/fd"));
}

}  // namespace
}  // namespace desktoptest
