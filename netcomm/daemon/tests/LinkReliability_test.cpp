// The link under load: a flood of datagrams from a second loopback address on both control ports
// while the real driver station sends at 50 Hz; every packet of the driver station is answered.
#include <atomic>
#include <thread>

#include "LinkTestSupport.h"

using namespace linktest;

namespace {

class LinkReliabilityTest : public LinkFixture {};

TEST_F(LinkReliabilityTest, FloodFromAnotherAddressDoesNotCostTheDriverStationAReply) {
  settings.clock = GetMonotonicSeconds;
  startLink();
  ASSERT_FALSE(exchange(ControlPacket(1)).empty());

  std::atomic<bool> flooding{true};
  std::atomic<uint64_t> sent{0};
  std::thread flood([&] {
    UdpPeer attacker("127.0.0.2");
    uint16_t seq = 0;
    while (flooding) {
      // Newer-looking control packets and junk, alternating ports.
      attacker.sendTo(controlPort, ControlPacket(++seq, kControlEnabled, kRequestReboot));
      attacker.sendTo(secondaryPort, Bytes{0xFF, 0xFF, 0x01, 0x00, 0x00, 0x00, 0x10, 0x07});
      sent += 2;
      // 2000 datagrams a second, 40 times the driver station's rate. An unpaced flood that outruns
      // the receive buffer makes the kernel drop datagrams before any program sees them.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });

  // Two seconds at 50 Hz.
  int answered = 0;
  for (uint16_t seq = 2; seq < 102; ++seq) {
    ds.sendTo(seq % 2 ? controlPort : secondaryPort, ControlPacket(seq, kControlEnabled));
    Bytes reply;
    if (replies.receive(reply, 1000) && reply.size() >= 8 && (reply[0] << 8 | reply[1]) == seq) {
      ++answered;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  flooding = false;
  flood.join();
  EXPECT_EQ(answered, 100) << sent << " flood datagrams";
  EXPECT_TRUE(actions.records().empty());  // the stranger's reboot requests went nowhere
  EXPECT_GT(sent.load(), 1000u);
}

TEST_F(LinkReliabilityTest, StreamAtOneKilohertzIsAnsweredPacketForPacket) {
  settings.clock = GetMonotonicSeconds;
  startLink();
  int answered = 0;
  // One second at 20 times the normal rate.
  for (uint16_t seq = 1; seq <= 1000; ++seq) {
    ds.sendTo(controlPort, ControlPacket(seq, kControlEnabled));
    Bytes reply;
    if (replies.receive(reply, 1000) && (reply[0] << 8 | reply[1]) == seq) ++answered;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  EXPECT_EQ(answered, 1000);
}

}  // namespace
