// The link object and the FPGA: watchdog boot, feed and kill as the driver station enables, disables
// and stops the robot; fault counters to the driver station; the bitfile name; and the FPGA objects'
// re-creation while other threads read through them.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "netcomm/link/tests/LinkTestSupport.h"
#include "netcomm/link/tests/RecordingDecoder.h"

namespace {

using fabriclink_sim::Block;
using fabriclink_sim::GetWatchdogState;
using linktest::Bytes;
using linktest::ControlPacket;
using linktest::Recorded;
using linktest::WaitFor;

constexpr uint8_t kEnabled = linktest::kControlEnabled;
constexpr uint8_t kEStop = linktest::kControlEStop;

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class LinkWatchdog : public linktest::LinkFixture {
 protected:
  void SetUp() override {
    LinkFixture::SetUp();
    Recorded().reset();
    settings.decoderFactory = linktest::RecordingDecoderFactory;
    // Feeding follows packets, not time: the simulated watchdog must not expire between them.
    fabriclink_sim::SetWatchdogTimeoutMs(0);
  }

  // Sends one packet with the control byte and waits for its reply (the feed happens before it). The
  // user program pings first: a silent one would get the robot disabled.
  void packet(uint8_t control) {
    link->userProgramPing();
    ASSERT_FALSE(exchange(ControlPacket(++sequence, control)).empty());
    waitForDelivery();
  }

  uint16_t sequence = 0;
};

TEST_F(LinkWatchdog, EnablingBootsAndFeedsDisablingAndEStopKill) {
  startLink();
  packet(0);
  EXPECT_FALSE(GetWatchdogState().booted);
  EXPECT_EQ(GetWatchdogState().lastCommand, 0);

  packet(kEnabled);
  fabriclink_sim::WatchdogState s = GetWatchdogState();
  EXPECT_TRUE(s.booted);
  EXPECT_TRUE(s.alive);
  EXPECT_EQ(s.boots, 1u);
  EXPECT_EQ(s.feeds, 1u);
  EXPECT_EQ(s.badAnswers, 0u);
  EXPECT_TRUE(link->getWatchdogActive());

  for (int i = 0; i < 20; ++i) packet(kEnabled);
  s = GetWatchdogState();
  EXPECT_EQ(s.boots, 1u);
  EXPECT_EQ(s.feeds, 21u);
  EXPECT_EQ(s.badAnswers, 0u);

  packet(0);
  s = GetWatchdogState();
  EXPECT_EQ(s.kills, 1u);
  EXPECT_FALSE(s.alive);
  EXPECT_FALSE(link->getWatchdogActive());
  packet(0);
  EXPECT_EQ(GetWatchdogState().kills, 1u);  // only on the change

  // Enabled again: the killed watchdog asks to be booted.
  packet(kEnabled);
  s = GetWatchdogState();
  EXPECT_EQ(s.boots, 2u);
  EXPECT_TRUE(s.alive);

  // An emergency stop kills it and keeps it killed while the driver station still reports enabled.
  packet(kEnabled | kEStop);
  packet(kEnabled | kEStop);
  packet(kEnabled);
  s = GetWatchdogState();
  EXPECT_EQ(s.kills, 2u);
  EXPECT_FALSE(s.alive);
  EXPECT_EQ(s.boots, 2u);
  EXPECT_EQ(s.badAnswers, 0u);
}

TEST_F(LinkWatchdog, ExpiredWatchdogIsBootedAgainByTheNextEnabledPacket) {
  startLink();
  packet(kEnabled);
  ASSERT_EQ(GetWatchdogState().boots, 1u);
  fabriclink_sim::SetWatchdogTimeoutMs(20);
  ASSERT_TRUE(WaitFor([] { return GetWatchdogState().expirations == 1; }));
  fabriclink_sim::SetWatchdogTimeoutMs(0);
  packet(kEnabled);
  EXPECT_EQ(GetWatchdogState().boots, 2u);
  EXPECT_TRUE(GetWatchdogState().alive);
}

TEST_F(LinkWatchdog, FeedingWithoutWatchdogObjectPrintsFailedToBootForEveryEnabledPacket) {
  startLink();
  packet(0);
  // The FPGA is reloaded and the watchdog cannot be created again.
  fabriclink_sim::SetCreateStatus(Block::kWatchdog, -52001);
  fabriclink_sim::InjectCallStatus(Block::kPower, nFPGA::nQMT_2023_23_0_0::kStatusFpgaReloaded, 1);
  packet(0);
  packet(0);
  ASSERT_TRUE(WaitFor([] { return fabriclink_sim::GetLiveCount(Block::kWatchdog) == 0; }));

  testing::internal::CaptureStdout();
  for (int i = 0; i < 3; ++i) packet(kEnabled);
  packet(0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(Count(out, "Failed to boot watchdog!!!\n"), 3u) << out;
  EXPECT_EQ(GetWatchdogState().lastCommand, 0);
  EXPECT_FALSE(link->getWatchdogActive());
  char name[32] = "junk";
  link->getFPGAFileName(name, sizeof name);
  EXPECT_STREQ(name, "");
  link->observeUserProgramReserve();
  EXPECT_EQ(fabriclink_sim::GetReserveCount(), 0u);
}

TEST_F(LinkWatchdog, BitfileNameIsCutToTheBufferWithItsNul) {
  fabriclink_sim::SetBitfileName("KestrelMain_2023.bit");
  startLink();
  struct Case {
    size_t size;
    const char* expected;
  };
  for (const Case& c : {Case{64, "KestrelMain_2023.bit"}, Case{21, "KestrelMain_2023.bit"},
                        Case{20, "KestrelMain_2023.bi"}, Case{8, "Kestrel"}, Case{1, ""}}) {
    std::vector<char> buffer(c.size + 4, 'x');
    link->getFPGAFileName(buffer.data(), c.size);
    EXPECT_STREQ(buffer.data(), c.expected) << "size " << c.size;
    EXPECT_EQ(buffer[c.size], 'x') << "size " << c.size;  // nothing written past the buffer
  }
}

TEST_F(LinkWatchdog, ReserveNotifiesTheFpga) {
  startLink();
  link->observeUserProgramReserve();
  EXPECT_EQ(fabriclink_sim::GetReserveCount(), 1u);
}

// The counters go out when the status countdown reaches 20: with the 31st accepted packet, then
// every 50th.
TEST_F(LinkWatchdog, CountersAreSentOnlyWhenChangedAndRefusedOnesAreOfferedAgain) {
  startLink();
  auto round = [&](int packets) {
    for (int i = 0; i < packets; ++i) packet(0);
  };
  // Counters that stay 0 are never sent.
  round(31);
  EXPECT_TRUE(Recorded().copy(Recorded().disableCounts).empty());
  EXPECT_TRUE(Recorded().copy(Recorded().railFaultCounts).empty());
  EXPECT_TRUE(Recorded().copy(Recorded().railFaultDeltas).empty());

  // (0, 0, 0) to (1, 0, 0) on the 6 V rail; a disable count the decoder refuses (no TCP client).
  fabriclink_sim::SetUserRailFaults(0x00000100u);
  fabriclink_sim::SetWatchdogCounters(3, 1);
  Recorded().refuseDisableCount = true;
  round(50);
  using V = std::vector<std::vector<uint16_t>>;
  EXPECT_EQ(Recorded().copy(Recorded().railFaultCounts), (V{{1, 0, 0}}));
  EXPECT_EQ(Recorded().copy(Recorded().disableCounts), (V{{3, 1}}));

  // The refused disable count is offered again; the rail count is not repeated. A delta the decoder
  // refuses comes next.
  Recorded().refuseDisableCount = false;
  Recorded().refuseRailFaultDelta = true;
  fabriclink_sim::SetUserRailFaultDeltas(0x00030201u);
  round(50);
  EXPECT_EQ(Recorded().copy(Recorded().railFaultCounts), (V{{1, 0, 0}}));
  EXPECT_EQ(Recorded().copy(Recorded().disableCounts), (V{{3, 1}, {3, 1}}));
  EXPECT_EQ(Recorded().copy(Recorded().railFaultDeltas), (V{{0, 1, 2, 3}}));

  Recorded().refuseRailFaultDelta = false;
  round(50);
  EXPECT_EQ(Recorded().copy(Recorded().railFaultDeltas), (V{{0, 1, 2, 3}, {0, 1, 2, 3}}));
  round(50);
  EXPECT_EQ(Recorded().copy(Recorded().railFaultDeltas).size(), 2u);
  EXPECT_EQ(Recorded().copy(Recorded().disableCounts).size(), 2u);
  EXPECT_EQ(Recorded().copy(Recorded().railFaultCounts).size(), 1u);
}

// The status-light thread and RPC workers read through the FPGA objects while the network thread
// creates them again after status -63195; under the address sanitizer a use of a deleted object
// fails this test. Without the lock a reader can also store its stale copy of the status word over
// the -63195 and the re-creation never happens.
TEST_F(LinkWatchdog, ReadersAreSafeWhileTheObjectsAreCreatedAgain) {
  startLink();
  packet(kEnabled);
  std::atomic<bool> stop{false};
  std::atomic<uint32_t> reads{0};
  // Stops and joins the reader on every way out of the test, failed assertions included.
  struct Joiner {
    std::atomic<bool>& stop;
    std::thread& thread;
    ~Joiner() {
      stop = true;
      if (thread.joinable()) thread.join();
    }
  };
  std::thread reader;
  Joiner joiner{stop, reader};
  reader = std::thread([&] {
    char name[64];
    while (!stop) {
      link->readWatchdogActive();
      link->getWatchdogActive();
      link->getFPGAFileName(name, sizeof name);
      ++reads;
      // A lock released and taken again at once may keep the network thread out for long.
      std::this_thread::yield();
    }
  });
  const uint32_t created = fabriclink_sim::GetCreateCount(Block::kWatchdog);
  for (uint32_t round = 1; round <= 20; ++round) {
    const uint32_t before = reads;
    ASSERT_TRUE(WaitFor([&] { return reads > before; }));
    // Injected into the power object, which only the network thread reads: the readers' own calls
    // (some with a local status) cannot swallow it.
    fabriclink_sim::InjectCallStatus(Block::kPower, nFPGA::nQMT_2023_23_0_0::kStatusFpgaReloaded,
                                     1);
    ASSERT_TRUE(WaitFor([&] {
      packet(kEnabled);
      return fabriclink_sim::GetCreateCount(Block::kWatchdog) >= created + round;
    }));
  }
  stop = true;
  reader.join();
  EXPECT_EQ(fabriclink_sim::GetLiveCount(Block::kWatchdog), 1u);
  EXPECT_EQ(link->getFpgaStatus(), 0);
}

}  // namespace
