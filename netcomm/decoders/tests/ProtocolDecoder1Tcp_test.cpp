// The current decoder's TCP side through real loopback clients on ports the system picks.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "netcomm/decoders/ByteOrder.h"
#include "netcomm/decoders/tests/ControlPacketBuilder.h"
#include "netcomm/decoders/MonotonicClock.h"
#include "netcomm/decoders/ProtocolDecoder1.h"
#include "netcomm/testsupport/TcpTestClient.h"

namespace {

using tcptest::Bytes;
using tcptest::Client;
using tcptest::Frame;
using tcptest::Text;
using tcptest::WaitFor;

// Masks the decoder reported, in order. The callback runs on the thread that calls decodePacket,
// which is the test's own.
std::vector<uint32_t> g_masks;
void RecordMask(uint32_t mask) { g_masks.push_back(mask); }

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A received message without its 4 time bytes (at offset 3), which depend on the clock.
Bytes WithoutTime(const Bytes& m) {
  if (m.size() < 7) return m;
  Bytes out(m.begin(), m.begin() + 3);
  out.insert(out.end(), m.begin() + 7, m.end());
  return out;
}

float TimeOf(const Bytes& m) { return m.size() >= 7 ? nByteOrder::LoadBEFloat(m.data() + 3) : -1; }

class DecoderTcp : public ::testing::Test {
 protected:
  void SetUp() override {
    g_masks.clear();
    d_.setEventCallback(RecordMask);
    ASSERT_TRUE(WaitFor([&] { return d_.tcpPrimaryPort() != 0 && d_.tcpSecondaryPort() != 0; }));
  }

  void ConnectPrimary(Client& c, const char* source = "127.0.0.1") {
    size_t before = ClientsOnPrimary();
    ASSERT_TRUE(c.Connect(d_.tcpPrimaryPort(), source));
    ASSERT_TRUE(WaitFor([&] { return ClientsOnPrimary() > before; }));
  }

  // Counted by sending nothing: isTcpConnected only tells one from none.
  size_t ClientsOnPrimary() { return d_.isTcpConnected() ? 1 : 0; }

  // Incoming messages are read only when a control packet arrives: sends packets until `done`.
  bool Pump(const std::function<bool()>& done, uint8_t station = 0) {
    return WaitFor([&] {
      ControlPacketBuilder p(++sequence_, 0, 0, station);
      d_.decodePacket(p.Data(), static_cast<uint32_t>(p.Size()));
      return done();
    });
  }

  // Sends messages, then a marker (tag 7) whose arrival shows that everything before it was read.
  void SendAndRead(Client& c, const Bytes& bytes) {
    ++marker_;
    Bytes marker = Frame(7, {0, 0, 0, static_cast<uint8_t>(marker_), 0});
    ASSERT_TRUE(c.Send(Concat({bytes, marker})));
    ASSERT_TRUE(Pump([&] {
      uint16_t number = 0;
      std::string name;
      d_.getMatchInfo(name, nullptr, &number, nullptr);
      return number == marker_ && !g_masks.empty() && g_masks.back() == 0x200;
    }));
    g_masks.pop_back();
  }

  // Takes the console lines the decoder made, sends each as the link would (sequence 0 expected),
  // and returns their texts.
  std::vector<std::string> SendTakenLines() {
    std::vector<ProtocolDecoder::ConsoleLine> lines;
    d_.takeConsoleLines(lines);
    std::vector<std::string> texts;
    for (const ProtocolDecoder::ConsoleLine& l : lines) {
      EXPECT_EQ(l.sequence, 0);
      EXPECT_EQ(d_.sendConsoleLine(l.timestamp, l.sequence, l.line), 0);
      texts.push_back(l.line);
    }
    return texts;
  }

  ProtocolDecoder1 d_{ProtocolDecoder::TcpPorts{0, 0}};
  uint16_t sequence_ = 0;
  uint16_t marker_ = 0;
};

TEST_F(DecoderTcp, JoystickDescriptorsAreStoredReplacedAndRemoved) {
  Client c;
  ConnectPrimary(c);
  // Joystick 1: Xbox, type 21, name "Pad" (NUL and junk after it), 6 axes, 12 buttons, 1 POV;
  // joystick 3 and joystick 9 plain ones.
  SendAndRead(
      c,
      Concat({Frame(2, Concat({{1, 1, 21, 5}, Text("Pad"), {0, 'x', 6, 0, 1, 2, 3, 4, 5, 12, 1}})),
              Frame(2, Concat({{3, 0, 20, 2}, Text("J3"), {0, 2, 0}})),
              Frame(2, Concat({{9, 0, 20, 2}, Text("J9"), {1, 7, 1, 0}}))}));
  EXPECT_EQ(g_masks, std::vector<uint32_t>({0x02, 0x08, 0x00}));

  uint8_t isXbox = 9, type = 9, axisCount = 2, buttons = 0, povs = 0;
  uint8_t axes[8] = {};
  char name[256];
  ASSERT_TRUE(d_.getJoystickDesc(1, &isXbox, &type, name, &axisCount, axes, &buttons, &povs));
  EXPECT_EQ(isXbox, 1);
  EXPECT_EQ(type, 21);
  EXPECT_STREQ(name, "Pad");
  EXPECT_EQ(axisCount, 6);  // all of them counted, two copied
  EXPECT_EQ(axes[0], 0);
  EXPECT_EQ(axes[1], 1);
  EXPECT_EQ(axes[2], 0);
  EXPECT_EQ(buttons, 12);
  EXPECT_EQ(povs, 1);
  EXPECT_TRUE(d_.getJoystickDesc(9, nullptr, nullptr, name, nullptr, nullptr, nullptr, nullptr));
  EXPECT_STREQ(name, "J9");

  // Type 255 removes joystick 3; a new descriptor for 1 replaces the old one.
  g_masks.clear();
  SendAndRead(
      c, Concat({Frame(2, {3, 0, 255}), Frame(2, Concat({{1, 0, 22, 1}, Text("Q"), {0, 4, 0}}))}));
  EXPECT_EQ(g_masks, std::vector<uint32_t>({0x08, 0x02}));
  axisCount = 8;
  std::memset(axes, 0xEE, sizeof axes);
  EXPECT_FALSE(d_.getJoystickDesc(3, &isXbox, &type, name, &axisCount, axes, &buttons, &povs));
  EXPECT_EQ(isXbox + type + axisCount + buttons + povs + name[0], 0);
  EXPECT_EQ(axes[0], 0xEE);  // left alone when there is no descriptor
  ASSERT_TRUE(d_.getJoystickDesc(1, &isXbox, &type, name, &axisCount, axes, &buttons, &povs));
  EXPECT_EQ(type, 22);
  EXPECT_STREQ(name, "Q");
  EXPECT_EQ(axisCount, 0);
  EXPECT_EQ(buttons, 4);
}

TEST_F(DecoderTcp, MatchInformationInBothForms) {
  Client c;
  ConnectPrimary(c);
  SendAndRead(c, Frame(3, Concat({{4}, Text("CMP1"), {'Q', 12}})));
  EXPECT_EQ(g_masks, std::vector<uint32_t>({0x100}));
  std::string name;
  int32_t type = -1;
  uint16_t number = 0;
  uint8_t replay = 9;
  // The marker (tag 7) came after it and overwrote the four values; read the letter form alone.
  g_masks.clear();
  ASSERT_TRUE(c.Send(Frame(3, Concat({{4}, Text("CMP1"), {'Q', 12}}))));
  ASSERT_TRUE(Pump([&] { return !g_masks.empty(); }));
  d_.getMatchInfo(name, &type, &number, &replay);
  EXPECT_EQ(name, "CMP1");
  EXPECT_EQ(type, 2);
  EXPECT_EQ(number, 12);
  EXPECT_EQ(replay, 0);

  g_masks.clear();
  ASSERT_TRUE(c.Send(Frame(7, Concat({{5}, Text(std::string("EV\0ZZ", 5)), {3, 0x01, 0x02, 4}}))));
  ASSERT_TRUE(Pump([&] { return !g_masks.empty(); }));
  EXPECT_EQ(g_masks, std::vector<uint32_t>({0x200}));
  d_.getMatchInfo(name, &type, &number, &replay);
  EXPECT_EQ(name, "EV");
  EXPECT_EQ(type, 3);
  EXPECT_EQ(number, 258);
  EXPECT_EQ(replay, 4);
}

TEST_F(DecoderTcp, GameDataIsStoredAndEchoedAsAConsoleLine) {
  Client c;
  ConnectPrimary(c);
  SendAndRead(c, Frame(14, Text("LRL")));
  EXPECT_EQ(g_masks, std::vector<uint32_t>({0x400}));
  EXPECT_EQ(d_.getGameSpecificData(), Text("LRL"));
  const std::string line = "Info Kestrel: Game data update \"LRL\" received by Robot";
  // Handed out for the link to send, not sent while decoding.
  EXPECT_EQ(SendTakenLines(), std::vector<std::string>({line + "\n"}));
  Bytes echoed = c.ReceiveMessage();
  EXPECT_EQ(WithoutTime(echoed),
            Concat({{0, static_cast<uint8_t>(line.size() + 7), 12, 0, 0}, Text(line)}));
}

TEST_F(DecoderTcp, OtherTagsAndMalformedMessagesAreConsumedAndIgnored) {
  Client c;
  ConnectPrimary(c);
  SendAndRead(c, Frame(3, Concat({{4}, Text("KEEP"), {'P', 7}})));
  g_masks.clear();
  SendAndRead(c, Concat({Frame(5, {0, 1, 0, 2, 0, 3}),             // a tag the robot only sends
                         Frame(9, {}),                             // unknown
                         {0x00, 0x00},                             // size 0: no tag at all
                         Frame(7, Concat({{40}, Text("short")})),  // name runs past the end
                         Frame(2, {4, 0, 20, 10, 'a'})}));         // descriptor cut short
  EXPECT_TRUE(g_masks.empty());
  EXPECT_FALSE(
      d_.getJoystickDesc(4, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
}

// A size field of 0xFFFF gives a message of 65537 bytes. Its 16-bit total used to wrap to 1, so
// nothing was taken again on that stream.
TEST_F(DecoderTcp, LargestMessageKeepsTheStreamInFrame) {
  Client c;
  ConnectPrimary(c);
  Bytes data(0xFFFE, 'G');
  SendAndRead(c, Frame(14, data));
  EXPECT_EQ(g_masks, std::vector<uint32_t>({0x400}));
  EXPECT_EQ(d_.getGameSpecificData(), data);
  // The echo holds more text than one message can; it is cut to fit.
  EXPECT_EQ(SendTakenLines().size(), 1u);
  Bytes echoed = c.ReceiveMessage();
  ASSERT_EQ(echoed.size(), 0xFFFFu + 2);
  EXPECT_EQ(nByteOrder::LoadBE16(echoed.data()), 0xFFFF);
  EXPECT_EQ(echoed[2], 12);
}

TEST_F(DecoderTcp, OutgoingMessagesHaveExactFramingAndTags) {
  Client c;
  ConnectPrimary(c);
  // The usage report carries the alliance station of the stored packet.
  ASSERT_TRUE(Pump([&] { return d_.getAllianceStation() == 4; }, 4));

  struct Case {
    const char* name;
    std::function<int32_t()> send;
    Bytes want;  // without the time of errors and console lines
  };
  const double now = GetMonotonicSeconds();
  const Case cases[] = {
      {"error data", [&] { return d_.setErrorData("abc", 3); }, {0, 4, 0, 'a', 'b', 'c'}},
      {"usage",
       [&] { return d_.sendUsage(0x0A000002, 1234, "V1A2", 4); },
       {0, 8, 1, 0x04, 0xD2, 4, 'V', '1', 'A', '2'}},
      {"disable count", [&] { return d_.setDisableCount(3, 0x0102); }, {0, 5, 4, 0, 3, 1, 2}},
      {"rail fault count",
       [&] { return d_.setUserRailFaultCount(1, 2, 0x0304); },
       {0, 7, 5, 0, 1, 0, 2, 3, 4}},
      {"rail fault delta",
       [&] { return d_.setUserRailFaultDelta(0x0102, 3, 4, 5); },
       {0, 6, 13, 1, 2, 3, 4, 5}},
      {"version",
       [&] { return d_.setVersion(0x11223344, "Img", "2.1"); },
       {0, 13, 10, 0x11, 0x22, 0x33, 0x44, 3, 'I', 'm', 'g', 3, '2', '.', '1'}},
      {"version end marker",
       [&] { return d_.setVersion(0, "", ""); },
       {0, 7, 10, 0, 0, 0, 0, 0, 0}},
      {"console line",
       [&] { return d_.sendConsoleLine(now, 7, "hello\n"); },
       {0, 12, 12, 0, 7, 'h', 'e', 'l', 'l', 'o'}},
      {"console line, one newline dropped",
       [&] { return d_.sendConsoleLine(now, 8, "a\n\n"); },
       {0, 9, 12, 0, 8, 'a', '\n'}},
      {"error",
       [&] { return d_.sendError(now, 9, 1, -44007, true, "dd", "loc", "cs"); },
       {0, 27,  11,  0, 9, 0,   1,   0xFF, 0xFF, 0x54, 0x19, 3,  0,
        2, 'd', 'd', 0, 3, 'l', 'o', 'c',  0,    2,    'c',  's'}},
      {"warning",
       [&] { return d_.sendError(now, 10, 0, 5, false, "", "", ""); },
       {0, 20, 11, 0, 10, 0, 1, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(k.send(), 0) << k.name;
    Bytes got = c.ReceiveMessage();
    bool stamped = !got.empty() && (got[2] == 11 || got[2] == 12);
    EXPECT_EQ(stamped ? WithoutTime(got) : got, k.want) << k.name;
  }
  // Error data of length 0 is taken without sending anything.
  EXPECT_EQ(d_.setErrorData("", 0), 0);
  EXPECT_TRUE(c.Quiet());
}

TEST_F(DecoderTcp, ResultsWithoutAClientOnThePrimaryPort) {
  struct Case {
    const char* name;
    std::function<int32_t()> send;
    int32_t want;
  };
  const Case cases[] = {
      {"error data", [&] { return d_.setErrorData("abc", 3); }, 1},
      {"usage", [&] { return d_.sendUsage(0, 1, "V1", 2); }, 0},
      {"version", [&] { return d_.setVersion(1, "a", "b"); }, 0},
      // Not sent, so not delivered: the caller must offer the counters again later.
      {"disable count", [&] { return d_.setDisableCount(1, 2); }, 1},
      {"rail fault count", [&] { return d_.setUserRailFaultCount(1, 2, 3); }, 1},
      {"rail fault delta", [&] { return d_.setUserRailFaultDelta(1, 2, 3, 4); }, -1},
      {"console line", [&] { return d_.sendConsoleLine(1.0, 1, "x"); }, 1},
      {"error", [&] { return d_.sendError(1.0, 2, 1, 1, false, "a", "b", "c"); }, 1},
  };
  for (const Case& k : cases) EXPECT_EQ(k.send(), k.want) << k.name;
  EXPECT_FALSE(d_.isTcpConnected());
}

// A console line that waits for a primary client is offered again with every control packet; it
// used to go out on the secondary stream each time.
TEST_F(DecoderTcp, SecondaryStreamGetsEachLineOnce) {
  Client second;
  ASSERT_TRUE(second.Connect(d_.tcpSecondaryPort()));
  const double stamp = GetMonotonicSeconds();
  ASSERT_TRUE(WaitFor([&] {
    // Until the secondary client is registered the line goes nowhere; retries are the same line.
    return d_.sendConsoleLine(stamp, 5, "waiting") == 1 && !second.Quiet(10);
  }));
  Bytes first = second.ReceiveMessage();
  EXPECT_EQ(WithoutTime(first), Concat({{0, 14, 12, 0, 5}, Text("waiting")}));
  for (int retry = 0; retry < 5; ++retry) EXPECT_EQ(d_.sendConsoleLine(stamp, 5, "waiting"), 1);
  EXPECT_EQ(d_.sendError(stamp, 6, 1, 7, false, "e", "", ""), 1);
  EXPECT_EQ(d_.sendError(stamp, 6, 1, 7, false, "e", "", ""), 1);
  EXPECT_EQ(second.ReceiveMessage()[2], 11);
  EXPECT_TRUE(second.Quiet());

  Client primary;
  ConnectPrimary(primary);
  EXPECT_EQ(d_.sendConsoleLine(stamp, 5, "waiting"), 0);
  EXPECT_EQ(WithoutTime(primary.ReceiveMessage()), WithoutTime(first));
  EXPECT_TRUE(second.Quiet());
  // A new line goes to both, the secondary stream first.
  EXPECT_EQ(d_.sendConsoleLine(stamp, 7, "next"), 0);
  EXPECT_EQ(WithoutTime(second.ReceiveMessage()), Concat({{0, 11, 12, 0, 7}, Text("next")}));
  EXPECT_EQ(WithoutTime(primary.ReceiveMessage()), Concat({{0, 11, 12, 0, 7}, Text("next")}));

  // What the secondary stream sends is read and dropped.
  ASSERT_TRUE(second.Send(Frame(14, Text("RRR"))));
  SendAndRead(primary, {});
  EXPECT_TRUE(g_masks.empty());
  EXPECT_TRUE(d_.getGameSpecificData().empty());
}

// A line or error too long for one message used to be refused with 1, so the link object kept it at
// the head of its queue and every later message waited behind it for good.
TEST_F(DecoderTcp, TooLongLinesAndErrorsAreCutToFit) {
  Client c;
  ConnectPrimary(c);
  std::string e;
  for (int i = 0; i < 35000; ++i) e += "\xC3\xA9";  // 70000 bytes of two-byte characters
  ASSERT_EQ(d_.sendConsoleLine(1.0, 1, e + "\n"), 0);
  Bytes line = c.ReceiveMessage();
  // 65535 - 7 = 65528 bytes of text fit, an even count: the cut falls between characters.
  ASSERT_EQ(line.size(), 65528u + 9);
  EXPECT_EQ(nByteOrder::LoadBE16(line.data()), 65535);
  EXPECT_EQ(std::string(line.begin() + 9, line.end()), e.substr(0, 65528));

  std::string odd = "x" + e;  // now the 65528th byte would split a character
  ASSERT_EQ(d_.sendConsoleLine(1.0, 2, odd), 0);
  Bytes cut = c.ReceiveMessage();
  ASSERT_EQ(cut.size(), 65527u + 9);
  EXPECT_EQ(nByteOrder::LoadBE16(cut.data()), 65534);

  const std::string details(40000, 'd'), location(40000, 'l'), stack(40000, 's');
  ASSERT_EQ(d_.sendError(1.0, 3, 1, 1, false, details, location, stack), 0);
  Bytes error = c.ReceiveMessage();
  ASSERT_EQ(error.size(), 65537u);
  size_t at = 16;  // prefix, tag, time, sequence, 1, code, flags
  std::vector<std::string> parts;
  for (int i = 0; i < 3; ++i) {
    size_t n = nByteOrder::LoadBE16(error.data() + at);
    parts.emplace_back(error.begin() + at + 2, error.begin() + at + 2 + n);
    at += 2 + n;
  }
  EXPECT_EQ(at, error.size());
  EXPECT_EQ(parts[0], details);
  EXPECT_EQ(parts[1], location.substr(0, 65515 - 40000));
  EXPECT_EQ(parts[2], "");

  // Version strings longer than their one-byte length can state are cut to 255 bytes.
  ASSERT_EQ(d_.setVersion(1, std::string(300, 'n'), "v"), 0);
  Bytes version = c.ReceiveMessage();
  EXPECT_EQ(version.size(), 2u + 255 + 1 + 7);
  EXPECT_EQ(version[7], 255);
}

TEST_F(DecoderTcp, TimeStampsCountFromTheTimeBase) {
  Client c;
  ConnectPrimary(c);
  // The first message sets the time base to the clock; its time is its offset from then.
  const double base = GetMonotonicSeconds();
  ASSERT_EQ(d_.sendConsoleLine(base + 100.0, 1, "a"), 0);
  EXPECT_NEAR(TimeOf(c.ReceiveMessage()), 100.0f, 1.0f);
  ASSERT_EQ(d_.sendError(base + 40.0, 2, 1, 1, false, "", "", ""), 0);
  EXPECT_NEAR(TimeOf(c.ReceiveMessage()), 40.0f, 1.0f);
  // User code that stops being alive restarts the base with the next message.
  d_.setUserCodeAlive(true);
  d_.setUserCodeAlive(false);
  const double later = base - 1000.0;
  ASSERT_EQ(d_.sendConsoleLine(later, 3, "b"), 0);
  EXPECT_NEAR(TimeOf(c.ReceiveMessage()), static_cast<float>(later - GetMonotonicSeconds()), 1.0f);
}

// A clock that stands still, as a link object's test clock may.
double StillClock() { return 500.0; }

TEST(DecoderTcpClock, StampsCountFromTheInjectedClock) {
  ProtocolDecoder1 d(ProtocolDecoder::TcpPorts{0, 0, true, StillClock});
  ASSERT_TRUE(WaitFor([&] { return d.tcpPrimaryPort() != 0; }));
  Client c;
  ASSERT_TRUE(c.Connect(d.tcpPrimaryPort()));
  ASSERT_TRUE(WaitFor([&] { return d.isTcpConnected(); }));
  ASSERT_EQ(d.sendConsoleLine(512.5, 1, "a"), 0);
  EXPECT_EQ(TimeOf(c.ReceiveMessage()), 12.5f);
  // The game-data line is stamped with the same clock: at the time base itself.
  ASSERT_TRUE(c.Send(Frame(14, Text("LRL"))));
  uint16_t sequence = 0;
  ASSERT_TRUE(WaitFor([&] {
    ControlPacketBuilder p(++sequence);
    d.decodePacket(p.Data(), static_cast<uint32_t>(p.Size()));
    return !d.getGameSpecificData().empty();
  }));
  std::vector<ProtocolDecoder::ConsoleLine> lines;
  d.takeConsoleLines(lines);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].timestamp, StillClock());
  ASSERT_EQ(d.sendConsoleLine(lines[0].timestamp, lines[0].sequence, lines[0].line), 0);
  EXPECT_EQ(TimeOf(c.ReceiveMessage()), 0.0f);
}

TEST_F(DecoderTcp, SeveralClientsOnThePrimaryPort) {
  Client a, b;
  ConnectPrimary(a);
  ASSERT_TRUE(b.Connect(d_.tcpPrimaryPort()));
  // Both have the first message once the second is registered.
  ASSERT_TRUE(WaitFor([&] {
    if (d_.setDisableCount(1, 1) != 0) return false;
    a.ReceiveMessage();
    return !b.Quiet(10);
  }));
  b.ReceiveMessage();
  ASSERT_EQ(d_.setDisableCount(2, 3), 0);
  EXPECT_EQ(a.ReceiveMessage(), Bytes({0, 5, 4, 0, 2, 0, 3}));
  EXPECT_EQ(b.ReceiveMessage(), Bytes({0, 5, 4, 0, 2, 0, 3}));

  SendAndRead(a, Frame(14, Text("A")));
  EXPECT_EQ(d_.getGameSpecificData(), Text("A"));
  SendAndRead(b, Frame(14, Text("B")));
  EXPECT_EQ(d_.getGameSpecificData(), Text("B"));
}

TEST_F(DecoderTcp, LockedLinkServesOnlyTheDriverStationsAddress) {
  Client other;
  ConnectPrimary(other, "127.0.0.1");
  d_.setAllowedTcpPeer(tcptest::Loopback(2));
  EXPECT_FALSE(d_.isTcpConnected());
  EXPECT_TRUE(other.ClosedByServer());

  Client station;
  ConnectPrimary(station, "127.0.0.2");
  EXPECT_EQ(d_.setDisableCount(1, 2), 0);
  EXPECT_EQ(station.ReceiveMessage(), Bytes({0, 5, 4, 0, 1, 0, 2}));
  Client secondary;
  ASSERT_TRUE(secondary.Connect(d_.tcpSecondaryPort(), "127.0.0.1"));
  EXPECT_TRUE(secondary.ClosedByServer());
}

}  // namespace
