// The real handler over the wire: generated clients, the real server, the process-wide link object
// fed by a loopback driver station (UDP control packets; TCP descriptors and match information).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <thread>
#include <vector>

#include "netcomm/decoders/ProtocolDecoder1.h"
#include "netcomm/decoders/tests/ControlPacketBuilder.h"
#include "netcomm/testsupport/TcpTestClient.h"
#include "netcomm/rpc/RPCArgumentConversion.h"
#include "netcomm/rpc/tests/HandlerFixture.h"

using linktest::Bytes;

namespace {

constexpr int32_t kNoDecoder = -44018;

// Little-endian 16-bit words, as getJoystickAxes and getJoystickPOVs answer them.
std::string LE16(std::initializer_list<int> words) {
  std::string s;
  for (int w : words) {
    s.push_back(static_cast<char>(w & 0xFF));
    s.push_back(static_cast<char>((w >> 8) & 0xFF));
  }
  return s;
}

std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The control word (always with status 0), then alliance station and match time with `status`.
void ExpectControlData(NetCommRPCClient& client, int32_t word, int32_t station, double time,
                       int32_t status) {
  ControlWord w;
  client.getControlWord(w);
  EXPECT_EQ(w.controlWord, word);
  EXPECT_EQ(w.status, 0);
  AllianceStation s;
  client.getAllianceStation(s);
  EXPECT_EQ(s.allianceStation, station);
  EXPECT_EQ(s.status, status);
  MatchTime t;
  client.getMatchTime(t);
  EXPECT_EQ(t.matchTime, time);
  EXPECT_EQ(t.status, status);
}

class Handler : public HandlerFixture {};

TEST_F(Handler, BeforeAnyDriverStationEveryOperationAnswersItsEmptyValues) {
  startService();

  ExpectControlData(*client, 0, 0, -1.0, kNoDecoder);
  JoystickAxes axes;
  client->getJoystickAxes(axes, 0, 6);
  EXPECT_EQ(axes.data, LE16({0}));
  JoystickPOVs povs;
  client->getJoystickPOVs(povs, 0, 4);
  EXPECT_EQ(povs.data, LE16({0}));
  JoystickButtons buttons;
  client->getJoystickButtons(buttons, 0);
  EXPECT_EQ(buttons.buttons, 0);
  EXPECT_EQ(buttons.count, 0);
  JoystickDesc desc;
  client->getJoystickDesc(desc, 0, 6);
  EXPECT_EQ(desc.isXBox + desc.type + desc.axisCount + desc.buttonCount + desc.povCount, 0);
  EXPECT_EQ(desc.name, "");
  EXPECT_EQ(desc.axisTypes, "");
  EXPECT_EQ(desc.status, kNoDecoder);
  MatchInfo match;
  client->getMatchInfo(match);
  EXPECT_EQ(match.eventName, "");
  EXPECT_EQ(match.matchType + match.matchNumber + match.replayNumber, 0);
  EXPECT_EQ(match.gameSpecificMessage, "");
  EXPECT_EQ(match.status, kNoDecoder);
  PDPType pdp;
  client->getPDPType(pdp);
  EXPECT_EQ(pdp.pdpType, 0);
  EXPECT_EQ(pdp.status, kNoDecoder);
  std::string packet = "x";
  client->getLatestUDPControlPacket(packet);
  EXPECT_EQ(packet, "");
  EXPECT_EQ(client->getCommProtocolVersion(), -1);
  EXPECT_EQ(client->setJoystickOutputs(0, 1, 2, 3), kNoDecoder);
  EXPECT_EQ(client->setErrorData("err", 3, 0), 1);
  EXPECT_EQ(client->sendConsoleLine("queued"), 0);
  EXPECT_EQ(client->sendError(true, 44000, false, "d", "l", "c"), 0);
  EXPECT_EQ(client->setStatusData(12.5, 1, 2, "hi", 2, "lo", 2, 0), 0);
  EXPECT_EQ(client->getTargetClass(), 0);
  QMTNetComm_Event event;
  event.type = 1;
  event.name = 1;
  EXPECT_TRUE(client->setEvent(event));
  EXPECT_TRUE(client->setEvent(QMTNetComm_Event()));
  std::string fileName = "x";
  client->getFPGAFileName(fileName);
  EXPECT_EQ(fileName.find('\0'), std::string::npos);
  FPGAVersion version;
  client->getFPGAHardwareVersion(version);
  EXPECT_FALSE(client->getWatchdogActive());
}

TEST_F(Handler, PingServerAnswersOneConstantOnEveryCallAndConnection) {
  startService();
  auto second = connect();
  auto concurrent = second->makeConcurrentClient();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(client->pingServer(), NetCommRPCHandler::kPingServerAnswer);
    EXPECT_EQ(concurrent->pingServer(), NetCommRPCHandler::kPingServerAnswer);
  }
}

// The handler catches nothing: the processor answers a failure as UNKNOWN with its text, and the
// connection goes on.
class FailingControlWord : public NetCommRPCHandler {
 public:
  void getControlWord(ControlWord&) override { throw std::runtime_error("link object gone"); }
};

TEST_F(Handler, AFailureInTheHandlerIsAnsweredAsUnknownWithItsText) {
  startService(std::make_shared<FailingControlWord>());
  auto& c = client;
  ControlWord word;
  try {
    c->getControlWord(word);
    ADD_FAILURE() << "no exception";
  } catch (const apache::thrift::TApplicationException& e) {
    EXPECT_EQ(e.getType(), apache::thrift::TApplicationException::UNKNOWN);
    EXPECT_STREQ(e.what(), "link object gone");
  }
  EXPECT_EQ(c->pingServer(), NetCommRPCHandler::kPingServerAnswer);
}

// A driver station on station 4 with a match time and two joysticks: 6 axes, 10 buttons, 3 POVs;
// and 2 axes, no POVs. It sends them disabled, then enabled in autonomous, when joystick values come
// from the packet saved before that change.
class HandlerWithDriverStation : public HandlerFixture {
 protected:
  void SetUp() override {
    HandlerFixture::SetUp();
    startService();
    ASSERT_FALSE(exchange(Packet(1, linktest::kControlAutonomous)).empty());
    packet = Packet(2, linktest::kControlEnabled | linktest::kControlAutonomous);
    ASSERT_FALSE(exchange(packet).empty());
  }

  static Bytes Packet(uint16_t sequence, uint8_t control) {
    ControlPacketBuilder p(sequence, control, 0, 4);
    p.Record(ControlPacketStore::kTagMatchTime, {0x42, 0x48, 0x00, 0x00});  // 50.0 s
    p.Record(
        ControlPacketStore::kTagJoystick,
        ControlPacketBuilder::Joystick({-128, -1, 0, 1, 64, 127}, 10, {0x02, 0x81}, {0, 90, -1}));
    p.Record(ControlPacketStore::kTagJoystick, ControlPacketBuilder::Joystick({5, 6}, 0, {}, {}));
    return p.Bytes();
  }

  Bytes packet;
};

TEST_F(HandlerWithDriverStation, ControlDataComesFromTheLatestPacket) {
  ExpectControlData(*client, 0x01 | 0x02 | 0x20, 4, 50.0, 0);
  EXPECT_EQ(client->getCommProtocolVersion(), ProtocolDecoder::kVersionCurrent);
  std::string latest;
  client->getLatestUDPControlPacket(latest);
  EXPECT_EQ(latest, Str(packet));
  JoystickButtons buttons;
  client->getJoystickButtons(buttons, 0);
  EXPECT_EQ(buttons.count, 10);
  EXPECT_EQ(buttons.buttons, 0x0281);
  EXPECT_EQ(client->setJoystickOutputs(0, 0x0F, 0x1FFFF, 2), 0);
}

TEST_F(HandlerWithDriverStation, JoystickValuesAreCutToTheLowByteOfTheMaximum) {
  struct Case {
    int32_t joystick, max;
    std::string axes;
  } cases[] = {
      {0, 3, LE16({3, -128, -1, 0})},
      {0, 0, LE16({0})},
      {0, 6, LE16({6, -128, -1, 0, 1, 64, 127})},
      {0, 100, LE16({6, -128, -1, 0, 1, 64, 127})},
      {0, 256, LE16({0})},                          // low 8 bits: 0
      {0, 258, LE16({2, -128, -1})},                // low 8 bits: 2
      {0, -1, LE16({6, -128, -1, 0, 1, 64, 127})},  // low 8 bits: 255
      {0x101, 8, LE16({2, 5, 6})},                  // joystick 1
      {7, 8, LE16({0})},                            // no such joystick
  };
  for (const Case& c : cases) {
    JoystickAxes axes;
    client->getJoystickAxes(axes, c.joystick, c.max);
    EXPECT_EQ(axes.data, c.axes) << c.joystick << "," << c.max;
  }
  struct PovCase {
    int32_t max;
    std::string povs;
  } povCases[] = {{2, LE16({2, 0, 90})},
                  {3, LE16({3, 0, 90, -1})},
                  {9, LE16({3, 0, 90, -1})},
                  {0, LE16({0})},
                  {512, LE16({0})}};
  for (const PovCase& c : povCases) {
    JoystickPOVs povs;
    client->getJoystickPOVs(povs, 0, c.max);
    EXPECT_EQ(povs.data, c.povs) << c.max;
  }
}

// A program registers an event on one connection and waits for it on another; the next packet of
// the driver station fires it.
TEST_F(HandlerWithDriverStation, CheckEventReturnsTheEventThatAPacketFires) {
  QMTNetComm_Event registered;
  registered.type = 1;
  registered.name = 1;
  registered.refnum = 77;
  ASSERT_TRUE(client->setEvent(registered));
  auto other = connect();
  auto waiter = other->makeClient();
  std::vector<QMTNetComm_Event> events;
  std::atomic<bool> returned{false};
  std::thread wait([&] {
    // The first wait may end empty when an earlier packet's firing was already taken.
    for (int i = 0; i < 5 && events.empty(); ++i) waiter->checkEvent(events);
    returned = true;
  });
  for (uint16_t sequence = 3; !returned && sequence < 200; ++sequence) {
    exchange(Packet(sequence, linktest::kControlEnabled), 200);
  }
  wait.join();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, 1);
  EXPECT_EQ(events[0].name, 1);
  EXPECT_EQ(events[0].refnum, 77);
  EXPECT_TRUE(events[0].onEvent);
}

TEST_F(HandlerWithDriverStation, OneWayCallsSendNothingBack) {
  rpctest::Fd fd(ConnectNetCommRPCSocket(server->socketPath()));
  const char* oneWay[] = {"observeUserProgramReserve",
                          "observeUserProgramStarting",
                          "observeUserProgramDisabled",
                          "observeUserProgramAutonomous",
                          "observeUserProgramTeleop",
                          "observeUserProgramTest",
                          "userProgramPing"};
  for (const char* name : oneWay) {
    ASSERT_TRUE(
        rpctest::SendAll(fd.get(), rpctest::Header(name, rpctest::kOneway, 1) + rpctest::B({0})));
  }
  EXPECT_TRUE(rpctest::NothingArrives(fd.get(), 300));
  // The same through the generated client: the next two-way call gets its own answer.
  client->observeUserProgramTeleop();
  client->nUsageReporting_report(static_cast<int8_t>(0xC8), static_cast<int8_t>(0xC8), 1, "f");
  client->userProgramPing();
  CANSetStatsData stats;
  stats.percentBusUtilization = 1e300;
  client->CANSessionMux_setCANStats(stats);
  client->CANSessionMux_setPDPStatus(1, "abc", 100);
  client->CANSessionMux_setPDPEnergy(1, "short");
  client->CANSessionMux_setPDPEnergy(1, "12345678");
  EXPECT_EQ(client->pingServer(), NetCommRPCHandler::kPingServerAnswer);
}

// Descriptors, match information, game data and error data travel over the current generation's TCP
// stream, on ports the test's decoder picks.
std::unique_ptr<ProtocolDecoder> TcpDecoder(const uint8_t* packet, uint32_t length) {
  return ProtocolDecoder::create(packet, length, ProtocolDecoder::TcpPorts{0, 0, true});
}

class HandlerWithTcp : public HandlerFixture {
 protected:
  void SetUp() override {
    HandlerFixture::SetUp();
    settings.decoderFactory = TcpDecoder;
    startService();
    ASSERT_FALSE(exchange(linktest::ControlPacket(++sequence)).empty());
    uint16_t port = 0;
    ASSERT_TRUE(linktest::WaitFor([&] {
      port = link->withDecoder([](ProtocolDecoder* d) -> uint16_t {
        auto* current = dynamic_cast<ProtocolDecoder1*>(d);
        return current != nullptr ? current->tcpPrimaryPort() : 0;
      });
      return port != 0;
    }));
    ASSERT_TRUE(ds_tcp.Connect(port));
    ASSERT_TRUE(pump([&] {
      return link->withDecoder(
          [](ProtocolDecoder* d) { return d != nullptr && d->isTcpConnected(); });
    }));
    // The link's own warning (time since start) waited for the stream: it comes first.
    ASSERT_TRUE(pump([&] { return link->pendingWarningCount() == 0; }));
    Bytes warning = ds_tcp.ReceiveMessage();
    ASSERT_GE(warning.size(), 3u);
    ASSERT_EQ(warning[2], 0);  // error data
  }

  // The decoder reads its TCP stream when a control packet arrives: packets until `done`.
  bool pump(const std::function<bool()>& done) {
    return linktest::WaitFor([&] {
      exchange(linktest::ControlPacket(++sequence), 200);
      return done();
    });
  }

  uint16_t sequence = 0;
  tcptest::Client ds_tcp;
};

TEST_F(HandlerWithTcp, JoystickDescriptorWithALongNameAndFewerAxisTypesThanAsked) {
  const std::string name(255, 'N');  // the longest name a driver station can send
  ASSERT_TRUE(ds_tcp.Send(tcptest::Frame(
      2, Concat({{1, 1, 21, 255}, tcptest::Text(name), {6, 0, 1, 2, 3, 4, 5, 12, 1}}))));
  JoystickDesc desc;
  ASSERT_TRUE(pump([&] {
    client->getJoystickDesc(desc, 1, 2);
    return desc.status == 0;
  }));
  EXPECT_EQ(desc.isXBox, 1);
  EXPECT_EQ(desc.type, 21);
  EXPECT_EQ(desc.name, name);
  EXPECT_EQ(desc.axisCount, 6);
  EXPECT_EQ(desc.axisTypes, std::string("\0\1", 2));
  EXPECT_EQ(desc.buttonCount, 12);
  EXPECT_EQ(desc.povCount, 1);

  struct Case {
    int32_t maxAxes;
    std::string types;
  } cases[] = {{6, std::string("\0\1\2\3\4\5", 6)},
               {255, std::string("\0\1\2\3\4\5", 6)},
               {0, ""},
               {256, ""},  // low 8 bits: 0
               {-1, ""},   // negative: no axis types
               {0x102, std::string("\0\1", 2)}};
  for (const Case& c : cases) {
    client->getJoystickDesc(desc, 0x101, c.maxAxes);
    EXPECT_EQ(desc.status, 0);
    EXPECT_EQ(desc.axisCount, 6) << c.maxAxes;
    EXPECT_EQ(desc.axisTypes, c.types) << c.maxAxes;
  }
  client->getJoystickDesc(desc, 2, 6);
  EXPECT_EQ(desc.status, kNoDecoder);
}

TEST_F(HandlerWithTcp, MatchInfoWithALongEventNameAndGameData) {
  const std::string event(255, 'E');
  ASSERT_TRUE(ds_tcp.Send(tcptest::Frame(14, tcptest::Text("LRL"))));
  ASSERT_TRUE(
      ds_tcp.Send(tcptest::Frame(7, Concat({{255}, tcptest::Text(event), {3, 0x01, 0x02, 200}}))));
  MatchInfo match;
  ASSERT_TRUE(pump([&] {
    client->getMatchInfo(match);
    return match.matchNumber == 258 && match.gameSpecificMessage == "LRL";
  }));
  EXPECT_EQ(match.status, 0);
  EXPECT_EQ(match.eventName, event);
  EXPECT_EQ(match.matchType, 3);
  EXPECT_EQ(match.replayNumber, static_cast<int8_t>(200));
}

TEST_F(HandlerWithTcp, ErrorDataIsCutToTheBytesReceived) {
  // Announced longer than sent: only the bytes sent go out.
  EXPECT_EQ(client->setErrorData("abc", 1000, 0), 0);
  EXPECT_EQ(ds_tcp.ReceiveMessage(), (Bytes{0, 4, 0, 'a', 'b', 'c'}));
  // Announced shorter: that many.
  EXPECT_EQ(client->setErrorData("abcdef", 2, 0), 0);
  EXPECT_EQ(ds_tcp.ReceiveMessage(), (Bytes{0, 3, 0, 'a', 'b'}));
  // Negative or zero: nothing.
  EXPECT_EQ(client->setErrorData("abc", -5, 0), 0);
  EXPECT_EQ(client->setErrorData("abc", 1, 0), 0);
  EXPECT_EQ(ds_tcp.ReceiveMessage(), (Bytes{0, 2, 0, 'a'}));
}

TEST(RPCArgumentConversion, ClientValuesBecomeTheLinksArguments) {
  using namespace nRPCArguments;
  EXPECT_EQ(NarrowToFloat(12.5), 12.5f);
  EXPECT_EQ(NarrowToFloat(1e300), std::numeric_limits<float>::infinity());
  EXPECT_EQ(NarrowToFloat(-1e300), -std::numeric_limits<float>::infinity());
  EXPECT_TRUE(std::isnan(NarrowToFloat(std::nan(""))));
  EXPECT_EQ(SignedResource(static_cast<int8_t>(0xC8)), -56);
  EXPECT_EQ(LowByte(static_cast<int8_t>(0xC8)), 200);
  EXPECT_EQ(LowByte(256), 0);
  EXPECT_EQ(LowHalf(0x1FFFF), 0xFFFF);
  struct Case {
    int32_t announced;
    std::string bytes;
    int32_t length;
  } cases[] = {{3, "abc", 3}, {100, "abc", 3},    {2, "abc", 2}, {-1, "abc", 0},
               {0, "abc", 0}, {0x102, "abcd", 4}, {5, "", 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(ReceivedLength(c.announced, c.bytes), c.length) << c.announced;
  }
}

// The bus goes only to the calling process itself, and of two programs that ask for a free bus at
// once exactly one gets it.
TEST_F(Handler, CanBusIsReservedOnlyForTheCallerAndByOneOfTwoRacingPrograms) {
  startService();
  // Two child processes wait at a gate, ask at once with their own pids, report their answer and
  // stay alive until both have answered (an owner that has ended would rightly lose the bus).
  int gate[2], answers[2], release[2];
  ASSERT_EQ(::pipe(gate), 0);
  ASSERT_EQ(::pipe(answers), 0);
  ASSERT_EQ(::pipe(release), 0);
  const std::string path = server->socketPath();
  std::vector<pid_t> children;
  for (int i = 0; i < 2; ++i) {
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(gate[1]);
      ::close(release[1]);
      char c = 0;
      (void)!::read(gate[0], &c, 1);
      char answer = 'E';
      try {
        NetCommRPCConnection own(path);
        answer = own.makeClient()->CANSessionMux_reserveCAN(::getpid()) ? 'T' : 'F';
      } catch (...) {
      }
      (void)!::write(answers[1], &answer, 1);
      (void)!::read(release[0], &c, 1);
      ::_exit(0);
    }
    children.push_back(child);
  }
  ::close(gate[0]);
  ::close(gate[1]);
  ::close(answers[1]);
  ::close(release[0]);
  std::string got;
  char answer;
  while (got.size() < 2 && ::read(answers[0], &answer, 1) == 1) got.push_back(answer);
  ::close(answers[0]);
  ::close(release[1]);
  for (pid_t child : children) ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, "FT");

  // The winner has ended: the bus passes to this process, which keeps it.
  EXPECT_FALSE(client->CANSessionMux_reserveCAN(1));  // not the caller's own pid
  EXPECT_TRUE(client->CANSessionMux_reserveCAN(::getpid()));
  EXPECT_TRUE(client->CANSessionMux_reserveCAN(::getpid()));
  EXPECT_FALSE(client->CANSessionMux_reserveCAN(-1));
}

}  // namespace
