// The radio-ping thread and the warnings of the link: carrier drop-outs sampled before a driver
// station attaches and reported once it has (44008), the time since start at locking (44007), and
// warnings that wait until a current-generation driver station's TCP client takes them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "netcomm/link/tests/LinkTestSupport.h"
#include "netcomm/decoders/ProtocolDecoder1.h"
#include "netcomm/link/tests/RecordingDecoder.h"
#include "netcomm/decoders/TcpMessages.h"
#include "netcomm/testsupport/TcpTestClient.h"

namespace {

using linktest::ControlPacket;
using linktest::FakeNow;
using linktest::Recorded;
using linktest::WaitFor;

// The carrier file in the fixture's tree (the link reads it there).
constexpr const char* kCarrier = "/sys/class/net/eth0/carrier";

class LinkRadio : public linktest::LinkFixture {
 protected:
  void SetUp() override {
    LinkFixture::SetUp();
    Recorded().reset();
    settings.decoderFactory = linktest::RecordingDecoderFactory;
  }

  // Sets the carrier (nullopt: no file) at the fake time t and waits until the radio thread has
  // sampled it.
  void carrierAt(double t, const std::optional<std::string>& contents) {
    FakeNow() = t;
    if (contents) {
      // Replaced whole: the radio thread must never read a file that is half written.
      const std::string fresh = std::string(kCarrier) + ".new";
      tree.write(fresh, *contents);
      ASSERT_EQ(::rename(tree.path(fresh).c_str(), tree.path(kCarrier).c_str()), 0);
    } else {
      ::unlink(tree.path(kCarrier).c_str());
    }
    // Two samples: the one in progress may have read the file before the change.
    const uint32_t before = link->radioSampleCount();
    ASSERT_TRUE(WaitFor([&] { return link->radioSampleCount() >= before + 2; }));
  }

  // One packet from the driver station, with the robot program alive, and the delivery thread's
  // pass for it.
  void packet() {
    link->userProgramPing();
    ASSERT_FALSE(exchange(ControlPacket(++sequence)).empty());
    waitForDelivery();
  }

  // The texts handed to the decoder once the radio thread has made `passes` passes while attached
  // (the first reports) and a packet after them has offered what they posted. Packets keep coming
  // meanwhile, as a driver station sends them.
  std::vector<std::string> warningsAfterAttachedPasses(uint32_t passes) {
    EXPECT_TRUE(WaitFor([&] {
      packet();
      return link->radioAttachedPassCount() >= passes;
    }));
    packet();
    return Recorded().copy(Recorded().errorData);
  }

  uint16_t sequence = 0;
};

struct RadioCase {
  const char* name;
  std::vector<std::pair<double, std::optional<std::string>>> carrier;
  const char* expected;  // the 44008 line, or null for none
};

class LinkRadioEvents : public LinkRadio, public ::testing::WithParamInterface<RadioCase> {};

TEST_P(LinkRadioEvents, ReportedOnceAfterAttachment) {
  startLink();
  for (const auto& step : GetParam().carrier) carrierAt(step.first, step.second);
  FakeNow() = 1100.0;
  // The second pass finds the report made and makes none.
  std::vector<std::string> texts = warningsAfterAttachedPasses(2);
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts[0], "Warning <Code> 44007 <secondsSinceReboot> 100.000\n");
  std::vector<std::string> expected = {texts[0]};
  if (GetParam().expected != nullptr) expected.push_back(GetParam().expected);
  EXPECT_EQ(texts, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Carrier, LinkRadioEvents,
    ::testing::Values(
        RadioCase{"NeverChanged", {{1010, "1\n"}}, nullptr},
        RadioCase{"DownThenUp",
                  {{1010, "0\n"}, {1040, "1\n"}},
                  "Warning <Code> 44008 <radioLostEvents>  90.000 <radioSeenEvents>  60.000\n"},
        RadioCase{"TwoDropOutsNewestFirst",
                  {{1010, "0\n"}, {1020, "1\n"}, {1030, "0\n"}, {1050, "1\n"}},
                  "Warning <Code> 44008 <radioLostEvents>  70.000,90.000 <radioSeenEvents>  "
                  "50.000,80.000\n"},
        RadioCase{"LostNeverBack",
                  {{1010, "0\n"}},
                  "Warning <Code> 44008 <radioLostEvents>  90.000 <radioSeenEvents> \n"},
        RadioCase{"UnreadableFileCountsAsDown",
                  {{1010, std::nullopt}, {1040, "1"}},
                  "Warning <Code> 44008 <radioLostEvents>  90.000 <radioSeenEvents>  60.000\n"}),
    [](const ::testing::TestParamInfo<RadioCase>& info) { return std::string(info.param.name); });

TEST_F(LinkRadio, RefusedWarningsWaitBoundedAndAreDroppedWithTheLink) {
  Recorded().refuseErrorData = true;
  startLink();
  packet();
  EXPECT_EQ(link->pendingWarningCount(), 1u);  // 44007, offered and refused
  for (int i = 0; i < 10; ++i) link->postWarning("Warning <Code> 44008 x\n");
  EXPECT_EQ(link->pendingWarningCount(), NetworkCommunication::kMaxPendingWarnings);
  idlePassAt(FakeNow() + 6.0);
  EXPECT_EQ(link->pendingWarningCount(), 0u);
}

// A current-generation driver station connects its TCP client only after the link has locked: the
// 44007 text must still reach it, and the 44008 line too.
std::unique_ptr<ProtocolDecoder> TcpDecoder(const uint8_t* packet, uint32_t length) {
  return ProtocolDecoder::create(packet, length, ProtocolDecoder::TcpPorts{0, 0, true});
}

TEST_F(LinkRadio, WarningsReachATcpClientThatConnectsAfterTheLock) {
  settings.decoderFactory = TcpDecoder;
  startLink();
  carrierAt(1010, "0\n");
  carrierAt(1020, "1\n");
  FakeNow() = 1030.0;
  ASSERT_FALSE(exchange(ControlPacket(++sequence)).empty());
  uint16_t port = 0;
  ASSERT_TRUE(WaitFor([&] {
    port = link->withDecoder([](ProtocolDecoder* d) -> uint16_t {
      auto* current = dynamic_cast<ProtocolDecoder1*>(d);
      return current != nullptr ? current->tcpPrimaryPort() : 0;
    });
    return port != 0;
  }));
  // The 44008 line is queued about a second after the attachment; both wait for the client.
  ASSERT_TRUE(WaitFor([&] {
    exchange(ControlPacket(++sequence));
    return link->pendingWarningCount() == 2;
  }));

  tcptest::Client client;
  ASSERT_TRUE(client.Connect(port));
  ASSERT_TRUE(WaitFor([&] {
    exchange(ControlPacket(++sequence));
    return link->pendingWarningCount() == 0;
  }));
  const std::string first = "Warning <Code> 44007 <secondsSinceReboot> 30.000\n";
  const std::string second =
      "Warning <Code> 44008 <radioLostEvents>  20.000 <radioSeenEvents>  10.000\n";
  EXPECT_EQ(client.ReceiveMessage(),
            tcptest::Frame(nTcpMessages::kTagErrorData, tcptest::Text(first)));
  EXPECT_EQ(client.ReceiveMessage(),
            tcptest::Frame(nTcpMessages::kTagErrorData, tcptest::Text(second)));
  // Delivered once: later packets do not repeat them.
  for (int i = 0; i < 5; ++i) exchange(ControlPacket(++sequence));
  waitForDelivery();
  EXPECT_TRUE(client.Quiet(300));
}

}  // namespace
