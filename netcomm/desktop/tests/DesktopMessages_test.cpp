// The program's console lines and errors: queued while no decoder takes them (within the daemon's
// bound), then delivered in the order of their sequence numbers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "netcomm/desktop/tests/DesktopTestSupport.h"
#include "netcomm/testsupport/TcpTestClient.h"

namespace desktoptest {
namespace {

constexpr uint8_t kTagError = 11;
constexpr uint8_t kTagConsoleLine = 12;

uint16_t SequenceOf(const tcptest::Bytes& message) {
  return static_cast<uint16_t>(message[7] << 8 |
                               message[8]);  // after size, tag and the float stamp
}

class DesktopMessagesTest : public DesktopLinkTest {
 protected:
  void SetUp() override {
    DesktopLinkTest::SetUp();
    settings.decoderFactory = TcpDecoder;
  }

  // Locks a station and connects its TCP client; packets go on until the queues are empty.
  void connectStation(tcptest::Client& client) {
    ASSERT_FALSE(exchange(ControlPacket(sequence_++)).empty());
    ASSERT_TRUE(WaitFor([&] { return tcpPort() != 0; }));
    ASSERT_TRUE(client.Connect(tcpPort()));
    ASSERT_TRUE(WaitFor([&] {
      link()->observeUserProgramTeleop();
      exchange(ControlPacket(sequence_++), 1000);
      return link()->queuedConsoleLines() == 0 && link()->queuedErrors() == 0;
    }));
  }

  // The next message of one of the tags, skipping others (the uptime warning).
  tcptest::Bytes next(tcptest::Client& client, uint8_t tag) {
    for (;;) {
      tcptest::Bytes message = client.ReceiveMessage();
      if (message.size() < 3 || message[2] == tag) return message;
    }
  }

  uint16_t sequence_ = 1;
};

TEST_F(DesktopMessagesTest, WithoutADecoderMessagesWaitWithinTheBoundAndGoOutInOrder) {
  start();
  const size_t bound = NetworkCommunication::kMaxQueuedMessages;
  for (size_t i = 0; i < bound + 2; ++i) {
    EXPECT_EQ(0, link()->sendConsoleLine("line " + std::to_string(i)));
  }
  EXPECT_EQ(0, link()->sendError(true, -7, false, "details", "location", "stack"));
  EXPECT_EQ(bound, link()->queuedConsoleLines());
  EXPECT_EQ(2u, link()->droppedConsoleLines());
  EXPECT_EQ(1, link()->flushMessageQueues());

  tcptest::Client client;
  connectStation(client);
  // The two oldest lines (sequences 1 and 2) gave way; the rest arrive in order, then the error.
  for (size_t i = 2; i < bound + 2; ++i) {
    const tcptest::Bytes line = next(client, kTagConsoleLine);
    ASSERT_GT(line.size(), 9u);
    EXPECT_EQ(i + 1, SequenceOf(line));
    EXPECT_EQ("line " + std::to_string(i), std::string(line.begin() + 9, line.end()));
  }
  const tcptest::Bytes error = next(client, kTagError);
  ASSERT_GT(error.size(), 15u);
  EXPECT_EQ(bound + 3, SequenceOf(error));
  EXPECT_EQ(0x01, error[15]);  // is an error, not an environment code

  // With the station there, a line goes out at once.
  EXPECT_EQ(0, link()->sendConsoleLine("now"));
  EXPECT_EQ(0u, link()->queuedConsoleLines());
  const tcptest::Bytes now = next(client, kTagConsoleLine);
  EXPECT_EQ("now", std::string(now.begin() + 9, now.end()));
}

TEST_F(DesktopMessagesTest, AQueuedTextIsCutToWhatOneMessageCanCarry) {
  start();
  link()->sendConsoleLine(std::string(NetworkCommunication::kMaxQueuedMessageBytes + 100, 'x'));
  link()->sendError(false, 1, true, std::string(NetworkCommunication::kMaxQueuedMessageBytes, 'd'),
                    "location", "stack");
  EXPECT_EQ(1u, link()->queuedConsoleLines());
  EXPECT_EQ(1u, link()->queuedErrors());
  EXPECT_EQ(0u, link()->droppedConsoleLines() + link()->droppedErrors());
}

}  // namespace
}  // namespace desktoptest
