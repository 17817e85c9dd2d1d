// The flat function interface over the process-wide link object: forwarding, caller buffers filled
// no further than their stated sizes, and null pointers.
#include <cstring>

#include "netcomm/link/tests/LinkMessageSpy.h"
#include "netcomm/link/QMT_NetworkCommunication.h"
#include "netcomm/decoders/TcpMessages.h"

using namespace linktest;

namespace {

// What the decoder-backed getters below return before the first control packet has been exchanged.
constexpr int32_t kNoDecoder = -44018;

class FlatFunctionsTest : public LinkFixture {
 protected:
  void SetUp() override {
    LinkFixture::SetUp();
    // The spy is reached through a global accessor and the tests check exact message counts, so
    // nothing recorded earlier may remain.
    Spy().reset();
    settings.decoderFactory = MessageSpyFactory;
  }
};

TEST_F(FlatFunctionsTest, VersionStringIsElevenBytesWithItsNul) {
  char buffer[16];
  std::memset(buffer, 'x', sizeof buffer);
  QMT_NetworkCommunication_getVersionString(buffer);
  // The version has 10 characters, so the comparison over 11 bytes includes the NUL, and
  // buffer[11] shows that nothing was written after it.
  EXPECT_EQ(std::string(buffer, 11), std::string("23.0.0f125", 11));
  EXPECT_EQ(buffer[11], 'x');
  QMT_NetworkCommunication_getVersionString(nullptr);
}

// No packet is exchanged here, so the link has no decoder: getMatchInfo reports that, and messages
// stay in their queues where they can be counted.
TEST_F(FlatFunctionsTest, NullOutputsAreSkipped) {
  startLink();
  QMT_NetworkCommunication_getFPGAHardwareVersion(nullptr, nullptr);
  int16_t version = 0;
  // One null and one real pointer: each output is checked by itself, so the null one must not keep
  // the other from being filled.
  QMT_NetworkCommunication_getFPGAHardwareVersion(&version, nullptr);
  EXPECT_NE(version, 0);
  QMT_NetworkCommunication_getFPGAFileName(nullptr);
  EXPECT_EQ(
      QMT_NetworkCommunication_getMatchInfo(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
      kNoDecoder);
  EXPECT_EQ(QMT_NetworkCommunication_getControlWord(nullptr), 0);
  QMT_NetworkCommunication_setEvent(nullptr);
  QMT_NetworkCommunication_checkEvent(nullptr, 100);
  EXPECT_EQ(QMT_NetworkCommunication_sendConsoleLine(nullptr), 0);
  EXPECT_EQ(QMT_NetworkCommunication_sendError(1, 2, 0, nullptr, nullptr, nullptr), 0);
  // A null text is still a message: the console line and the error sent above each take a place in
  // their queue.
  EXPECT_EQ(link->queuedConsoleLines(), 1u);
  EXPECT_EQ(link->queuedErrors(), 1u);
}

TEST_F(FlatFunctionsTest, FpgaFileNameStaysWithinItsBuffer) {
  startLink();
  // 128 bytes for the name and one guard byte, which must keep its 'x'.
  char buffer[129];
  std::memset(buffer, 'x', sizeof buffer);
  QMT_NetworkCommunication_getFPGAFileName(buffer);
  EXPECT_LT(std::strlen(buffer), 128u);
  EXPECT_EQ(buffer[128], 'x');
}

TEST_F(FlatFunctionsTest, SendErrorTurnsNonzeroFlagsIntoTrue) {
  startLink();
  // The exchange gives the link a decoder, so the messages below go to the spy instead of waiting
  // in the queues.
  ASSERT_FALSE(exchange(ControlPacket(1)).empty());
  // The first and third arguments are flags given as 2: isError must arrive as exactly 1 and
  // fbCode as true.
  EXPECT_EQ(QMT_NetworkCommunication_sendError(2, -7, 2, "details", "where", "stack"), 0);
  EXPECT_EQ(QMT_NetworkCommunication_sendError(0, 8, 0, "warn", "", ""), 0);
  EXPECT_EQ(QMT_NetworkCommunication_sendConsoleLine("hello"), 0);
  std::vector<SentMessage> sent = Spy().snapshot();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].isError, 1);
  EXPECT_TRUE(sent[0].fbCode);
  EXPECT_EQ(sent[0].errorCode, -7);
  EXPECT_EQ(sent[0].text, "details");
  EXPECT_EQ(sent[0].location, "where");
  EXPECT_EQ(sent[0].callStack, "stack");
  EXPECT_EQ(sent[1].isError, 0);
  EXPECT_FALSE(sent[1].fbCode);
  EXPECT_TRUE(sent[2].console);
  EXPECT_EQ(sent[2].text, "hello");
}

TEST_F(FlatFunctionsTest, ForwardsToTheProcessWideLink) {
  startLink();
  EXPECT_EQ(QMT_NetworkCommunication_observeUserProgramStarting(), 0);
  EXPECT_EQ(QMT_NetworkCommunication_getNewTcpRecvMask(), 0u);
  EXPECT_EQ(setNewDataOccurRef(5), 0);
  EXPECT_EQ(QMT_NetworkCommunication_setNewTcpDataOccurRef(6), 0);
  setNewDataSem(1);
  QMT_NetworkCommunication_setNewTcpDataSem(2);
  float seconds = 0;
  EXPECT_EQ(QMT_NetworkCommunication_getMatchTime(&seconds), kNoDecoder);
  // The output is written even though the call fails: -1 stands for no match time.
  EXPECT_EQ(seconds, -1.0f);
  EXPECT_EQ(setErrorData("abc", 3, 0), 1);
  EXPECT_EQ(setStatusData(12.0f, 0, 0, nullptr, 0, nullptr, 0, 0), 0);
  // Starts at 9 so that the 0 expected below must have been written by the failing call.
  uint16_t gameDataLength = 9;
  uint8_t gameData[4] = {};
  EXPECT_EQ(QMT_NetworkCommunication_getMatchInfo(nullptr, nullptr, nullptr, nullptr, gameData,
                                                  &gameDataLength),
            kNoDecoder);
  EXPECT_EQ(gameDataLength, 0);

  QMTNetComm_Event event;  // (0, 0), fields zero

  event.refnum = 3;
  // Registered before the packet is exchanged, so that the packet's arrival is reported for it.
  QMT_NetworkCommunication_setEvent(&event);
  ASSERT_FALSE(exchange(ControlPacket(1)).empty());
  std::vector<QMTNetComm_Event> result;
  QMT_NetworkCommunication_checkEvent(&result, 100);
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result[0].refnum, 3);
  // A decoder exists by now, so here the same code answers the null pointer.
  EXPECT_EQ(QMT_NetworkCommunication_getAllianceStation(nullptr), kNoDecoder);
  int32_t station = -1;
  EXPECT_EQ(QMT_NetworkCommunication_getAllianceStation(&station), 0);
  EXPECT_EQ(station, 0);
}

// Game data from a real driver-station stream into caller buffers of different sizes.
class FlatMatchInfoTest : public LinkFixture {
 protected:
  void SetUp() override {
    LinkFixture::SetUp();
    settings.decoderFactory = TcpDecoderFactory;
  }
};

TEST_F(FlatMatchInfoTest, GameDataIsCopiedOnlyWhenItFitsTheCallersBuffer) {
  startLink();
  ASSERT_FALSE(exchange(ControlPacket(1)).empty());
  tcptest::Client client;
  ASSERT_TRUE(ConnectStream(link, client));
  // Length 2 and "Ev", match type 1, match number 0x002A (42) with the high byte first, replay 0.
  tcptest::Bytes match = {2, 'E', 'v', 1, 0x00, 0x2A, 0};
  ASSERT_TRUE(client.Send(tcptest::Frame(nTcpMessages::kTagMatchInfo, match)));
  ASSERT_TRUE(client.Send(tcptest::Frame(nTcpMessages::kTagGameData, tcptest::Text("ABCDEF"))));
  // The decoder reads the stream when a packet comes: packets go until the game data is in.
  uint16_t seq = 1;
  // Match info was sent first on the same stream, so once the game data's 6 bytes are reported the
  // match info is in as well.
  ASSERT_TRUE(WaitFor([&] {
    EXPECT_FALSE(exchange(ControlPacket(++seq)).empty());
    uint16_t length = 0;
    QMT_NetworkCommunication_getMatchInfo(nullptr, nullptr, nullptr, nullptr, nullptr, &length);
    return length == 6;
  }));

  struct Case {
    const char* name;
    uint16_t room;
    bool copied;
  };
  // room goes in through length, and the data's true length comes back in it. With room for 4 of
  // the 6 bytes nothing is copied, not even a part, yet length still becomes 6.
  const Case cases[] = {{"4-byte buffer", 4, false}, {"exact", 6, true}, {"larger", 8, true}};
  for (const Case& c : cases) {
    uint8_t buffer[8];
    std::memset(buffer, 0xEE, sizeof buffer);
    uint16_t length = c.room;
    char eventName[kQMTNetCommNameCapacity] = {};
    int32_t matchType = 0;
    int16_t matchNumber = 0;
    // A value the match info does not hold, so the expected 0 proves a write.
    uint8_t replay = 9;
    EXPECT_EQ(QMT_NetworkCommunication_getMatchInfo(eventName, &matchType, &matchNumber, &replay,
                                                    buffer, &length),
              0)
        << c.name;
    EXPECT_EQ(length, 6) << c.name;
    EXPECT_STREQ(eventName, "Ev") << c.name;
    EXPECT_EQ(matchType, 1) << c.name;
    EXPECT_EQ(matchNumber, 42) << c.name;
    EXPECT_EQ(replay, 0) << c.name;
    if (c.copied) {
      EXPECT_EQ(std::string(buffer, buffer + 6), "ABCDEF") << c.name;
    } else {
      EXPECT_EQ(buffer[0], 0xEE) << c.name;
    }
    // Holds in all three cases: even with room for 8, only the 6 bytes of data are written.
    EXPECT_EQ(buffer[6], 0xEE) << c.name;
  }
  // Without a buffer the length alone is answered.
  uint16_t length = 0;
  EXPECT_EQ(
      QMT_NetworkCommunication_getMatchInfo(nullptr, nullptr, nullptr, nullptr, nullptr, &length),
      0);
  EXPECT_EQ(length, 6);
}

}  // namespace
