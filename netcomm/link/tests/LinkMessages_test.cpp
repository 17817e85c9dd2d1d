// Robot programs' console lines and errors through the link object: sequence numbers, the queues
// that hold them while no decoder takes them, their order, their bound, and the cut of long texts
// on a real TCP stream.
#include "netcomm/link/tests/LinkMessageSpy.h"
#include "netcomm/decoders/TcpMessages.h"
#include "netcomm/testsupport/TcpTestClient.h"

using namespace linktest;

namespace {

class LinkMessagesTest : public LinkFixture {
 protected:
  void SetUp() override {
    LinkFixture::SetUp();
    Spy().reset();
    settings.decoderFactory = MessageSpyFactory;
  }

  // An accepted packet (its reply has come); the network thread flushes the queues right after it.
  void acceptedPacket() { ASSERT_FALSE(exchange(ControlPacket(++seq)).empty()); }

  uint16_t seq = 0;
};

std::vector<uint16_t> Sequences(const std::vector<SentMessage>& sent) {
  std::vector<uint16_t> s;
  for (const SentMessage& m : sent) s.push_back(m.sequence);
  return s;
}

TEST_F(LinkMessagesTest, SequenceNumbersStartAtOneAndWrapToZero) {
  startLink();
  EXPECT_EQ(link->nextSequenceNumber(), 1);
  uint16_t last = 1;
  while (last != 65535) last = link->nextSequenceNumber();
  EXPECT_EQ(link->nextSequenceNumber(), 0);
  EXPECT_EQ(link->nextSequenceNumber(), 1);
}

TEST_F(LinkMessagesTest, LinesQueuedBeforeADriverStationGoOutFirstInOrderWithTheirStamps) {
  startLink();
  const double stamps[] = {1000.25, 1000.5, 1000.75};
  for (int i = 0; i < 3; ++i) {
    FakeNow() = stamps[i];
    EXPECT_EQ(link->sendConsoleLine("line " + std::to_string(i + 1)), 0);
  }
  EXPECT_EQ(link->queuedConsoleLines(), 3u);
  EXPECT_EQ(Spy().count(), 0u);
  EXPECT_EQ(link->flushMessageQueues(), 1);  // no decoder yet

  FakeNow() = 1001.0;
  acceptedPacket();
  ASSERT_TRUE(WaitFor([] { return Spy().count() == 3; }));
  EXPECT_EQ(link->sendConsoleLine("line 4"), 0);
  std::vector<SentMessage> sent = Spy().snapshot();
  ASSERT_EQ(Sequences(sent), (std::vector<uint16_t>{1, 2, 3, 4}));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(sent[i].text, "line " + std::to_string(i + 1));
    EXPECT_EQ(sent[i].timestamp, stamps[i]);
  }
  EXPECT_EQ(sent[3].timestamp, 1001.0);
  EXPECT_EQ(link->queuedConsoleLines(), 0u);
}

TEST_F(LinkMessagesTest, OlderDriverStationLeavesMessagesQueuedForTheNextCurrentOne) {
  // The previous generation cannot carry messages: they wait in the link's queues, not in a decoder
  // that never sends them, and reach the current-generation station that comes next.
  settings.decoderFactory = [](const uint8_t* packet, uint32_t length) {
    if (ProtocolDecoder::classify(packet, length) == ProtocolGeneration::kCurrent) {
      return MessageSpyFactory(packet, length);
    }
    return UdpOnlyDecoder(packet, length);
  };
  startLink();
  FakeNow() = 2000.0;
  ASSERT_FALSE(exchange(Bytes{0, 1, 0, 0, 0, 0}).empty());
  ASSERT_EQ(link->getCommProtocolVersion(), 0);
  EXPECT_EQ(link->sendConsoleLine("printed"), 0);
  EXPECT_EQ(link->sendError(true, 44002, true, "details", "location", "stack"), 0);
  ASSERT_FALSE(exchange(Bytes{0, 2, 0, 0, 0, 0}).empty());  // a flush follows; nothing goes
  EXPECT_EQ(link->queuedConsoleLines(), 1u);
  EXPECT_EQ(link->queuedErrors(), 1u);

  idlePassAt(2005.5);
  ASSERT_EQ(link->getCommProtocolVersion(), -1);
  acceptedPacket();
  ASSERT_TRUE(WaitFor([] { return Spy().count() == 2; }));
  std::vector<SentMessage> sent = Spy().snapshot();
  EXPECT_EQ(sent[0].text, "printed");
  EXPECT_EQ(sent[1].text, "details");
  EXPECT_EQ(sent[1].errorCode, 44002);
  EXPECT_EQ(link->queuedConsoleLines(), 0u);
  EXPECT_EQ(link->queuedErrors(), 0u);
}

TEST_F(LinkMessagesTest, ErrorWaitsBehindARefusedConsoleLineAndFollowsIt) {
  startLink();
  acceptedPacket();
  Spy().refuseConsole = true;
  EXPECT_EQ(link->sendConsoleLine("refused"), 0);
  EXPECT_EQ(link->sendError(true, 44002, true, "details", "location", "stack"), 0);
  EXPECT_EQ(Spy().count(), 0u);
  EXPECT_EQ(link->queuedConsoleLines(), 1u);
  EXPECT_EQ(link->queuedErrors(), 1u);

  // Retried after every accepted packet, and still blocking while refused.
  const uint32_t attempts = Spy().refusedAttempts;
  acceptedPacket();
  EXPECT_TRUE(WaitFor([&] { return Spy().refusedAttempts > attempts; }));
  EXPECT_EQ(Spy().count(), 0u);

  Spy().refuseConsole = false;
  acceptedPacket();
  ASSERT_TRUE(WaitFor([] { return Spy().count() == 2; }));
  std::vector<SentMessage> sent = Spy().snapshot();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_TRUE(sent[0].console);
  EXPECT_EQ(sent[0].sequence, 1);
  EXPECT_FALSE(sent[1].console);
  EXPECT_EQ(sent[1].sequence, 2);
  EXPECT_EQ(sent[1].isError, 1);
  EXPECT_EQ(sent[1].errorCode, 44002);
  EXPECT_TRUE(sent[1].fbCode);
  EXPECT_EQ(sent[1].location, "location");
  EXPECT_EQ(sent[1].callStack, "stack");
}

TEST_F(LinkMessagesTest, RefusedErrorKeepsLaterConsoleLinesQueuedToo) {
  startLink();
  acceptedPacket();
  Spy().refuseErrors = true;
  link->sendError(false, 1, false, "warning", "", "");
  EXPECT_EQ(link->flushMessageQueues(), 1);
  link->sendConsoleLine("after");
  EXPECT_EQ(link->queuedConsoleLines(), 1u);
  Spy().refuseErrors = false;
  EXPECT_EQ(link->flushMessageQueues(), 0);
  std::vector<SentMessage> sent = Spy().snapshot();
  ASSERT_EQ(sent.size(), 2u);
  // Console lines flush before errors; each kind keeps its own order.
  EXPECT_EQ(sent[0].text, "after");
  EXPECT_EQ(sent[1].text, "warning");
  EXPECT_EQ(sent[1].isError, 0);
}

TEST_F(LinkMessagesTest, QueuesKeepTheNewestMessagesWithinTheirBoundAndCountTheRest) {
  startLink();
  struct Case {
    const char* name;
    size_t messages;
    size_t bytesEach;
    size_t kept;
  };
  const size_t bigLine = 10 * 1024;
  const Case cases[] = {
      {"count bound", 200, 10, NetworkCommunication::kMaxQueuedMessages},
      {"byte bound", 40, bigLine, NetworkCommunication::kMaxQueuedBytes / bigLine},
  };
  uint64_t droppedBefore = 0;
  uint64_t errorsDroppedBefore = 0;
  for (const Case& c : cases) {
    Spy().reset();
    for (size_t i = 0; i < c.messages; ++i) {
      link->sendConsoleLine(std::string(c.bytesEach, 'x'));
      link->sendError(true, static_cast<int32_t>(i), false, std::string(c.bytesEach, 'e'), "", "");
    }
    EXPECT_EQ(link->queuedConsoleLines(), c.kept) << c.name;
    EXPECT_EQ(link->queuedErrors(), c.kept) << c.name;
    EXPECT_EQ(link->droppedConsoleLines() - droppedBefore, c.messages - c.kept) << c.name;
    EXPECT_EQ(link->droppedErrors() - errorsDroppedBefore, c.messages - c.kept) << c.name;
    droppedBefore = link->droppedConsoleLines();
    errorsDroppedBefore = link->droppedErrors();

    acceptedPacket();
    ASSERT_TRUE(WaitFor([&] { return Spy().count() == 2 * c.kept; })) << c.name;
    std::vector<SentMessage> sent = Spy().snapshot();
    // The oldest went: the kept ones are the last c.kept of each kind, in order.
    for (size_t i = 0; i < c.kept; ++i) {
      EXPECT_TRUE(sent[i].console) << c.name;
      EXPECT_FALSE(sent[c.kept + i].console) << c.name;
      EXPECT_EQ(sent[c.kept + i].errorCode, static_cast<int32_t>(c.messages - c.kept + i))
          << c.name;
      if (i > 0) {
        EXPECT_EQ(static_cast<uint16_t>(sent[i].sequence - sent[i - 1].sequence), 2);
      }
    }
    // The link is lost again for the next case.
    idlePassAt(FakeNow() + 6.0);
    ASSERT_EQ(link->getCommProtocolVersion(), -1);
    seq = 0;
  }
}

TEST_F(LinkMessagesTest, QueuedTextsAreCutToWhatOneMessageCanCarry) {
  startLink();
  const size_t huge = 3 * NetworkCommunication::kMaxQueuedMessageBytes;
  link->sendConsoleLine(std::string(huge, 'c'));
  // A UTF-8 character across the cut is not split.
  const size_t room = NetworkCommunication::kMaxQueuedMessageBytes;
  link->sendError(true, 1, false, std::string(room - 1, 'd') + "\xC3\xA9", "location", "stack");
  EXPECT_EQ(link->droppedConsoleLines(), 0u);
  acceptedPacket();
  ASSERT_TRUE(WaitFor([] { return Spy().count() == 2; }));
  std::vector<SentMessage> sent = Spy().snapshot();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].text, std::string(room, 'c'));
  EXPECT_EQ(sent[1].text, std::string(room - 1, 'd'));
  // The byte the accent could not use goes to the location; nothing is left for the stack.
  EXPECT_EQ(sent[1].location, "l");
  EXPECT_EQ(sent[1].callStack, "");
}

// The real current-generation decoder: no TCP client is "no driver station" for messages.
class LinkMessagesTcpTest : public LinkFixture {
 protected:
  void SetUp() override {
    LinkFixture::SetUp();
    settings.decoderFactory = TcpDecoderFactory;
  }
};

TEST_F(LinkMessagesTcpTest, HugeLineQueuedWithoutAStreamGoesOutCutAndTheNextFollows) {
  startLink();
  link->sendConsoleLine(std::string(100000, 'c') + "\n");
  ASSERT_FALSE(exchange(ControlPacket(1)).empty());
  link->sendConsoleLine("next\n");
  EXPECT_EQ(link->queuedConsoleLines(), 2u);  // no stream yet: refused, kept
  // The first packet's delivery pass must end before the stream is up: a late one could find the
  // stream between its lines and the start-up warning and send the warning first.
  waitForDelivery();

  tcptest::Client client;
  ASSERT_TRUE(client.Connect(PrimaryTcpPort(link)));
  ASSERT_TRUE(WaitFor([&] { return TcpConnected(link); }));
  ASSERT_FALSE(exchange(ControlPacket(2)).empty());

  tcptest::Bytes first = client.ReceiveMessage();
  ASSERT_GE(first.size(), 9u);
  EXPECT_EQ(first[2], nTcpMessages::kTagConsoleLine);
  const size_t size = (static_cast<size_t>(first[0]) << 8) | first[1];
  EXPECT_EQ(first.size(), size + 2);
  EXPECT_GT(size, 60000u);  // cut to the largest message, not dropped
  EXPECT_EQ((first[7] << 8) | first[8], 1);
  EXPECT_EQ(std::string(first.begin() + 9, first.end()), std::string(size - 7, 'c'));

  tcptest::Bytes second = client.ReceiveMessage();
  ASSERT_EQ(second.size(), 13u);
  EXPECT_EQ(second[2], nTcpMessages::kTagConsoleLine);
  EXPECT_EQ((second[7] << 8) | second[8], 2);
  EXPECT_EQ(std::string(second.begin() + 9, second.end()), "next");
  EXPECT_EQ(link->queuedConsoleLines(), 0u);
}

}  // namespace
