// The built library as a robot program on a PC uses it: loaded with dlopen, the run-time stand-in
// registered as "fbrt.dll", a driver station on 127.0.0.1 sending to UDP 1110 and 1115 and reading
// its replies on 1150, its TCP client on 1740 and its usage datagrams on 1122.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fbrt_sim.h"
#include "netcomm/desktop/tests/DesktopModule.h"
#include "netcomm/desktop/tests/DriverStationSim.h"
#include "netcomm/testsupport/TcpTestClient.h"
#include "winapi_sim_kernel.h"
#include "winapi_threads.h"

namespace desktoptest {
namespace {

// Drives the loaded module over real loopback sockets and checks its replies, status codes, TCP
// messages and the release of its ports. The runtime and the module are made once for the suite
// and shared through static pointers, while each test has its own sockets and sequence numbers and
// ends by unreserving, so that the next one starts without a link. A typical test makes an observe
// call, sends a control packet, waits for the reply and then queries the module. The ports are
// fixed, so two processes cannot run these tests on one machine at the same time.
constexpr uint16_t kControl = 1110;
constexpr uint16_t kSecondary = 1115;
constexpr uint16_t kReplies = 1150;
constexpr uint16_t kUsage = 1122;
constexpr uint16_t kTcp = 1740;

class FixedPortsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fbrt_sim::RuntimeOptions options;
    options.moduleName = "fbrt.dll";
    // The runtime comes before the module and is deleted after it, so it is there for the module's
    // whole life.
    runtime_ = new fbrt_sim::Runtime(options);
    module_ = new DesktopModule();
  }
  static void TearDownTestSuite() {
    module_->Unreserve();
    delete module_;
    delete runtime_;
  }

  // The socket was bound when the fixture was constructed. Failing here spares the test body from
  // waiting out the timeout of each reply.
  void SetUp() override { ASSERT_TRUE(replies.bound()) << "UDP 1150 is in use"; }
  void TearDown() override { m().Unreserve(); }

  DesktopModule& m() { return *module_; }
  fbrt_sim::Runtime& rt() { return *runtime_; }

  // Sends from one socket and listens on another, because the library answers to port 1150 and not
  // to the sender. An empty result means that no reply came in time.
  Bytes exchange(const Bytes& packet, uint16_t port = kControl, int timeoutMs = 10000) {
    station.sendTo(port, packet);
    Bytes reply;
    if (!replies.receive(reply, timeoutMs)) reply.clear();
    return reply;
  }

  // A current-generation station locked onto the library, with its TCP client on 1740.
  void connectCurrentStation(tcptest::Client& client) {
    m().ObserveTeleop();
    // The reply shows that the packet was accepted and a decoder chosen; the TCP listener belongs
    // to that decoder, so the client connects afterwards.
    ASSERT_FALSE(exchange(ControlPacket(sequence++)).empty());
    ASSERT_TRUE(client.Connect(kTcp));
  }

  // Keeps the station sending until cond holds (TCP data is read as control packets arrive).
  bool exchangeUntil(const std::function<bool()>& cond) {
    // The condition is tested after each packet, and the reply is ignored: a missing one costs a
    // second and another round, not the test.
    return WaitFor([&] {
      m().ObserveTeleop();
      exchange(ControlPacket(sequence++), kControl, 1000);
      return cond();
    });
  }

  static fbrt_sim::Runtime* runtime_;
  static DesktopModule* module_;
  Peer station;
  // Made anew for each test, as is the sequence, which can restart at 1 because the teardown has
  // dropped the old link.
  Peer replies{"127.0.0.1", kReplies};
  uint16_t sequence = 1;
};

fbrt_sim::Runtime* FixedPortsTest::runtime_ = nullptr;
DesktopModule* FixedPortsTest::module_ = nullptr;

TEST_F(FixedPortsTest, EachGenerationOnEitherPortIsAnsweredOn1150WithTheBattery) {
  struct Case {
    const char* name;
    Bytes (*packet)(uint16_t);
    uint16_t port;
    Bytes thirdReplyHead;
  };
  // The heads are those of the reply to the third packet, and any bytes after them are not
  // compared. The first two rows begin with sequence number 3, high byte first; in the legacy row
  // 0x12 0x50 shows the digits of the 12.5 V set below.
  const Case cases[] = {
      {"current on 1110",
       [](uint16_t s) { return ControlPacket(s); },
       kControl,
       {0x00, 0x03, 0x01, 0x00, 0x31, 0x0C, 0x81, 0x00}},
      {"previous on 1115",
       [](uint16_t s) { return PreviousPacket(s); },
       kSecondary,
       {0x00, 0x03, 0x00, 0x00, 0x01, 0x0C, 0x81}},
      {"legacy on 1110", [](uint16_t s) { return LegacyPacket(s); }, kControl, {0x40, 0x12, 0x50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row reserves and unreserves for itself, so its generation does not meet a decoder
    // locked to the one before.
    EXPECT_EQ(0, m().Reserve());
    EXPECT_EQ(0, m().SetStatusData(12.5f));
    Bytes reply;
    for (uint16_t s = 1; s <= 3; ++s) {
      m().ObserveDisabled();
      reply = exchange(c.packet(s), c.port);
      ASSERT_FALSE(reply.empty());
    }
    ASSERT_GE(reply.size(), c.thirdReplyHead.size());
    EXPECT_EQ(c.thirdReplyHead, Bytes(reply.begin(), reply.begin() + c.thirdReplyHead.size()));
    int32_t word = 0;
    EXPECT_EQ(0, m().GetControlWord(&word));
    // Of the low six bits, 0x20 must be the single one set, whichever generation filled the word.
    EXPECT_EQ(0x20, word & 0x3F);
    EXPECT_EQ(0, m().Unreserve());
  }
}

TEST_F(FixedPortsTest, AFourByteFirstDatagramMakesNoDecoder) {
  station.sendTo(kControl, Bytes{0x00, 0x01, 0x01, 0x00});
  float seconds = 0;
  // -44018 is the status while there is no decoder. The output is written all the same, as -1.
  EXPECT_EQ(-44018, m().GetMatchTime(&seconds));
  EXPECT_EQ(-1.0f, seconds);
  // Read from the same socket after it: only the valid packet is answered.
  const Bytes reply = exchange(ControlPacket(1));
  ASSERT_FALSE(reply.empty());
  EXPECT_EQ(1, reply[1]);
  // Both datagrams carry sequence number 1, so the reply's number cannot tell them apart; the
  // silence shows that no second answer followed.
  EXPECT_TRUE(replies.quiet());
}

TEST_F(FixedPortsTest, WithoutADecoderTheExportsAnswerNeutrally) {
  // The starting values differ from the neutral answers, so the checks can tell an output that was
  // written from one left alone.
  float seconds = 0;
  int32_t station = 9;
  int16_t values[4] = {7, 7, 7, 7};
  uint32_t buttons = 5;
  uint8_t count = 9;
  uint8_t type = 9;
  uint8_t xbox = 9, axisCount = 9, buttonCount = 9, povCount = 9, axisTypes[4] = {7, 7, 7, 7};
  char name[256] = "x";
  uint16_t gameLength = 100;
  uint8_t game[8] = {};
  struct Row {
    const char* name;
    int32_t status;
    int32_t expected;
  };
  // The calls run while the array is built, in row order, so the output checks after the loop see
  // the state after all of them.
  const Row rows[] = {
      {"match time", m().GetMatchTime(&seconds), -44018},
      {"match time, null output", m().GetMatchTime(nullptr), -44018},
      {"alliance station", m().GetAllianceStation(&station), -44018},
      {"alliance station, null output", m().GetAllianceStation(nullptr), -44018},
      {"axes", m().GetJoystickAxes(0, values, 3), -44018},
      {"axes, null output", m().GetJoystickAxes(0, nullptr, 3), -44018},
      {"buttons", m().GetJoystickButtons(0, &buttons, &count), -44018},
      {"POVs", m().GetJoystickPOVs(0, nullptr, 3), -44018},
      {"outputs", m().SetJoystickOutputs(0, 1, 2, 3), -44018},
      {"descriptor",
       m().GetJoystickDesc(0, &xbox, &type, name, &axisCount, axisTypes, &buttonCount, &povCount),
       -44018},
      {"PDP type", m().GetPDPType(&type), -44018},
      {"match info", m().GetMatchInfo(nullptr, nullptr, nullptr, nullptr, game, &gameLength),
       -44018},
      {"error data", m().SetErrorData("text", 4), 1},
      {"console line", m().SendConsoleLine(nullptr), 0},
      {"error", m().SendError(7, 1, 0, nullptr, "here", nullptr), 0},
  };
  for (const Row& r : rows) EXPECT_EQ(r.expected, r.status) << r.name;
  EXPECT_EQ(-1.0f, seconds);
  EXPECT_EQ(9, station);
  // Three axes were asked for, but just the first is zeroed and the second keeps its 7. The button
  // call likewise clears the count and leaves the button mask at 5.
  EXPECT_EQ(0, values[0]);
  EXPECT_EQ(7, values[1]);
  EXPECT_EQ(0, count);
  EXPECT_EQ(5u, buttons);
  EXPECT_EQ(0, type);
  EXPECT_EQ(0, xbox + axisCount + buttonCount + povCount + name[0]);
  EXPECT_EQ(7, axisTypes[0]);
  EXPECT_EQ(0, gameLength);
  // The call clears the low six bits and keeps bit 7: 0xBF becomes 0x80. A caller must therefore
  // initialise the word before passing it.
  int32_t word = 0x80 | 0x3F;
  EXPECT_EQ(0, m().GetControlWord(&word));
  EXPECT_EQ(0x80, word);
  EXPECT_EQ(0, m().GetWatchdogActive());
}

TEST_F(FixedPortsTest, GameDataSizeProtocolMaskReadsAndErrorFlags) {
  tcptest::Client client;
  connectCurrentStation(client);
  ASSERT_TRUE(client.Send(tcptest::Frame(14, tcptest::Text("ABCDE"))));
  // The data arrives on another connection than the packets, so the test polls. With a null buffer
  // and length 0 the call serves as a size query.
  ASSERT_TRUE(exchangeUntil([&] {
    uint16_t length = 0;
    m().GetMatchInfo(nullptr, nullptr, nullptr, nullptr, nullptr, &length);
    return length == 5;
  }));
  // Too little room: nothing copied, the size needed comes back.
  uint8_t game[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  // length goes in as the room available and comes out as the size of the data: 2 goes in and 5
  // comes back.
  uint16_t length = 2;
  char event[256];
  int32_t matchType = -1;
  EXPECT_EQ(0, m().GetMatchInfo(event, &matchType, nullptr, nullptr, game, &length));
  EXPECT_EQ(5, length);
  EXPECT_EQ(0, game[0]);
  EXPECT_STREQ("", event);
  EXPECT_EQ(0, matchType);
  length = 5;
  EXPECT_EQ(0, m().GetMatchInfo(nullptr, nullptr, nullptr, nullptr, game, &length));
  EXPECT_EQ(0, std::memcmp(game, "ABCDE", 5));

  // The TCP receive mask: game data, then nothing new.
  EXPECT_EQ(0x400u, m().GetNewTcpRecvMask());
  EXPECT_EQ(0u, m().GetNewTcpRecvMask());

  // With a decoder: a null buttons pointer does nothing, a null station is still refused.
  uint8_t count = 0xEE;
  EXPECT_EQ(0, m().GetJoystickButtons(0, nullptr, &count));
  // The count keeps its value although its own pointer is valid: the null buttons pointer ends the
  // call before anything is written.
  EXPECT_EQ(0xEE, count);
  EXPECT_EQ(-44018, m().GetAllianceStation(nullptr));
  int32_t station = -1;
  EXPECT_EQ(0, m().GetAllianceStation(&station));
  EXPECT_EQ(0, station);
  float seconds = 0;
  EXPECT_EQ(0, m().GetMatchTime(&seconds));

  // isError 7 goes out as 1.
  EXPECT_EQ(0, m().SendError(7, -5, 0, "d", "l", "c"));
  tcptest::Bytes message;
  // Messages with other tags may come first and are skipped. The tag is byte 2, so anything
  // shorter than three bytes ends the test instead of being read past its end.
  do {
    message = client.ReceiveMessage();
    ASSERT_GE(message.size(), 3u);
  } while (message[2] != 11);
  ASSERT_GT(message.size(), 15u);
  EXPECT_EQ(0x01, message[15]);
}

TEST_F(FixedPortsTest, OccurrencesFireAndHandlesAreReleasedAsRecorded) {
  // The release record is shared by the whole process, so entries from earlier tests must go
  // before the counts below mean anything.
  winapi_sim::ClearMutexReleases();
  // This mutex starts out owned by the test thread and the other by nobody. In both cases a
  // release from a library thread is refused.
  HANDLE newData = CreateMutexW(nullptr, TRUE, nullptr);
  HANDLE tcpData = CreateMutexW(nullptr, FALSE, nullptr);
  EXPECT_EQ(0, m().SetNewDataOccurRef(0x1001));
  m().SetNewDataSem(newData);
  EXPECT_EQ(0, m().SetNewTcpDataOccurRef(0x1002));
  m().SetNewTcpDataSem(tcpData);
  tcptest::Client client;
  connectCurrentStation(client);
  ASSERT_TRUE(client.Send(tcptest::Frame(14, tcptest::Text("X"))));
  ASSERT_TRUE(exchangeUntil([&] { return rt().OccurCount(0x1002) >= 1; }));
  // At least two packets have been answered by now: one while connecting and one or more in the
  // polling loop.
  EXPECT_GE(rt().OccurCount(0x1001), 2u);
  size_t newDataReleases = 0, tcpReleases = 0;
  for (const auto& r : winapi_sim::MutexReleases()) {
    // Neither mutex belongs to the library's threads: Windows' owner rule refuses the releases.
    EXPECT_FALSE(r.result);
    EXPECT_EQ(ERROR_NOT_OWNER, r.error);
    newDataReleases += r.handle == newData;
    tcpReleases += r.handle == tcpData;
  }
  EXPECT_GE(newDataReleases, 2u);
  EXPECT_GE(tcpReleases, 1u);
  // The link goes before the handles are closed, so it cannot try to release a closed one. newData
  // is released first because this thread has owned it since its creation.
  m().Unreserve();
  ReleaseMutex(newData);
  CloseHandle(newData);
  CloseHandle(tcpData);
}

TEST_F(FixedPortsTest, TheLegacyGenerationSendsTheUsageReportToPort1122) {
  Peer usage("127.0.0.1", kUsage);
  ASSERT_TRUE(usage.bound()) << "UDP 1122 is in use";
  EXPECT_EQ(0u, m().ReportC(7, 2, 0, "desk"));
  // Enabled in autonomous on the field: the report is due 5 s later, sent after the next reply.
  Bytes datagram;
  uint16_t s = 1;
  // The link runs on real time here, so the limit of 30 s has to cover the 5 s until the report is
  // due.
  const bool received = WaitFor(
      [&] {
        m().ObserveAutonomous();
        // The first packet adds the resync marker 0x04 by which the generation is told: 0x7C for
        // it, 0x78 for those after it.
        const uint8_t control = static_cast<uint8_t>((s == 1 ? 0x44 : 0x40) | 0x08 | 0x10 | 0x20);
        exchange(LegacyPacket(s++, control), kControl, 1000);
        // The wait is short so that packets keep flowing: the report goes out after a reply, and a
        // silent station would get none.
        return usage.receive(datagram, 20);
      },
      30000);
  ASSERT_TRUE(received);
  ASSERT_EQ(260u, datagram.size());
  // The text starts after the four leading bytes and ends at its terminator, not at the end of the
  // datagram.
  const std::string text(reinterpret_cast<const char*>(datagram.data()) + 4);
  EXPECT_EQ("V1", text.substr(0, 2));
  // Resource 7 is written as H, counting from A for 0, followed by instance 2 and the feature. The
  // test searches for entries instead of comparing the whole line, because the table outlives the
  // link and may hold reports from earlier tests.
  EXPECT_NE(std::string::npos, text.find("H2(desk)"));
  EXPECT_NE(std::string::npos, text.find("A4"));
}

TEST_F(FixedPortsTest, HundredReserveUnreserveCyclesRebindThePorts) {
  for (int cycle = 0; cycle < 100; ++cycle) {
    ASSERT_EQ(0, m().Reserve());
    {
      // A second bind must fail while the link is reserved, which proves that the module really
      // holds the port.
      Peer taken("127.0.0.1", kControl);
      EXPECT_FALSE(taken.bound()) << "cycle " << cycle;
    }
    // Every tenth cycle also exchanges a packet, so ten of the hundred tear down a link that has
    // made a decoder.
    if (cycle % 10 == 0) {
      m().ObserveDisabled();
      EXPECT_FALSE(exchange(ControlPacket(1)).empty()) << "cycle " << cycle;
    }
    ASSERT_EQ(0, m().Unreserve());
    // The ports must be free as soon as Unreserve returns, with no waiting or retry. Both sockets
    // close at the end of the cycle, before the next Reserve needs the same ports.
    Peer free1110("127.0.0.1", kControl);
    Peer free1115("127.0.0.1", kSecondary);
    EXPECT_TRUE(free1110.bound() && free1115.bound()) << "cycle " << cycle;
  }
}

}  // namespace
}  // namespace desktoptest
