// What a hostile or stalled peer can do to the desktop link's answers: a stray datagram that arrives
// before the driver station, and console lines (the program's, or the echo of the station's game
// data) whose TCP send stalls while the station keeps sending. Each runs on the frozen fake clock,
// so no time-out can rescue a reply: a reply comes because the link does not wait, or never.
#include <memory>
#include <string>
#include <thread>

// The support header brings the Windows-API headers, which come before ACE's.
#include "netcomm/desktop/tests/DesktopTestSupport.h"
#include "netcomm/link/tests/DelegatingDecoder.h"
#include "netcomm/link/tests/GameDataEchoCheck.h"

using namespace desktoptest;

namespace {

// Holds every console line at the decoder's send until opened, as a TCP send to clients that do not
// read would; the line then counts as sent.
Gate& SendGate() {
  static Gate gate;
  return gate;
}

class StallingDecoder : public DelegatingDecoder {
 public:
  using DelegatingDecoder::DelegatingDecoder;
  int32_t sendConsoleLine(double, uint16_t, const std::string&) override {
    SendGate().pass();
    return 0;
  }
};

std::unique_ptr<ProtocolDecoder> StallingFactory(const uint8_t* packet, uint32_t length) {
  std::unique_ptr<ProtocolDecoder> inner = UdpOnlyDecoder(packet, length);
  if (!inner) return nullptr;
  return std::make_unique<StallingDecoder>(std::move(inner));
}

}  // namespace

class DesktopIntakeTest : public DesktopLinkTest {
 protected:
  void TearDown() override {
    SendGate().open();
    DesktopLinkTest::TearDown();
  }
};

TEST_F(DesktopIntakeTest, StrayDatagramBeforeTheStationCostsItNoReply) {
  // The stray fits the previous generation's header but lies far outside its window, so the decoder
  // it creates accepts nothing; the station that follows speaks each generation in turn.
  const Bytes stray = {0x03, 0xE8, 0x00, 0x00, 0x00, 0x00};
  struct Case {
    const char* generation;
    Bytes first;
    Bytes second;
  };
  const Case cases[] = {
      {"current", ControlPacket(1), ControlPacket(2)},
      {"previous", PreviousPacket(1), PreviousPacket(2)},
      {"legacy", LegacyPacket(1), LegacyPacket(2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.generation);
    start();
    Peer stranger("127.0.0.2");
    stranger.sendTo(controlPort, stray);
    ASSERT_TRUE(WaitFor([&] {
      return link()->withDecoder([](ProtocolDecoder* d) { return d != nullptr; });
    }));
    // The decoder appears in the middle of the stray's receive pass. A packet that the pass still
    // drains would lose to the stray's higher sequence number, as the older of two waiting packets.
    nudge();
    EXPECT_FALSE(exchange(c.first).empty());
    EXPECT_FALSE(exchange(c.second).empty());
    EXPECT_NE(controlWord() & 0x20, 0);
    EXPECT_EQ(link()->stationAddress(), 0x7F000001u);
    ProcessLink::Destroy();
  }
}

TEST_F(DesktopIntakeTest, ConsoleSendThatStallsNeverHoldsAReply) {
  settings.decoderFactory = StallingFactory;
  start();
  ASSERT_FALSE(exchange(ControlPacket(1)).empty());
  SendGate().close();
  std::thread printer([this] { link()->sendConsoleLine("held at the send"); });
  ASSERT_TRUE(SendGate().someoneWaiting());
  // Every packet gets its reply while the line is stuck in its send; each waits for the reply before
  // the next goes, so one held reply shows as a missing one.
  for (uint16_t sequence = 2; sequence <= 12; ++sequence) {
    EXPECT_FALSE(exchange(ControlPacket(sequence)).empty()) << sequence;
  }
  SendGate().open();
  printer.join();
  EXPECT_FALSE(exchange(ControlPacket(13)).empty());
}

TEST_F(DesktopIntakeTest, GameDataEchoNeverHoldsAReplyAndKeepsItsPlace) {
  settings.decoderFactory = echocheck::GatedTcpFactory<TcpDecoder>;
  echocheck::Check(
      {[this] { start(); },
       [this](uint16_t sequence) { return !exchange(ControlPacket(sequence)).empty(); },
       [this](const std::string& line) { link()->sendConsoleLine(line); },
       [] { ProcessLink::Destroy(); }});
}
