// The link under load: a flood of datagrams from a second loopback address on both control ports,
// a TCP client of the driver station's address that stops reading while robot programs print, or
// console sends (the game-data echo among them) that stall, while the real driver station sends;
// every packet of the driver station is answered.
#include <sys/prctl.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "netcomm/link/tests/DelegatingDecoder.h"
#include "netcomm/link/tests/GameDataEchoCheck.h"
#include "netcomm/link/tests/LinkMessageSpy.h"
#include "netcomm/link/tests/LinkTestSupport.h"

using namespace linktest;

namespace {

// A decoder whose console-line send refuses, blocks until released, or takes the line: a TCP send
// that stalls, without a socket.
struct SendGate {
  enum Mode { kRefuse, kBlock, kTake };
  std::mutex lock;
  std::condition_variable changed;
  Mode mode = kRefuse;
  std::vector<std::string> taken;
  bool blocked = false;

  void set(Mode m) {
    std::lock_guard<std::mutex> guard(lock);
    mode = m;
    changed.notify_all();
  }
};

SendGate& Gate() {
  static SendGate gate;
  return gate;
}

class GatedSendDecoder : public DelegatingDecoder {
 public:
  using DelegatingDecoder::DelegatingDecoder;
  int32_t sendConsoleLine(double, uint16_t, const std::string& line) override {
    std::unique_lock<std::mutex> guard(Gate().lock);
    while (Gate().mode == SendGate::kBlock) {
      Gate().blocked = true;
      Gate().changed.wait(guard);
    }
    if (Gate().mode == SendGate::kRefuse) return 1;
    Gate().taken.push_back(line);
    return 0;
  }
};

// The current generation with its TCP streams, counting the TCP sends made to it and those of them
// made on the network thread, which must make none: a stalled client would hold its pass.
class SendThreadDecoder : public DelegatingDecoder {
 public:
  using DelegatingDecoder::DelegatingDecoder;
  static std::atomic<int> sends;
  static std::atomic<int> sendsOnNetworkThread;

  uint16_t primaryPort() const {
    auto* current = dynamic_cast<ProtocolDecoder1*>(inner_.get());
    return current != nullptr ? current->tcpPrimaryPort() : 0;
  }

  // clang-format off
  int32_t setErrorData(const char* data, int32_t length) override { count(); return inner_->setErrorData(data, length); }
  int32_t setDisableCount(uint16_t watchdogExpirations, uint16_t inputPowerFaults) override { count(); return inner_->setDisableCount(watchdogExpirations, inputPowerFaults); }
  int32_t setUserRailFaultCount(uint16_t faults6V, uint16_t faults5V, uint16_t faults3V3) override { count(); return inner_->setUserRailFaultCount(faults6V, faults5V, faults3V3); }
  int32_t setUserRailFaultDelta(uint16_t first, uint8_t second, uint8_t third, uint8_t fourth) override { count(); return inner_->setUserRailFaultDelta(first, second, third, fourth); }
  int32_t setVersion(uint32_t deviceId, const std::string& name, const std::string& version) override { count(); return inner_->setVersion(deviceId, name, version); }
  int32_t sendConsoleLine(double timestamp, uint16_t sequence, const std::string& line) override { count(); return inner_->sendConsoleLine(timestamp, sequence, line); }
  int32_t sendError(double timestamp, uint16_t sequence, uint8_t isError, int32_t errorCode, bool fbCode, const std::string& details, const std::string& location, const std::string& callStack) override { count(); return inner_->sendError(timestamp, sequence, isError, errorCode, fbCode, details, location, callStack); }
  int32_t sendUsage(uint32_t driverStationAddress, uint16_t teamNumber, const char* text, uint32_t length) override { count(); return inner_->sendUsage(driverStationAddress, teamNumber, text, length); }
  // clang-format on

 private:
  static void count() {
    char name[16] = {};
    ::prctl(PR_GET_NAME, name, 0, 0, 0);
    if (std::string(name) == "qmt_net_comm") ++sendsOnNetworkThread;
    ++sends;
  }
};
std::atomic<int> SendThreadDecoder::sends{0};
std::atomic<int> SendThreadDecoder::sendsOnNetworkThread{0};

std::unique_ptr<ProtocolDecoder> SendThreadFactory(const uint8_t* packet, uint32_t length) {
  std::unique_ptr<ProtocolDecoder> inner = TcpDecoderFactory(packet, length);
  if (!inner) return nullptr;
  return std::make_unique<SendThreadDecoder>(std::move(inner));
}

std::unique_ptr<ProtocolDecoder> GatedSendFactory(const uint8_t* packet, uint32_t length) {
  std::unique_ptr<ProtocolDecoder> inner = UdpOnlyDecoder(packet, length);
  if (!inner) return nullptr;
  return std::make_unique<GatedSendDecoder>(std::move(inner));
}

// The fixture's clock stands still: a machine so loaded that the network thread misses five
// seconds must not lose the link in the middle of a test (the link's time-out has tests of its own).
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
  // A packet lost while the kernel was dropping datagrams at the link's sockets never reached the
  // link: with its small receive buffer, a network thread that a loaded machine starves for a few
  // milliseconds cannot keep up with the flood. Only those packets may go unanswered.
  const auto kernelDrops = [&] {
    return nettest::KernelDrops(controlPort) + nettest::KernelDrops(secondaryPort);
  };
  int asked = 0;
  int replied = 0;
  int droppedByKernel = 0;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (uint16_t seq = 2;
       seq < 2000 && (asked < 100 || sent < 1000) && std::chrono::steady_clock::now() < giveUp;
       ++seq) {
    const uint64_t dropsBefore = kernelDrops();
    ds.sendTo(seq % 2 ? controlPort : secondaryPort, ControlPacket(seq, kControlEnabled));
    ++asked;
    if (answered(seq)) {
      ++replied;
    } else if (kernelDrops() > dropsBefore) {
      ++droppedByKernel;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  flooding = false;
  flood.join();
  EXPECT_EQ(replied + droppedByKernel, asked) << sent << " flood datagrams";
  EXPECT_GT(replied, asked / 2) << droppedByKernel << " lost in the kernel";
  EXPECT_TRUE(actions.records().empty());  // the stranger's reboot requests went nowhere
  EXPECT_GE(sent.load(), 1000u);
}

TEST_F(LinkReliabilityTest, StreamAtOneKilohertzIsAnsweredPacketForPacket) {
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

TEST_F(LinkReliabilityTest, SendThatStallsNeverHoldsAReply) {
  // A queued console line whose send then stalls: the flush that follows every accepted packet must
  // not keep the next packets from being answered.
  {
    std::lock_guard<std::mutex> guard(Gate().lock);
    Gate().mode = SendGate::kRefuse;
    Gate().taken.clear();
    Gate().blocked = false;
  }
  settings.decoderFactory = GatedSendFactory;
  startLink();
  ASSERT_FALSE(exchange(ControlPacket(1)).empty());
  EXPECT_EQ(link->sendConsoleLine("queued"), 0);
  ASSERT_EQ(link->queuedConsoleLines(), 1u);
  {
    // Released on every way out: the link's threads could not be joined otherwise.
    struct Release {
      ~Release() { Gate().set(SendGate::kTake); }
    } release;
    Gate().set(SendGate::kBlock);
    EXPECT_FALSE(exchange(ControlPacket(2)).empty());
    EXPECT_TRUE(WaitFor([] {
      std::lock_guard<std::mutex> guard(Gate().lock);
      return Gate().blocked;  // the flush that follows the packet is stuck in the send
    }));
    int replied = 0;
    for (uint16_t seq = 3; seq < 23; ++seq) {
      if (!exchange(ControlPacket(seq)).empty()) ++replied;
    }
    EXPECT_EQ(replied, 20);
  }
  waitForDelivery();
  std::lock_guard<std::mutex> guard(Gate().lock);
  EXPECT_EQ(Gate().taken, std::vector<std::string>{"queued"});
}

TEST_F(LinkReliabilityTest, StalledTcpClientCostsNoReplyAndNoWatchdogFeed) {
  // A client from the locked station's address with a small receive buffer that never reads, and
  // four robot-program threads that print without pause. The client is cut off once a send to it
  // times out, and no TCP send runs on the network thread, so the station keeps its replies and an
  // enabled robot its watchdog: every packet is answered and feeds the watchdog once. What the link
  // did per packet is counted, not how soon: a starved thread costs time, not a feed.
  SendThreadDecoder::sends = 0;
  SendThreadDecoder::sendsOnNetworkThread = 0;
  settings.decoderFactory = SendThreadFactory;
  fabriclink_sim::SetWatchdogTimeoutMs(0);  // never expires
  startLink();
  link->userProgramPing();
  ASSERT_FALSE(exchange(ControlPacket(1, kControlEnabled)).empty());
  uint16_t port = 0;
  ASSERT_TRUE(WaitFor([&] {
    port = link->withDecoder([](ProtocolDecoder* d) -> uint16_t {
      auto* decoder = dynamic_cast<SendThreadDecoder*>(d);
      return decoder != nullptr ? decoder->primaryPort() : 0;
    });
    return port != 0;
  }));
  tcptest::Client stalled;
  ASSERT_TRUE(stalled.Connect(port, "127.0.0.1", 4096));
  ASSERT_TRUE(WaitFor([&] { return TcpConnected(link); }));

  std::atomic<bool> printing{true};
  std::vector<std::thread> printers;
  for (int t = 0; t < 4; ++t) {
    printers.emplace_back([&, t] {
      const std::string line(4000, static_cast<char>('a' + t));
      // Printing hard, yet leaving the network thread its share of a small machine.
      while (printing) {
        link->sendConsoleLine(line);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  int asked = 0;
  int replied = 0;
  int fed = 0;
  for (uint16_t seq = 2; seq < 102; ++seq) {
    link->userProgramPing();
    const uint32_t feedsBefore = fabriclink_sim::GetWatchdogState().feeds;
    ds.sendTo(controlPort, ControlPacket(seq, kControlEnabled));
    ++asked;
    if (answered(seq)) {
      ++replied;
      // The feed comes before the reply in the packet's pass.
      if (fabriclink_sim::GetWatchdogState().feeds == feedsBefore + 1) ++fed;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  printing = false;
  for (std::thread& t : printers) t.join();
  EXPECT_EQ(replied, asked);
  EXPECT_EQ(fed, asked);
  EXPECT_GT(SendThreadDecoder::sends.load(), 0) << "no TCP send reached the decoder";
  EXPECT_EQ(SendThreadDecoder::sendsOnNetworkThread.load(), 0);
  EXPECT_TRUE(stalled.ClosedByServer()) << "the stalled client was never cut off";
}

TEST_F(LinkReliabilityTest, GameDataEchoNeverHoldsAReplyAndKeepsItsPlace) {
  settings.decoderFactory = echocheck::GatedTcpFactory<TcpDecoderFactory>;
  echocheck::Check(
      {[this] { startLink(); },
       [this](uint16_t sequence) { return !exchange(ControlPacket(sequence)).empty(); },
       [this](const std::string& line) { link->sendConsoleLine(line); },
       [this] { stopLink(); }});
}

}  // namespace
