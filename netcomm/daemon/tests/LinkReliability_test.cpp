// The link under load: a flood of datagrams from a second loopback address on both control ports
// while the real driver station sends at 50 Hz; every packet of the driver station is answered.
#include <atomic>
#include <thread>

#include "LinkTestSupport.h"

using namespace linktest;

namespace {

class LinkReliabilityTest : public LinkFixture {
 protected:
  // Waits for the reply to packet seq, passing over late replies to earlier packets: on a busy
  // machine a reply may come after its packet's turn, which costs nothing as long as it comes.
  bool answered(uint16_t seq) {
    Bytes reply;
    while (replies.receive(reply, 5000)) {
      if (reply.size() >= 8 && (reply[0] << 8 | reply[1]) == seq) return true;
    }
    return false;
  }
};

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

  // At 50 Hz for at least two seconds, and until the flood has sent 1000 datagrams (a busy
  // machine may give the flooding thread little time).
  int asked = 0;
  int replied = 0;
  for (uint16_t seq = 2; seq < 2000 && (asked < 100 || sent < 1000); ++seq) {
    ds.sendTo(seq % 2 ? controlPort : secondaryPort, ControlPacket(seq, kControlEnabled));
    ++asked;
    if (answered(seq)) ++replied;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  flooding = false;
  flood.join();
  EXPECT_EQ(replied, asked) << sent << " flood datagrams";
  EXPECT_TRUE(actions.records().empty());  // the stranger's reboot requests went nowhere
  EXPECT_GE(sent.load(), 1000u);
}

TEST_F(LinkReliabilityTest, StreamAtOneKilohertzIsAnsweredPacketForPacket) {
  settings.clock = GetMonotonicSeconds;
  startLink();
  int replied = 0;
  // One second at 20 times the normal rate.
  for (uint16_t seq = 1; seq <= 1000; ++seq) {
    ds.sendTo(controlPort, ControlPacket(seq, kControlEnabled));
    if (answered(seq)) ++replied;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  EXPECT_EQ(replied, 1000);
}

}  // namespace
