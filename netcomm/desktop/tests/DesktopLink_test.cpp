// The desktop link object in process, on ports of the test's own, with the fake clock: decoder choice,
// replies, the drain rules, the station lock, link loss, the robot state and the new-data signals.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "netcomm/desktop/tests/DesktopTestSupport.h"
#include "netcomm/testsupport/TcpTestClient.h"
#include "winapi_sim_kernel.h"
#include "winapi_sync.h"
#include "winapi_threads.h"

namespace desktoptest {
namespace {

constexpr uint32_t kLoopback1 = 0x7F000001;

int32_t DecoderVersion(NetworkCommunication* link) {
  return link->withDecoder([](ProtocolDecoder* d) { return d ? d->getCommProtocolVersion() : -1; });
}

// The error text a legacy reply carries (length at 37-40, text from 41).
std::string LegacyErrorText(const Bytes& reply) {
  if (reply.size() != 1024) return "";
  const uint32_t n =
      static_cast<uint32_t>(reply[37]) << 24 | reply[38] << 16 | reply[39] << 8 | reply[40];
  if (n > 900) return "";
  return std::string(reply.begin() + 41, reply.begin() + 41 + n);
}

TEST_F(DesktopLinkTest, FirstPacketChoosesTheGenerationAndEachReplyCarriesTheBattery) {
  struct Case {
    const char* name;
    Bytes (*packet)(uint16_t);
    int32_t version;
    Bytes thirdReplyHead;  // the reply to the third packet, from its start
  };
  const Case cases[] = {
      {"current",
       [](uint16_t s) { return ControlPacket(s); },
       ProtocolDecoder::kVersionCurrent,
       {0x00, 0x03, 0x01, 0x00, 0x31, 0x0C, 0x81, 0x00}},
      {"previous",
       [](uint16_t s) { return PreviousPacket(s); },
       ProtocolDecoder::kVersionPrevious,
       {0x00, 0x03, 0x00, 0x00, 0x01, 0x0C, 0x81}},
      // Status byte 0x40: not e-stopped; battery as BCD 12.50.
      {"legacy",
       [](uint16_t s) { return LegacyPacket(s); },
       ProtocolDecoder::kVersionLegacy,
       {0x40, 0x12, 0x50}},
  };
  // 12.5 V as 8.8 fixed point is 0x0C81: the decoders round to 1/200 V first.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start();
    link()->setBatteryVoltage(12.5f);
    // The program observes before each packet (trace bit 0, and user code alive from the second
    // reply on: the legacy generation shows 37.37 V while it is not).
    auto answer = [&](uint16_t sequence) {
      link()->observeUserProgramDisabled();
      return exchange(c.packet(sequence));
    };
    ASSERT_FALSE(answer(1).empty());
    EXPECT_EQ(c.version, DecoderVersion(link().get()));
    // The battery goes to the decoder after each reply, and the legacy record carries its figures
    // one reply late: the third reply carries it in every generation.
    ASSERT_FALSE(answer(2).empty());
    const Bytes reply = answer(3);
    if (c.version != ProtocolDecoder::kVersionLegacy) {
      EXPECT_EQ(c.thirdReplyHead, reply);
    } else {
      ASSERT_EQ(1024u, reply.size());
      EXPECT_EQ(c.thirdReplyHead, Bytes(reply.begin(), reply.begin() + 3));
      EXPECT_EQ(LegacyRecordBuilder::Crc(reply), static_cast<uint32_t>(reply[1020]) << 24 |
                                                     reply[1021] << 16 | reply[1022] << 8 |
                                                     reply[1023]);
    }
    ProcessLink::Destroy();
  }
}

TEST_F(DesktopLinkTest, DatagramsThatFitNoGenerationMakeNoDecoder) {
  start();
  const Bytes strays[] = {{0x00, 0x01, 0x01, 0x00}, {0x00, 0x01, 0x09, 0x00, 0x00, 0x00}};
  for (const Bytes& stray : strays) {
    ds.sendTo(controlPort, stray);
    nudge();
    EXPECT_TRUE(replies.quiet(100));
    EXPECT_EQ(-1, DecoderVersion(link().get()));
    int32_t station = 7;
    EXPECT_EQ(-44018, link()->getAllianceStation(&station));
    EXPECT_EQ(7, station);
  }
  // The thread goes on: the next valid packet is answered.
  EXPECT_FALSE(exchange(ControlPacket(1)).empty());
}

TEST_F(DesktopLinkTest, OfTwoDatagramsInOneDrainTheHigherSignedSequenceIsDecoded) {
  start();
  // A resync run moves the decoder's window up to 0x7FFB (the first two are refused).
  ds.sendTo(controlPort, ControlPacket(0x7FF9));
  nudge();
  ds.sendTo(controlPort, ControlPacket(0x7FFA));
  nudge();
  // The pass that accepts 0x7FFB is held at the clock until both datagrams wait.
  ClockGate().close();
  ds.sendTo(controlPort, ControlPacket(0x7FFB));
  ASSERT_TRUE(ClockGate().someoneWaiting());
  ds.sendTo(controlPort, ControlPacket(0x8000));
  ds.sendTo(controlPort, ControlPacket(0x7FFF));
  ClockGate().open();
  Bytes reply;
  ASSERT_TRUE(replies.receive(reply));
  EXPECT_EQ(0x7F, reply[0]);
  EXPECT_EQ(0xFB, reply[1]);
  ASSERT_TRUE(replies.receive(reply));
  EXPECT_EQ(0x7F, reply[0]);
  EXPECT_EQ(0xFF, reply[1]);  // 0x8000 is -32768: older
  EXPECT_TRUE(replies.quiet());
  EXPECT_EQ(2u, link()->acceptedPacketCount());
}

TEST_F(DesktopLinkTest, TheLinkLocksOntoTheSenderOfTheDecodedDatagram) {
  start();
  Peer stranger("127.0.0.2");
  ASSERT_TRUE(stranger.bound());
  // The station's datagram makes the decoder; the stranger's lower-numbered one is read after it
  // in the same drain and dropped.
  FactoryGate().close();
  ds.sendTo(controlPort, ControlPacket(2));
  ASSERT_TRUE(FactoryGate().someoneWaiting());
  stranger.sendTo(controlPort, ControlPacket(1));
  FactoryGate().open();
  Bytes reply;
  ASSERT_TRUE(replies.receive(reply));
  EXPECT_EQ(kLoopback1, link()->stationAddress());
  EXPECT_EQ(ds.port(), link()->stationPort());
  EXPECT_FALSE(exchange(ControlPacket(3)).empty());
}

TEST_F(DesktopLinkTest, AfterTheLockOtherAddressesAreDroppedAndOtherPortsOnlyOnTheField) {
  struct Case {
    const char* name;
    uint8_t control;
    const char* address;
    bool answered;
  };
  const Case cases[] = {
      {"same address, other port, no field", 0, "127.0.0.1", true},
      {"same address, other port, field attached", kFieldAttached, "127.0.0.1", false},
      {"other address", 0, "127.0.0.2", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start();
    ASSERT_FALSE(exchange(ControlPacket(1, c.control)).empty());
    Peer other(c.address);
    other.sendTo(controlPort, ControlPacket(2, c.control));
    Bytes reply;
    EXPECT_EQ(c.answered, replies.receive(reply, c.answered ? 10000 : 300));
    // The locked station is still served.
    EXPECT_FALSE(exchange(ControlPacket(c.answered ? 3 : 2, c.control)).empty());
    ProcessLink::Destroy();
  }
}

TEST_F(DesktopLinkTest, FiveSecondsWithoutAPacketLoseTheLinkAndTheNextStationLocksAgain) {
  // The second start lies just before the 32-bit millisecond tick count wraps (2^32 ms): a 32-bit
  // clock would never see the link lost there.
  for (double base : {1000.0, 4294966.0}) {
    SCOPED_TRACE(base);
    FakeNow() = base;
    start();
    ASSERT_FALSE(exchange(LegacyPacket(1)).empty());
    // The send thread offers the warning after the first reply has gone; the legacy decoder sends
    // error data one reply late, so the third reply carries it.
    ASSERT_TRUE(WaitFor([&] { return link()->deliveryCaughtUp(); }));
    ASSERT_FALSE(exchange(LegacyPacket(2)).empty());
    EXPECT_EQ("Warning <Code> 44007 <secondsSinceReboot> 0.000\n",
              LegacyErrorText(exchange(LegacyPacket(3))));
    EXPECT_EQ(0x20, controlWord() & 0x20);

    FakeNow() = base + 5.0;
    nudge();
    EXPECT_EQ(0x20, controlWord() & 0x20) << "exactly 5 s keeps the link";
    FakeNow() = base + 5.001;
    nudge();
    EXPECT_EQ(0, controlWord() & 0x20);
    EXPECT_EQ(0u, link()->stationAddress());
    EXPECT_EQ(-1, DecoderVersion(link().get()));

    // A new decoder, a new lock, and the warning again.
    ASSERT_FALSE(exchange(LegacyPacket(1)).empty());
    EXPECT_EQ(0x20, controlWord() & 0x20);
    ASSERT_TRUE(WaitFor([&] { return link()->deliveryCaughtUp(); }));
    ASSERT_FALSE(exchange(LegacyPacket(2)).empty());
    EXPECT_EQ("Warning <Code> 44007 <secondsSinceReboot> 5.001\n",
              LegacyErrorText(exchange(LegacyPacket(3))));
    ProcessLink::Destroy();
  }
}

TEST_F(DesktopLinkTest, AnEmergencyStopLatchesUntilTheObjectIsDestroyed) {
  start();
  auto heartbeat = [&](uint16_t sequence, uint8_t control) {
    link()->observeUserProgramTeleop();
    return exchange(ControlPacket(sequence, control));
  };
  ASSERT_FALSE(heartbeat(1, kEnabled).empty());
  EXPECT_EQ(0x01, controlWord() & 0x09);
  EXPECT_TRUE(link()->getWatchdogActive());

  // The station disables the robot with the stop; enabling it later does nothing.
  testing::internal::CaptureStdout();
  ASSERT_FALSE(heartbeat(2, kEStop).empty());
  ASSERT_FALSE(heartbeat(3, kEnabled).empty());
  const Bytes reply = heartbeat(4, kEnabled);
  std::fflush(stdout);
  EXPECT_EQ("E-Stopped!\n", testing::internal::GetCapturedStdout());
  EXPECT_EQ(0x08, controlWord() & 0x09);
  EXPECT_FALSE(link()->getWatchdogActive());
  ASSERT_GE(reply.size(), 4u);
  EXPECT_EQ(0x80, reply[3] & 0x84);  // e-stopped, watchdog not active

  ProcessLink::Destroy();
  start();
  EXPECT_EQ(0, controlWord() & 0x08);
  ASSERT_FALSE(heartbeat(1, kEnabled).empty());
  EXPECT_EQ(0x01, controlWord() & 0x09);
}

TEST_F(DesktopLinkTest, AProgramThatNeverObservesIsStalledAndDisabledUnlessTheFieldIsAttached) {
  struct Case {
    const char* name;
    uint8_t control;
    bool heartbeat;
    bool enabledAtEnd;
  };
  const Case cases[] = {
      {"no heartbeat, no field", kEnabled, false, false},
      {"no heartbeat, field attached", kEnabled | kFieldAttached, false, true},
      {"heartbeat, no field", kEnabled, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start();
    Bytes reply;
    for (uint16_t s = 1; s <= 3; ++s) {
      if (c.heartbeat) link()->observeUserProgramAutonomous();
      reply = exchange(ControlPacket(s, c.control));
      ASSERT_EQ(8u, reply.size());
    }
    EXPECT_EQ(c.enabledAtEnd, (controlWord() & 0x01) != 0);
    // The stall is recorded after the reply has gone.
    EXPECT_TRUE(WaitFor([&] { return link()->isProgramStalled() == !c.heartbeat; }));
    // The reply tells the station: trace bit 5 user code alive; request bit 1 user code interrupted,
    // which an attached field clears with every packet.
    const bool field = (c.control & kFieldAttached) != 0;
    EXPECT_EQ(c.heartbeat, (reply[4] & 0x20) != 0);
    EXPECT_EQ(!c.heartbeat && !field, (reply[7] & 0x02) != 0);
    ProcessLink::Destroy();
  }
}

TEST_F(DesktopLinkTest, TheControlWordReplacesBitsZeroToFiveAndKeepsTheOthers) {
  start();
  int32_t word = 0x80 | 0x3F;
  EXPECT_EQ(0, link()->getControlWord(&word));
  EXPECT_EQ(0x80, word);
  EXPECT_EQ(0, link()->getControlWord(nullptr));
  link()->observeUserProgramTest();
  ASSERT_FALSE(exchange(ControlPacket(1, kEnabled | kTest | kFieldAttached)).empty());
  word = static_cast<int32_t>(0xFFFFFF00u);
  link()->getControlWord(&word);
  EXPECT_EQ(static_cast<int32_t>(0xFFFFFF00u | 0x01 | 0x04 | 0x10 | 0x20), word);
}

TEST_F(DesktopLinkTest, NewDataFiresTheOccurrenceAndReleasesTheHandleAsTheEnvironmentGaveIt) {
  settings.decoderFactory = TcpDecoder;
  start();
  winapi_sim::ClearMutexReleases();
  // A mutex this thread owns: the receive thread's release fails under Windows' owner rule.
  HANDLE owned = CreateMutexW(nullptr, TRUE, nullptr);
  link()->setNewDataOccurrence(77);
  link()->setNewDataHandle(owned);
  ASSERT_FALSE(exchange(ControlPacket(1)).empty());
  ASSERT_FALSE(exchange(ControlPacket(2)).empty());
  // The handle is released after the occurrence fires: wait for both releases too.
  EXPECT_TRUE(WaitFor(
      [] { return OccurCount(77) == 2 && winapi_sim::MutexReleases().size() == 2; }));
  std::vector<winapi_sim::MutexRelease> releases = winapi_sim::MutexReleases();
  ASSERT_EQ(2u, releases.size());
  for (const auto& r : releases) {
    EXPECT_EQ(owned, r.handle);
    EXPECT_NE(GetCurrentThreadId(), r.threadId);
    EXPECT_FALSE(r.result);
    EXPECT_EQ(ERROR_NOT_OWNER, r.error);
  }

  // TCP data: the kind goes into the mask, and the TCP pair is signalled.
  winapi_sim::ClearMutexReleases();
  link()->setTcpDataOccurrence(78);
  link()->setTcpDataHandle(owned);
  ASSERT_TRUE(WaitFor([&] { return tcpPort() != 0; }));
  tcptest::Client client;
  ASSERT_TRUE(client.Connect(tcpPort()));
  ASSERT_TRUE(client.Send(tcptest::Frame(14, tcptest::Text("LRL"))));
  uint16_t sequence = 3;
  ASSERT_TRUE(WaitFor([&] {
    exchange(ControlPacket(sequence++), 1000);
    return OccurCount(78) >= 1;
  }));
  EXPECT_EQ(0x400u, link()->takeTcpReceiveMask());
  EXPECT_EQ(0u, link()->takeTcpReceiveMask());
  // The handle is released after the occurrence fires.
  EXPECT_TRUE(WaitFor([&] {
    bool tcpRelease = false;
    for (const auto& r : winapi_sim::MutexReleases()) tcpRelease |= r.handle == owned;
    return tcpRelease;
  }));
  std::vector<uint8_t> data;
  EXPECT_EQ(0, link()->getMatchInfo(nullptr, nullptr, nullptr, nullptr, data));
  EXPECT_EQ(tcptest::Text("LRL"), data);
  ReleaseMutex(owned);
  CloseHandle(owned);
}

TEST_F(DesktopLinkTest, TheReceiveThreadIsNamedForTheDebugger) {
  winapi_sim::SetDebuggerPresent(true);
  start();
  bool named = false;
  for (const auto& e : winapi_sim::RaisedExceptions()) {
    if (e.code == 0x406D1388u && e.arguments.size() == 4) {
      named |= std::string(reinterpret_cast<const char*>(e.arguments[1])) ==
               "QMT NetworkCommunication Thread";
    }
  }
  winapi_sim::SetDebuggerPresent(false);
  EXPECT_TRUE(named);
}

TEST_F(DesktopLinkTest, TheDecodersTcpThreadsCarryTheDesktopNames) {
  settings.decoderFactory = TcpDecoder;
  winapi_sim::SetDebuggerPresent(true);
  start();
  ASSERT_FALSE(exchange(ControlPacket(1)).empty());
  ASSERT_TRUE(WaitFor([&] { return tcpPort() != 0; }));
  tcptest::Client client;
  ASSERT_TRUE(client.Connect(tcpPort()));
  auto named = [](const std::string& name) {
    for (const auto& e : winapi_sim::RaisedExceptions()) {
      if (e.code == 0x406D1388u && e.arguments.size() == 4 &&
          name == reinterpret_cast<const char*>(e.arguments[1])) {
        return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(WaitFor([&] { return named("QMT TCPConnection Accept Thread"); }));
  EXPECT_TRUE(WaitFor([&] { return named("QMT TCPConnection Thread"); }));
  winapi_sim::SetDebuggerPresent(false);
}

}  // namespace
}  // namespace desktoptest
