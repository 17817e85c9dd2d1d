/*
 * Feeds hand-built control packets to a ProtocolDecoder0 and checks what its queries answer and
 * the exact bytes of its status replies. Packet pins protocol byte 0, Decode hands the result to
 * decodePacket, and the shared Reply collects the answer from a guarded buffer. The decoder keeps
 * its sequence window, last packet and pending reply records between calls, so packets meant to be
 * accepted need advancing sequence numbers, and the order of packets, setters and replies matters.
 * The last tests cover joystick records cut short, messages this generation refuses, and queries
 * running beside decoding.
 */
#include "netcomm/decoders/ProtocolDecoder0.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "netcomm/decoders/tests/ControlPacketBuilder.h"
#include "netcomm/decoders/tests/DecoderTestSupport.h"

namespace {

using decodertest::Bytes;
using decodertest::Reply;

// The protocol byte is pinned to 0 here because a packet carrying 1 is refused, whatever its other
// fields hold.
ControlPacketBuilder Packet(uint16_t sequence, uint8_t control = 0, uint8_t request = 0,
                            uint8_t station = 0) {
  return ControlPacketBuilder(sequence, control, request, station, /*version=*/0);
}

bool Decode(ProtocolDecoder0& d, const ControlPacketBuilder& p) {
  return d.decodePacket(p.Data(), static_cast<uint32_t>(p.Size()));
}

// Sends a packet without records. The caller picks the sequence, which must lie ahead of the last
// accepted one and inside the window.
bool Decode(ProtocolDecoder0& d, uint16_t sequence, uint8_t control = 0) {
  return Decode(d, Packet(sequence, control));
}

// Six axes and a button word: the previous generation's joystick record data.
Bytes Joystick(std::vector<int8_t> axes, uint16_t buttons) {
  Bytes d;
  // Axes go out as two's complement bytes, so -1 becomes 0xFF and -128 becomes 0x80. The button
  // word follows with its high byte first: 0x0ABC becomes 0x0A, 0xBC. Six axes give 8 data bytes.
  for (int8_t a : axes) d.push_back(static_cast<uint8_t>(a));
  d.push_back(static_cast<uint8_t>(buttons >> 8));
  d.push_back(static_cast<uint8_t>(buttons));
  return d;
}

// --- Packets ---

TEST(ProtocolDecoder0, SequenceWindowAcceptsAndResynchronises) {
  std::vector<decodertest::WindowCase> cases = decodertest::CommonWindowCases();
  // A fresh decoder stands at 0, so 2 is a step of two and 7 a step of five, both accepted at
  // once. The shared jump case shows the other side of the limit: 6 on a fresh decoder is refused
  // until a run of three.
  cases.push_back({"first packet inside the window", {{2, true, false}, {7, true, false}}});
  decodertest::ExpectWindow(
      cases, [] { return std::make_unique<ProtocolDecoder0>(); }, ProtocolDecoder0::kProtocolByte);
}

TEST(ProtocolDecoder0, RefusesMalformedPacketsWithoutTouchingTheWindow) {
  ProtocolDecoder0 d;
  ControlPacketBuilder current(1, 0, 0, 0, /*version=*/1);
  ControlPacketBuilder ok = Packet(1);
  // Apart from its length this is a valid packet with sequence 1; the joystick test below has a
  // zero-filled one of 1024 bytes accepted.
  Bytes oversized(1025, 0);
  oversized[1] = 1;
  // The header alone takes 6 bytes. The refused buffers that can be read carry sequence 1 too, so
  // had one of them moved the window, the good packet below would be refused as a duplicate.
  EXPECT_FALSE(d.decodePacket(ok.Data(), 5));
  EXPECT_FALSE(d.decodePacket(nullptr, 6));
  EXPECT_FALSE(Decode(d, current));
  EXPECT_FALSE(d.decodePacket(oversized.data(), 1025));
  EXPECT_TRUE(Decode(d, ok));  // the window saw none of the above
  EXPECT_FALSE(d.takeResyncFlag());
}

TEST(ProtocolDecoder0, QueriesReadTheGenerationsOwnBits) {
  struct Case {
    uint8_t control, request;
    bool autonomous, test, enabled, field, eStop, restart, reboot;
  };
  // The control byte holds 0x01 autonomous, 0x02 test, 0x04 enabled, 0x08 field and 0x80 emergency
  // stop; the request byte holds 0x04 restart and 0x08 reboot. The first row's 0x05 is therefore
  // autonomous and enabled.
  const Case cases[] = {
      {0x05, 0x00, true, false, true, false, false, false, false},  // autonomous, not test
      {0x02, 0x00, false, true, false, false, false, false, false},
      {0x08, 0x04, false, false, false, true, false, true, false},
      {0x80, 0x08, false, false, false, false, true, false, true},
  };
  uint16_t sequence = 1;
  ProtocolDecoder0 d;
  for (const Case& c : cases) {
    // One decoder serves all rows, so each row also shows that the bits of the row before are
    // gone. The sequence has already been incremented when it is compared below, hence the minus
    // 1.
    ASSERT_TRUE(Decode(d, Packet(sequence++, c.control, c.request, 4)));
    EXPECT_EQ(d.isAutonomous(), c.autonomous) << int(c.control);
    EXPECT_EQ(d.isTest(), c.test) << int(c.control);
    EXPECT_EQ(d.isEnabled(), c.enabled) << int(c.control);
    EXPECT_EQ(d.isFieldAttached(), c.field) << int(c.control);
    EXPECT_EQ(d.isEStopped(), c.eStop) << int(c.control);
    EXPECT_EQ(d.isRestartCodeRequest(), c.restart) << int(c.request);
    EXPECT_EQ(d.isRebootRequest(), c.reboot) << int(c.request);
    EXPECT_EQ(d.getAllianceStation(), 4);
    EXPECT_EQ(d.getSequenceNumber(), sequence - 1);
  }
  EXPECT_FALSE(d.isVersionRequest());
  EXPECT_FALSE(d.getRequestBit4());
  EXPECT_EQ(d.getCommProtocolVersion(), 0);
}

TEST(ProtocolDecoder0, AnswersFixedValuesForWhatTheGenerationLacks) {
  ProtocolDecoder0 d;
  ASSERT_TRUE(Decode(d, 1, 0x04));
  EXPECT_FALSE(d.isTcpConnected());
  EXPECT_EQ(d.getMatchTime(), -1.0f);
  EXPECT_EQ(d.getPDPType(), 0);
  EXPECT_TRUE(d.getGameSpecificData().empty());
  // The outputs start with recognisable values, so a call that should leave them alone can be told
  // from one that writes zeros.
  uint32_t seconds = 7, micros = 8;
  EXPECT_FALSE(d.getDateTime(&seconds, &micros));
  EXPECT_EQ(seconds, 7u);
  std::string zone = "keep";
  EXPECT_FALSE(d.getTimeZone(zone));
  EXPECT_EQ(zone, "keep");
  std::string event = "keep";
  int32_t type = 9;
  uint16_t number = 9;
  uint8_t replay = 9;
  d.getMatchInfo(event, &type, &number, &replay);
  EXPECT_EQ(event, "keep");
  EXPECT_EQ(type, 9);
  int32_t length = 77;
  d.getLatestControlPacket(nullptr, &length);
  EXPECT_EQ(length, 77);
  // These return 0, data taken, although nothing will be sent, so a caller has no reason to offer
  // them again. Console lines and errors get -1 instead.
  EXPECT_EQ(d.setErrorData("x", 1), 0);
  EXPECT_EQ(d.setDisableCount(1, 2), 0);
  EXPECT_EQ(d.setUserRailFaultCount(1, 2, 3), 0);
  EXPECT_EQ(d.setUserRailFaultDelta(1, 2, 3, 4), 0);
  EXPECT_EQ(d.setVersion(1, "a", "b"), 0);
  EXPECT_EQ(d.sendUsage(0x7F000001, 1, "V1", 2), 0);
  // None of the ignored setters adds anything to the reply.
  d.setPDPStatus(1, reinterpret_cast<const uint8_t*>("abcdefgh"), 8);
  d.setCANStats(1, 2, 3, 4, 5);
  d.setJoystickOutputs(0, 1, 2, 3);
  d.setStatusBit4(true);
  d.setRequestDateTime(true);
  // Seven bytes are the bare header, with no record after it.
  EXPECT_EQ(Reply(d).size(), 7u);
}

// --- Status reply ---

TEST(ProtocolDecoder0, ReplyWithEveryRecordIsByteExact) {
  // A record's first byte counts its id and data but not itself: 0x09 is the id plus 8 bytes, and
  // 0x1D (29) is the id plus seven 4-byte floats. With the 7-byte header the reply comes to 7 + 10
  // + 10 + 30 = 57 bytes.
  ProtocolDecoder0 d;
  ASSERT_TRUE(Decode(d, 2, 0x01));  // autonomous
  d.setWatchdogActive(true);
  d.setUserProgramStarted(true);
  d.setEStopped(true);
  d.observeAutonomous();
  d.observeTest();
  d.setBatteryVoltage(12.5f);
  d.setDiskSpace(0x0102030405060708ull);
  d.setFreeMemory(0x11111111, 0x22222222);
  const double loads[7] = {1.0, 2.0, 0.5, 0.25, -2.0, 0.0, 100.0};
  d.setCPULoad(loads, 1);
  const Bytes want = {
      0x00, 0x02, 0x00, 0x8E, 0x0A, 0x0C, 0x81,                    // header
      0x09, 0x04, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // disk
      0x09, 0x05, 0x22, 0x22, 0x22, 0x22, 0x11, 0x11, 0x11, 0x11,  // memory: second, first
      0x1D, 0x06,                                                  // CPU: seven floats
      0x3F, 0x80, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x00, 0x3E, 0x80,
      0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x42, 0xC8, 0x00, 0x00};
  EXPECT_EQ(Reply(d), want);
  // Blocks and observed flags are one-shot; the rest persists.
  EXPECT_EQ(Reply(d), (Bytes{0x00, 0x02, 0x00, 0x8E, 0x00, 0x0C, 0x81}));
}

TEST(ProtocolDecoder0, FirstReplyEchoesTheAcceptedSequence) {
  ProtocolDecoder0 d;
  EXPECT_EQ(Reply(d), (Bytes{0x00, 0x00, 0x00, 0x00, 0x00, 0x25, 0x60}));  // 37.37 V at start
  ASSERT_TRUE(Decode(d, 2, 0x02));
  // Disabled and teleop give 0x05 in the fifth byte, the complement of the 0x0A that autonomous
  // and test gave above. Test mode is 0x02 in the control byte but 0x01 in the reply's status
  // byte, and a negative voltage is sent as 0.
  d.observeDisabled();
  d.observeTeleop();
  d.setBatteryVoltage(-1.0f);
  EXPECT_EQ(Reply(d), (Bytes{0x00, 0x02, 0x00, 0x01, 0x05, 0x00, 0x00}));
}

TEST(ProtocolDecoder0, CpuRecordCarriesTheMeanOverAllCpus) {
  ProtocolDecoder0 d;
  const std::vector<double> figures =
      decodertest::CpuLoads({{10.0, 0, 0, 0, 0, 0, 1.0}, {30.0, 0, 0, 0, 0, 0, 2.0}});
  const double* loads = figures.data();
  d.setCPULoad(loads, 2);
  Bytes r = Reply(d);
  ASSERT_EQ(r.size(), 7u + 30u);
  // The floats start at 9, after the 7-byte header and the record's length and id. The first is
  // (10 + 30) / 2 = 20; the seventh lies 24 bytes further on, at 33, and is (1 + 2) / 2 = 1.5.
  EXPECT_EQ(Bytes(r.begin() + 9, r.begin() + 13), (Bytes{0x41, 0xA0, 0x00, 0x00}));   // 20.0
  EXPECT_EQ(Bytes(r.begin() + 33, r.begin() + 37), (Bytes{0x3F, 0xC0, 0x00, 0x00}));  // 1.5
  // No CPU, or no loads, records nothing.
  d.setCPULoad(loads, 0);
  d.setCPULoad(nullptr, 2);
  EXPECT_EQ(Reply(d).size(), 7u);
}

TEST(ProtocolDecoder0, ReplyNeverExceedsItsCapacity) {
  ProtocolDecoder0 d;
  d.setDiskSpace(1);
  d.setFreeMemory(2, 3);
  const double loads[7] = {};
  d.setCPULoad(loads, 1);
  // A reply without room for its header must leave the pending records alone: the disk record
  // still appears in the next one.
  EXPECT_EQ(Reply(d, 6).size(), 0u);    // not even the header
  // Header and disk take 7 + 10 = 17 bytes, and the memory record would need 27. Only the record
  // that was written is used up.
  EXPECT_EQ(Reply(d, 20).size(), 17u);  // header and disk; memory does not fit
  Bytes rest = Reply(d, 1500);          // what did not fit is still pending
  ASSERT_EQ(rest.size(), 7u + 10u + 30u);
  // The first record starts at 7 with its length, so its id is at 8. The memory record is 10 bytes
  // long, which puts the CPU record's id at 18.
  EXPECT_EQ(rest[8], 0x05);
  EXPECT_EQ(rest[18], 0x06);
  int32_t length = 1500;
  d.buildReply(nullptr, &length);
  EXPECT_EQ(length, 0);
  d.buildReply(nullptr, nullptr);
}

// --- Joysticks ---

TEST(ProtocolDecoder0, JoysticksAreTheRecordsWithIdZeroInOrder) {
  ProtocolDecoder0 d;
  ControlPacketBuilder p = Packet(1);
  // The joystick index counts only records with id 0, so the record with id 9 does not shift the
  // second joystick to index 2.
  p.Record(0, Joystick({-1, 2, -128, 127, 0, 5}, 0x0ABC))
      .Record(9, {1, 2, 3})  // another record between two joysticks
      .Record(0, Joystick({7, 0, 0, 0, 0, -7}, 0x0001));
  ASSERT_TRUE(Decode(d, p));

  int16_t axes[8] = {};
  // Element 0 receives the number of axes and the values follow, so the array needs one element
  // more than the axes returned. Asking for 8 still yields the 6 this generation has.
  d.getJoystickAxes(0, axes, 8);
  EXPECT_EQ(std::vector<int16_t>(axes, axes + 7),
            (std::vector<int16_t>{6, -1, 2, -128, 127, 0, 5}));
  // With a limit of 2 the count is 2 as well, and only three elements are written.
  d.getJoystickAxes(1, axes, 2);
  EXPECT_EQ(std::vector<int16_t>(axes, axes + 3), (std::vector<int16_t>{2, 7, 0}));
  uint8_t count = 0;
  EXPECT_EQ(d.getJoystickButtons(0, &count), 0x0ABCu);
  EXPECT_EQ(count, 12);
  EXPECT_EQ(d.getJoystickButtons(1, nullptr), 1u);
  int16_t povs[4] = {9, 9, 9, 9};
  d.getJoystickPOVs(0, povs, 3);
  EXPECT_EQ(povs[0], 0);

  // A joystick without a record.
  axes[0] = 9;
  d.getJoystickAxes(2, axes, 8);
  EXPECT_EQ(axes[0], 0);
  count = 9;
  EXPECT_EQ(d.getJoystickButtons(2, &count), 0u);
  EXPECT_EQ(count, 0);
}

TEST(ProtocolDecoder0, JoystickDescriptorIsFixed) {
  ProtocolDecoder0 d;
  ControlPacketBuilder p = Packet(1);
  p.Record(0, Joystick({0, 0, 0, 0, 0, 0}, 0));
  ASSERT_TRUE(Decode(d, p));

  // axisCount works both ways: on entry it is the room in axisTypes, on return the real number of
  // axes. With 4 in and 6 out, four types are copied and the fifth byte keeps its 0xEE.
  uint8_t isXbox = 9, type = 9, axisCount = 4, buttons = 0, povs = 9;
  uint8_t axisTypes[8];
  std::memset(axisTypes, 0xEE, sizeof axisTypes);
  char name[256] = "old";
  EXPECT_TRUE(d.getJoystickDesc(0, &isXbox, &type, name, &axisCount, axisTypes, &buttons, &povs));
  EXPECT_EQ(isXbox, 0);
  EXPECT_EQ(type, 0);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(axisCount, 6);
  EXPECT_EQ(std::vector<uint8_t>(axisTypes, axisTypes + 5), (Bytes{0, 1, 2, 3, 0xEE}));
  EXPECT_EQ(buttons, 12);
  EXPECT_EQ(povs, 0);
  EXPECT_TRUE(d.getJoystickDesc(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));

  axisCount = 4;
  // On failure the outputs stay as they were, unlike ProtocolDecoder1, which clears the counts and
  // the name when it has no descriptor.
  EXPECT_FALSE(d.getJoystickDesc(1, &isXbox, &type, name, &axisCount, axisTypes, &buttons, &povs));
  EXPECT_EQ(axisCount, 4);  // nothing written
}

// A short joystick record used to be read as 8 bytes wherever it lay: past its own end into the next
// record, into bytes an earlier, longer packet left in the buffer, or past the buffer itself.
TEST(ProtocolDecoder0, JoystickReadsStopAtTheRecordAndTheReceivedBytes) {
  ProtocolDecoder0 d;
  ControlPacketBuilder full = Packet(1);
  // Fills the receive buffer with 0x7F and 0xFF, so that stale bytes read by the later, shorter
  // packets would show up as non-zero axes or buttons.
  full.Record(0, Joystick({0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F}, 0xFFFF));
  ASSERT_TRUE(Decode(d, full));

  // Record holding 3 axes, followed by another record whose bytes must not be read as axes.
  ControlPacketBuilder shortRecord = Packet(2);
  shortRecord.Record(0, {1, 2, 3}).Record(9, {0x55, 0x55, 0x55, 0x55, 0x55, 0x55});
  ASSERT_TRUE(Decode(d, shortRecord));
  int16_t axes[8];
  d.getJoystickAxes(0, axes, 6);
  // The count stays 6 and the absent axes read as 0. The button word is absent too, giving no
  // buttons pressed while the button count is still 12.
  EXPECT_EQ(std::vector<int16_t>(axes, axes + 7), (std::vector<int16_t>{6, 1, 2, 3, 0, 0, 0}));
  uint8_t count = 0;
  EXPECT_EQ(d.getJoystickButtons(0, &count), 0u);
  EXPECT_EQ(count, 12);

  // A record that claims 8 data bytes but whose packet ends after 2: the rest is not the earlier
  // packet's 0x7F bytes.
  ControlPacketBuilder truncated = Packet(3);
  // Length 9 promises the id and 8 data bytes, but only 4 and 5 follow. They become the first two
  // axes and the rest read as 0.
  truncated.Raw({9, 0, 4, 5});
  ASSERT_TRUE(Decode(d, truncated));
  d.getJoystickAxes(0, axes, 6);
  EXPECT_EQ(std::vector<int16_t>(axes, axes + 7), (std::vector<int16_t>{6, 4, 5, 0, 0, 0, 0}));
  EXPECT_EQ(d.getJoystickButtons(0, nullptr), 0u);

  // A record at the very end of a full-size packet reads nothing past the 1024 bytes.
  Bytes edge(1024, 0);
  edge[1] = 4;                                                                 // sequence 4
  // Each [1][3] record is a length and an id without data, 2 bytes in all. They fill 6 to 1021, so
  // a walk over the records lands exactly on the joystick record at 1022, whose data would begin
  // at 1024.
  for (size_t at = 6; at + 1 < 1022; at += 2) edge[at] = 1, edge[at + 1] = 3;  // [1][3] records
  edge[1022] = 9;
  edge[1023] = 0;
  ASSERT_TRUE(d.decodePacket(edge.data(), static_cast<uint32_t>(edge.size())));
  d.getJoystickAxes(0, axes, 6);
  EXPECT_EQ(axes[0], 6);
  EXPECT_EQ(axes[1], 0);
}

// --- Messages ---

TEST(ProtocolDecoder0, ConsoleLinesAndErrorsAreRefusedAndNothingIsSent) {
  // -1 leaves them in the link's queue for the next driver station that can take them.
  ProtocolDecoder0 d;
  // Nothing is kept for later either: the reply below is still the bare header.
  EXPECT_EQ(d.sendConsoleLine(1.5, 7, "hello"), -1);
  EXPECT_EQ(d.sendError(2.5, 8, 1, -44000, true, "details", "here", "stack"), -1);
  EXPECT_EQ(Reply(d).size(), 7u);
}

TEST(ProtocolDecoder0, QueriesRaceSafelyWithDecoding) {
  ProtocolDecoder0 d;
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    int16_t axes[8];
    while (!stop.load()) {
      d.getJoystickAxes(0, axes, 6);
      // Before the first packet there is no joystick and the count is 0; afterwards it is 6. A
      // larger value would mean the reader saw a half-written state.
      ASSERT_LE(axes[0], 6);
      d.isEnabled();
      d.getJoystickButtons(0, nullptr);
      d.sendConsoleLine(0, 0, "x");
    }
  });
  // Sequences rise by one and stop well before 65535, where the wrap to 0 would be refused, so
  // each packet must be accepted while the reader runs.
  for (uint16_t s = 1; s < 2000; ++s) {
    ControlPacketBuilder p = Packet(s, 0x04);
    p.Record(0, Joystick({1, 2, 3, 4, 5, 6}, s));
    ASSERT_TRUE(Decode(d, p));
    Reply(d);
  }
  // The reader uses the decoder and the flag by reference, so it has to be stopped and joined
  // before they go out of scope.
  stop.store(true);
  reader.join();
}

}  // namespace
