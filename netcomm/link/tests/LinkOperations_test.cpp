// The operations robot programs call that read or feed the decoder: their answers without a decoder,
// and with a real driver station feeding the current-generation decoder over UDP and TCP.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "netcomm/link/tests/LinkMessageSpy.h"
#include "netcomm/link/tests/RecordingDecoder.h"
#include "netcomm/decoders/TcpMessages.h"

using namespace linktest;
using tcptest::Bytes;
using tcptest::Frame;
using tcptest::Text;

namespace {

// Expected both when the link has no decoder and when a live decoder holds no descriptor for the
// joystick asked about, so the value alone does not tell the two cases apart.
constexpr int32_t kNoDecoder = -44018;

class LinkOperationsTest : public LinkFixture {};

// No packet is sent, so the link never gets a decoder. Outputs start at non-zero marker values,
// which lets the checks tell an output that was reset from one that was left alone.
TEST_F(LinkOperationsTest, AnswersWithoutADecoder) {
  startLink();
  int32_t station = 7;
  EXPECT_EQ(link->getAllianceStation(&station), kNoDecoder);
  EXPECT_EQ(station, 7);
  float seconds = 3;
  EXPECT_EQ(link->getMatchTime(&seconds), kNoDecoder);
  EXPECT_EQ(seconds, -1.0f);
  // Four slots for a maximum of three axes: element 0 holds the count and the values follow it.
  // The POV array below is laid out the same way, with three slots for two.
  int16_t axes[4] = {5, 5, 5, 5};
  EXPECT_EQ(link->getJoystickAxes(0, axes, 3), kNoDecoder);
  EXPECT_EQ(axes[0], 0);
  uint32_t buttons = 0xAA;
  uint8_t count = 9;
  EXPECT_EQ(link->getJoystickButtons(0, &buttons, &count), kNoDecoder);
  EXPECT_EQ(count, 0);
  int16_t povs[3] = {5, 5, 5};
  EXPECT_EQ(link->getJoystickPOVs(0, povs, 2), kNoDecoder);
  EXPECT_EQ(povs[0], 0);
  EXPECT_EQ(link->setJoystickOutputs(0, 1, 2, 3), kNoDecoder);

  // axisCount goes in as the room in axisTypes and comes out as the joystick's number of axes, so
  // callers must set it before each call.
  uint8_t isXbox = 1, type = 1, axisCount = 4, buttonCount = 1, povCount = 1;
  uint8_t axisTypes[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  char name[NetworkCommunication::kNameCapacity] = "old";
  EXPECT_EQ(link->getJoystickDesc(0, &isXbox, &type, name, &axisCount, axisTypes, &buttonCount,
                                  &povCount),
            kNoDecoder);
  // The five uint8_t values cannot cancel each other out, and an untouched name would add its 'o',
  // so one sum of zero covers all six.
  EXPECT_EQ(isXbox + type + axisCount + buttonCount + povCount + name[0], 0);
  EXPECT_EQ(axisTypes[0], 0xEE);  // untouched
  uint8_t pdpType = 4;
  EXPECT_EQ(link->getPDPType(&pdpType), kNoDecoder);
  EXPECT_EQ(pdpType, 0);

  char eventName[NetworkCommunication::kNameCapacity] = "old";
  int32_t matchType = 7;
  uint16_t matchNumber = 7;
  uint8_t replay = 7;
  std::vector<uint8_t> gameData = {1};
  EXPECT_EQ(link->getMatchInfo(eventName, &matchType, &matchNumber, &replay, gameData), kNoDecoder);
  EXPECT_STREQ(eventName, "old");
  // Three sevens still in place: unlike getJoystickDesc(), this getter leaves its outputs as they
  // were when there is no decoder.
  EXPECT_EQ(matchType + matchNumber + replay, 21);
  EXPECT_EQ(gameData, std::vector<uint8_t>{1});

  EXPECT_EQ(link->getCommProtocolVersion(), -1);
  uint8_t packet[1024];
  std::memset(packet, 0xEE, sizeof packet);
  int32_t length = 99;
  link->getLatestUDPControlPacket(packet, &length);
  EXPECT_EQ(length, 99);
  EXPECT_EQ(packet[0], 0xEE);
  EXPECT_EQ(link->setErrorData("abc", 3, 0), 1);
  // Setters without a decoder do nothing and must not fail.
  link->setCANStats(0.5f, 1, 2, 3, 4);
  link->setPDPStatus(1, std::string(24, 'x'), 24);
  link->setPDPEnergy(1, std::string(8, 'x'));
  // The answer here is the FPGA status, not the decoder's: 0 even though no decoder takes the
  // data. The next test gets a negative one the same way.
  EXPECT_EQ(link->setStatusData(12.5f, 0, 0, nullptr, 0, nullptr, 0, 0), 0);
  // Null outputs are skipped.
  EXPECT_EQ(link->getAllianceStation(nullptr), kNoDecoder);
  EXPECT_EQ(link->getMatchTime(nullptr), kNoDecoder);
  EXPECT_EQ(link->getJoystickButtons(0, nullptr, nullptr), kNoDecoder);
  EXPECT_EQ(link->getJoystickDesc(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            kNoDecoder);
}

TEST_F(LinkOperationsTest, SetStatusDataAnswersANegativeFpgaStatus) {
  // Set before the link starts, so that the creation of the watchdog object already meets this
  // status.
  fabriclink_sim::SetCreateStatus(fabriclink_sim::Block::kWatchdog, -52010);
  startLink();
  EXPECT_EQ(link->setStatusData(12.5f, 0, 0, "x", 1, "y", 1, 0), -52010);
}

// PDP blocks from robot programs reach the decoder only as far as their bytes go.
TEST_F(LinkOperationsTest, PdpBlocksAreBoundedByTheBytesReceived) {
  // The record is shared by the whole process; entries from an earlier test would break the exact
  // comparisons at the end.
  Recorded().reset();
  settings.decoderFactory = RecordingDecoderFactory;
  startLink();
  // The accepted packet brings the decoder into being. Without it the setters below would do
  // nothing and the record would stay empty.
  ASSERT_FALSE(exchange(ControlPacket(1)).empty());
  // The smaller of the stated length and the real size wins: 200 against 3 bytes gives "abc", and
  // 2 against 6 gives "ab".
  link->setPDPStatus(1, "abc", 200);
  link->setPDPStatus(1, "abcdef", 2);
  // An energy block is exactly 8 bytes: the 5 bytes of "short" are not passed on at all, and the 9
  // of the next call lose their last.
  link->setPDPEnergy(1, "short");
  link->setPDPEnergy(1, "12345678+");
  EXPECT_EQ(Recorded().copy(Recorded().pdpStatus), (std::vector<std::string>{"abc", "ab"}));
  EXPECT_EQ(Recorded().copy(Recorded().pdpEnergy), std::vector<std::string>{"12345678"});
}

// A driver station with its primary TCP stream, feeding a real current-generation decoder.
class LinkOperationsWithDriverStationTest : public LinkFixture {
 protected:
  void SetUp() override {
    LinkFixture::SetUp();
    settings.decoderFactory = TcpDecoderFactory;
  }
};

TEST_F(LinkOperationsWithDriverStationTest, GettersAnswerFromTheDriverStationsPacketsAndMessages) {
  startLink();
  // This packet has to come before the connection, because the decoder it creates opens the port
  // that ConnectStream() looks up.
  ASSERT_FALSE(exchange(ControlPacket(1)).empty());
  tcptest::Client client;
  ASSERT_TRUE(ConnectStream(link, client));
  // Joystick 1's descriptor: Xbox, type 21, "Pad", 3 axes, 12 buttons, 1 POV; the match; game data.
  Bytes name = Text("Pad");
  // The closing 3 is the length of the name that follows; the match data starts with 4, the length
  // of "Week", for the same reason.
  Bytes descriptor = {1, 1, 21, 3};
  descriptor.insert(descriptor.end(), name.begin(), name.end());
  descriptor.insert(descriptor.end(), {3, 0, 1, 2, 12, 1});
  Bytes match = {4};
  for (char c : std::string("Week")) match.push_back(static_cast<uint8_t>(c));
  // Match type 2, then the match number high byte first (0x0102 is 258), then replay 3.
  match.insert(match.end(), {2, 0x01, 0x02, 3});
  ASSERT_TRUE(client.Send(Frame(nTcpMessages::kTagJoystickDescriptor, descriptor)));
  ASSERT_TRUE(client.Send(Frame(nTcpMessages::kTagMatchInfo, match)));
  ASSERT_TRUE(client.Send(Frame(nTcpMessages::kTagGameData, Text("LRLRLR"))));

  // Station 4, match time 2.5 s, joystick 0 with axes -5 and 5, 8 buttons 0xA5, one POV at 90.
  // The decoder reads the stream when a packet comes: packets go until the messages are in.
  const Bytes joystick = {2, 0xFB, 0x05, 8, 0xA5, 1, 0x00, 0x5A};
  // Kept outside the lambda because the last packet sent is compared with
  // getLatestUDPControlPacket() further down.
  Bytes packet;
  uint16_t seq = 1;
  // Game data was sent last and TCP keeps the order, so once it is there the descriptor and the
  // match info have been read too.
  ASSERT_TRUE(WaitFor([&] {
    packet = ControlPacket(++seq, kControlEnabled, 0, 4,
                           {Record(7, {0x40, 0x20, 0x00, 0x00}), Record(12, joystick)});
    EXPECT_FALSE(exchange(packet).empty());
    std::vector<uint8_t> gameData;
    link->getMatchInfo(nullptr, nullptr, nullptr, nullptr, gameData);
    return !gameData.empty();
  }));

  int32_t station = -1;
  EXPECT_EQ(link->getAllianceStation(&station), 0);
  EXPECT_EQ(station, 4);
  float seconds = 0;
  EXPECT_EQ(link->getMatchTime(&seconds), 0);
  EXPECT_EQ(seconds, 2.5f);
  int16_t axes[4] = {};
  EXPECT_EQ(link->getJoystickAxes(0, axes, 3), 0);
  EXPECT_EQ(axes[0], 2);
  EXPECT_EQ(axes[1], -5);
  EXPECT_EQ(axes[2], 5);
  uint32_t buttons = 0;
  uint8_t count = 0;
  EXPECT_EQ(link->getJoystickButtons(0, &buttons, &count), 0);
  EXPECT_EQ(count, 8);
  EXPECT_EQ(buttons, 0xA5u);
  int16_t povs[3] = {};
  EXPECT_EQ(link->getJoystickPOVs(0, povs, 2), 0);
  EXPECT_EQ(povs[0], 1);
  EXPECT_EQ(povs[1], 90);
  EXPECT_EQ(link->setJoystickOutputs(0, 1, 2, 3), 0);
  EXPECT_EQ(link->getCommProtocolVersion(), 1);

  uint8_t isXbox = 0, type = 0, axisCount = 2, buttonCount = 0, povCount = 0;
  uint8_t axisTypes[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  char joystickName[NetworkCommunication::kNameCapacity] = {};
  EXPECT_EQ(link->getJoystickDesc(1, &isXbox, &type, joystickName, &axisCount, axisTypes,
                                  &buttonCount, &povCount),
            0);
  EXPECT_EQ(isXbox, 1);
  EXPECT_EQ(type, 21);
  EXPECT_STREQ(joystickName, "Pad");
  // The full count comes back although only two types were written, so a caller must not use it to
  // index a smaller array.
  EXPECT_EQ(axisCount, 3);
  EXPECT_EQ(axisTypes[1], 1);
  EXPECT_EQ(axisTypes[2], 0xEE);  // room for two only
  EXPECT_EQ(buttonCount, 12);
  EXPECT_EQ(povCount, 1);
  // A joystick without a descriptor.
  EXPECT_EQ(link->getJoystickDesc(4, &isXbox, &type, joystickName, &axisCount, axisTypes,
                                  &buttonCount, &povCount),
            kNoDecoder);

  char eventName[NetworkCommunication::kNameCapacity] = {};
  int32_t matchType = 0;
  uint16_t matchNumber = 0;
  uint8_t replay = 0;
  std::vector<uint8_t> gameData;
  EXPECT_EQ(link->getMatchInfo(eventName, &matchType, &matchNumber, &replay, gameData), 0);
  EXPECT_STREQ(eventName, "Week");
  EXPECT_EQ(matchType, 2);
  EXPECT_EQ(matchNumber, 0x0102);
  EXPECT_EQ(replay, 3);
  EXPECT_EQ(std::string(gameData.begin(), gameData.end()), "LRLRLR");

  uint8_t latest[1024] = {};
  int32_t length = 0;
  link->getLatestUDPControlPacket(latest, &length);
  ASSERT_EQ(length, static_cast<int32_t>(packet.size()));
  EXPECT_EQ(Bytes(latest, latest + length), packet);

  EXPECT_EQ(link->setErrorData("abc", 3, 0), 0);
  // The decoder reports the game data as a console line of its own first, and the link's own
  // warnings (time since start) that waited for the stream come before that.
  const std::string warning = "Warning <Code> ";
  // The link's warnings share the tag of the expected "abc" message, so only their text tells them
  // apart. The text starts after two length bytes and the tag; the size check comes first to keep
  // std::equal inside the message.
  auto isLinkWarning = [&](const Bytes& m) {
    return m.size() >= 3 + warning.size() && m[2] == nTcpMessages::kTagErrorData &&
           std::equal(warning.begin(), warning.end(), m.begin() + 3);
  };
  Bytes message = client.ReceiveMessage();
  // A message under 3 bytes has no tag to read and also ends the loop; the comparison below then
  // fails.
  while (message.size() >= 3 &&
         (message[2] == nTcpMessages::kTagConsoleLine || isLinkWarning(message))) {
    message = client.ReceiveMessage();
  }
  EXPECT_EQ(message, Frame(nTcpMessages::kTagErrorData, Text("abc")));
}

}  // namespace
