/*
 * Tests the decoder for fixed 1024-byte control records by feeding it built records and comparing
 * its replies byte for byte. Records pass a length and CRC check, then a sequence window or a
 * resync marker, before the queries see them. Values given to the setters come back in the reply,
 * some at once and some only in the reply after the next one, so several tests build one reply
 * just to move such data forward. The flag behind resync reports is shared by all decoders in the
 * process, so tests clear or avoid what earlier ones left in it. Usage texts take another path, as
 * UDP datagrams to a local peer.
 */
#include "netcomm/decoders/ProtocolDecoderLegacy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "netcomm/decoders/tests/DecoderTestSupport.h"
#include "netcomm/decoders/tests/LegacyRecordBuilder.h"
#include "netcomm/testsupport/UdpPeer.h"
#include "netcomm/decoders/UsageDatagramWriter.h"

namespace {

using decodertest::Bytes;

bool Decode(ProtocolDecoderLegacy& d, const Bytes& record) {
  return d.decodePacket(record.data(), static_cast<uint32_t>(record.size()));
}

bool Decode(ProtocolDecoderLegacy& d, const LegacyRecordBuilder& b) { return Decode(d, b.Bytes()); }

// Builds a reply into a buffer larger than the record and checks what holds for every reply: the
// length is 1024, the bytes behind it keep their fill value, and the last four bytes hold the CRC,
// high byte first. Tests that call this therefore check the CRC each time without saying so.
Bytes Reply(ProtocolDecoderLegacy& d) {
  int32_t length = 0;
  Bytes buffer = decodertest::BuildReply(d, 1500, &length);
  EXPECT_EQ(length, 1024);
  for (size_t i = 1024; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], decodertest::kUntouched) << i;
  buffer.resize(1024);
  EXPECT_EQ(LegacyRecordBuilder::Crc(buffer), (uint32_t{buffer[1020]} << 24) |
                                                  (uint32_t{buffer[1021]} << 16) |
                                                  (uint32_t{buffer[1022]} << 8) | buffer[1023])
      << "reply CRC";
  return buffer;
}

// The range must lie inside the vector, as nothing here checks at + n against its size.
Bytes Slice(const Bytes& b, size_t at, size_t n) {
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(at),
               b.begin() + static_cast<std::ptrdiff_t>(at + n));
}

// The bytes are widened to unsigned 32 bits before the shift, because a byte of 0x80 or more
// shifted by 24 as an int would reach the sign bit.
uint32_t LoadBE32(const Bytes& b, size_t at) {
  return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) |
         b[at + 3];
}

// A decoder that has accepted one ordinary packet numbered sequence.
void Attach(ProtocolDecoderLegacy& d, uint16_t sequence, uint8_t control = 0x40) {
  ASSERT_TRUE(Decode(d, LegacyRecordBuilder(sequence, control)));
  // Drops a resync report that accepting this packet may have raised, so that a test sees only its
  // own.
  d.takeResyncFlag();
}

// --- Control records ---

TEST(ProtocolDecoderLegacy, AcceptsOnlyWholeRecordsWithAMatchingCrc) {
  ProtocolDecoderLegacy d;
  const Bytes good = LegacyRecordBuilder(1, 0x60).Bytes();
  Bytes crcBit = good;
  // Byte 1023 is the lowest byte of the stored CRC, so here the payload is intact and only the
  // checksum differs.
  crcBit[1023] ^= 0x01;
  Bytes payloadBit = good;
  payloadBit[500] ^= 0x80;
  Bytes longer = good;
  longer.push_back(0);
  struct Case {
    const char* name;
    const uint8_t* data;
    uint32_t length;
  };
  // The 1025-byte case starts with a complete good record, so it is refused for its length alone.
  // Likewise the short and empty cases point at good data and differ only in the length they
  // state.
  const Case refused[] = {
      {"CRC wrong by one bit", crcBit.data(), 1024},
      {"payload changed", payloadBit.data(), 1024},
      {"1023 bytes", good.data(), 1023},
      {"1025 bytes", longer.data(), 1025},
      {"empty", good.data(), 0},
      {"null", nullptr, 1024},
  };
  for (const Case& c : refused) EXPECT_FALSE(d.decodePacket(c.data, c.length)) << c.name;
  // The good record has the enable bit 0x20 set, so a decoder that had stored any of the refused
  // ones would report enabled here.
  EXPECT_FALSE(d.isEnabled());
  EXPECT_FALSE(d.takeResyncFlag());
  EXPECT_TRUE(Decode(d, good));  // sequence 1 was in the window all along
  EXPECT_TRUE(d.isEnabled());
}

TEST(ProtocolDecoderLegacy, SequenceWindowFollowsTheStoredPacket) {
  ProtocolDecoderLegacy d;
  // A new decoder takes 5 without a resync, and from then on the window is counted from the last
  // accepted number: 6 to 10 after a 5.
  EXPECT_TRUE(Decode(d, LegacyRecordBuilder(5)));
  EXPECT_FALSE(Decode(d, LegacyRecordBuilder(5)));   // duplicate
  EXPECT_FALSE(Decode(d, LegacyRecordBuilder(11)));  // beyond 5 + 5
  EXPECT_TRUE(Decode(d, LegacyRecordBuilder(10)));
  EXPECT_FALSE(d.takeResyncFlag());
  // A jump: the third packet of a consecutive run is taken and reported.
  EXPECT_FALSE(Decode(d, LegacyRecordBuilder(300)));
  EXPECT_FALSE(Decode(d, LegacyRecordBuilder(301)));
  EXPECT_TRUE(Decode(d, LegacyRecordBuilder(302)));
  EXPECT_TRUE(d.takeResyncFlag());
  EXPECT_EQ(d.getSequenceNumber(), 302);
}

// Control byte 0x44 is the ordinary 0x40 plus bit 2, the resync marker. A marker skips the window
// check, but it is reported as a resync only if some decoder has accepted a packet through the
// window since the previous marker.
TEST(ProtocolDecoderLegacy, ResyncMarkerIsAcceptedWhateverItsSequence) {
  ProtocolDecoderLegacy d;
  // The "accepted through a window" flag is process-wide; a first marker packet takes whatever
  // earlier decoders left in it.
  ASSERT_TRUE(Decode(d, LegacyRecordBuilder(40000, 0x44)));
  // The result is ignored on purpose, since it depends on which tests ran before in the same
  // process.
  d.takeResyncFlag();
  EXPECT_EQ(d.getSequenceNumber(), 40000);

  // Another marker, with nothing accepted through the window in between: no resync reported.
  EXPECT_TRUE(Decode(d, LegacyRecordBuilder(3, 0x44)));
  EXPECT_FALSE(d.takeResyncFlag());
  // The window now sits above the marker's number.
  EXPECT_TRUE(Decode(d, LegacyRecordBuilder(4)));
  EXPECT_FALSE(d.takeResyncFlag());
  // After a packet accepted through the window, a marker reports the resync, once.
  EXPECT_TRUE(Decode(d, LegacyRecordBuilder(1, 0x44)));
  EXPECT_TRUE(d.takeResyncFlag());
  EXPECT_TRUE(Decode(d, LegacyRecordBuilder(1, 0x44)));
  EXPECT_FALSE(d.takeResyncFlag());

  // The flag is shared: a packet accepted by one decoder makes another's marker a resync.
  ProtocolDecoderLegacy other;
  // Number 2 follows the marker's 1 and so passes through the window of the first decoder, which
  // sets the shared flag that the second decoder's marker then uses up.
  EXPECT_TRUE(Decode(d, LegacyRecordBuilder(2)));
  EXPECT_TRUE(Decode(other, LegacyRecordBuilder(77, 0x44)));
  EXPECT_TRUE(other.takeResyncFlag());
}

// The bits read here are 0x80 reboot, 0x40 not stopped, 0x20 enabled, 0x10 autonomous, 0x08 field
// and 0x02 test. Bit 6 works the other way round, so a control byte of zero means an emergency
// stop.
TEST(ProtocolDecoderLegacy, QueriesReadTheControlByte) {
  struct Case {
    uint8_t control;
    bool test, field, autonomous, enabled, eStop, reboot;
  };
  const Case cases[] = {
      {0x40, false, false, false, false, false, false},
      {0x00, false, false, false, false, true, false},  // bit 6 clear: emergency stop
      {0x62, true, false, false, true, false, false},
      {0x58, false, true, true, false, false, false},
      {0xC0, false, false, false, false, false, true},
      {0x01, false, false, false, false, true, false},  // bit 0 means nothing
  };
  uint16_t sequence = 1;
  ProtocolDecoderLegacy d;
  for (const Case& c : cases) {
    // One decoder serves all cases, so the number must rise by one each time to stay inside the
    // window.
    ASSERT_TRUE(Decode(d, LegacyRecordBuilder(sequence++, c.control)));
    EXPECT_EQ(d.isTest(), c.test) << int(c.control);
    EXPECT_EQ(d.isFieldAttached(), c.field) << int(c.control);
    EXPECT_EQ(d.isAutonomous(), c.autonomous) << int(c.control);
    EXPECT_EQ(d.isEnabled(), c.enabled) << int(c.control);
    EXPECT_EQ(d.isEStopped(), c.eStop) << int(c.control);
    EXPECT_EQ(d.isRebootRequest(), c.reboot) << int(c.control);
    EXPECT_FALSE(d.isRestartCodeRequest());
    EXPECT_FALSE(d.isVersionRequest());
  }
}

// Red 1 to 3 give 0 to 2 and blue 1 to 3 give 3 to 5. Anything else gives 0, the same as red 1, so
// a caller cannot tell an unknown station from that one. The case after blue 3 also shows that the
// earlier 5 does not linger.
TEST(ProtocolDecoderLegacy, AllianceStationFromLetterAndDigit) {
  struct Case {
    char letter, digit;
    uint8_t station;
  };
  const Case cases[] = {{'R', '1', 0}, {'R', '2', 1}, {'R', '3', 2},  {'B', '1', 3},
                        {'B', '2', 4}, {'B', '3', 5}, {'B', '4', 0},  {'B', '0', 0},
                        {'X', '2', 0}, {'r', '2', 0}, {'\0', '\0', 0}};
  uint16_t sequence = 1;
  ProtocolDecoderLegacy d;
  for (const Case& c : cases) {
    ASSERT_TRUE(Decode(d, LegacyRecordBuilder(sequence++, 0x40, c.letter, c.digit)));
    EXPECT_EQ(d.getAllianceStation(), c.station) << c.letter << c.digit;
  }
}

TEST(ProtocolDecoderLegacy, FourJoysticksAtFixedOffsets) {
  ProtocolDecoderLegacy d;
  LegacyRecordBuilder b(1);
  b.Joystick(0, {-1, 2, -3, 4, -5, 6}, 0x0FFF).Joystick(3, {127, -128, 0, 0, 0, 1}, 0x0801);
  ASSERT_TRUE(Decode(d, b));
  int16_t axes[8] = {};
  // Element 0 receives the axis count and the values follow. Ten are asked for, but a joystick has
  // six, so seven elements are written; without that cap the call would run past this array of
  // eight.
  d.getJoystickAxes(0, axes, 10);
  EXPECT_EQ(std::vector<int16_t>(axes, axes + 7), (std::vector<int16_t>{6, -1, 2, -3, 4, -5, 6}));
  d.getJoystickAxes(3, axes, 2);
  // A limit of 2 also lowers the reported count to 2, and the elements behind it are not touched.
  EXPECT_EQ(std::vector<int16_t>(axes, axes + 3), (std::vector<int16_t>{2, 127, -128}));
  uint8_t count = 0;
  EXPECT_EQ(d.getJoystickButtons(3, &count), 0x0801u);
  EXPECT_EQ(count, 12);
  EXPECT_EQ(d.getJoystickButtons(1, &count), 0u);
  EXPECT_EQ(count, 12);  // joysticks 0 to 3 always exist

  // The old values 9 here and below make it visible that a joystick that does not exist gets an
  // explicit zero count.
  axes[0] = 9;
  d.getJoystickAxes(4, axes, 6);
  EXPECT_EQ(axes[0], 0);
  count = 9;
  EXPECT_EQ(d.getJoystickButtons(4, &count), 0u);
  EXPECT_EQ(count, 0);
  int16_t povs[2] = {5, 5};
  d.getJoystickPOVs(0, povs, 1);
  EXPECT_EQ(povs[0], 0);

  // The axis count goes in as the room in the type array and comes out as the real number of axes.
  // With room for 3, only types 0, 1 and 2 are written and the other entries keep their 9,
  // although the count returned is 6.
  uint8_t axisCount = 3, axisTypes[6] = {9, 9, 9, 9, 9, 9}, buttons = 0, povCount = 9;
  EXPECT_TRUE(
      d.getJoystickDesc(2, nullptr, nullptr, nullptr, &axisCount, axisTypes, &buttons, &povCount));
  EXPECT_EQ(axisCount, 6);
  EXPECT_EQ(Bytes(axisTypes, axisTypes + 6), (Bytes{0, 1, 2, 9, 9, 9}));
  EXPECT_EQ(buttons, 12);
  EXPECT_EQ(povCount, 0);
  axisCount = 3;
  EXPECT_FALSE(
      d.getJoystickDesc(4, nullptr, nullptr, nullptr, &axisCount, axisTypes, nullptr, nullptr));
  // On failure the count keeps the caller's value instead of becoming zero.
  EXPECT_EQ(axisCount, 3);
}

TEST(ProtocolDecoderLegacy, AnswersFixedValuesForWhatTheGenerationLacks) {
  ProtocolDecoderLegacy d;
  Attach(d, 1);
  EXPECT_EQ(d.getCommProtocolVersion(), 14135);
  EXPECT_FALSE(d.isTcpConnected());
  EXPECT_FALSE(d.getRequestBit4());
  EXPECT_EQ(d.getMatchTime(), -1.0f);
  EXPECT_EQ(d.getPDPType(), 0);
  EXPECT_TRUE(d.getGameSpecificData().empty());
  // The outputs are filled beforehand to show that a false result leaves them as they were.
  uint32_t seconds = 7;
  EXPECT_FALSE(d.getDateTime(&seconds, nullptr));
  EXPECT_EQ(seconds, 7u);
  std::string zone = "keep";
  EXPECT_FALSE(d.getTimeZone(zone));
  EXPECT_EQ(zone, "keep");
  EXPECT_EQ(d.setUserRailFaultDelta(1, 2, 3, 4), 0);
  EXPECT_EQ(d.setVersion(1, "a", "b"), 0);
  EXPECT_EQ(d.sendConsoleLine(1.0, 1, "line"), -1);
  EXPECT_EQ(d.sendError(1.0, 2, 1, 5, false, "d", "l", "c"), -1);
  // Error data appears only in the second reply after it was set, so checking the first one alone
  // would prove nothing.
  Bytes first = Reply(d);
  Bytes second = Reply(d);
  EXPECT_EQ(LoadBE32(second, 37), 0u);  // messages never turn into error data
}

// --- Replies ---

TEST(ProtocolDecoderLegacy, FirstReplyIsByteExactWithItsCrc) {
  ProtocolDecoderLegacy d;
  Bytes want(1024, 0);
  // With no packet and no setter called, only bit 6 is set, meaning not stopped, and the battery
  // shows 37.37 because no user code is alive.
  want[0] = 0x40;
  want[1] = 0x37;
  want[2] = 0x37;
  std::memcpy(want.data() + 16, "06300800", 8);
  want[1020] = 0x70;  // CRC-32 of the record with this field zero
  want[1021] = 0xCF;
  want[1022] = 0x3B;
  want[1023] = 0x88;
  EXPECT_EQ(Reply(d), want);
}

TEST(ProtocolDecoderLegacy, ReplyCarriesStateEchoAndSequence) {
  ProtocolDecoderLegacy d;
  // From a new decoder 0x0101 is far outside the window, so a marker brings the count there and
  // 0x0102 can follow normally. Its two different bytes also reveal the byte order in the reply.
  ASSERT_TRUE(Decode(d, LegacyRecordBuilder(0x0101, 0x44)));               // resync marker
  ASSERT_TRUE(Decode(d, LegacyRecordBuilder(0x0102, 0x72).Echo(0xBEEF)));  // test, autonomous
  d.setWatchdogActive(true);
  d.setUserProgramStarted(true);
  d.setEStopped(true);
  d.observeDisabled();
  d.observeTeleop();
  Bytes r = Reply(d);
  // Bits 0x20, 0x10 and 0x02 match the control byte 0x72. Bit 6 was set in that packet as well but
  // is missing here, so it follows setEStopped and not what was received.
  EXPECT_EQ(r[0], 0x80 | 0x20 | 0x10 | 0x02);  // e-stopped: bit 6 clear
  EXPECT_EQ(Slice(r, 8, 2), (Bytes{0xBE, 0xEF}));
  EXPECT_EQ(Slice(r, 16, 8), Bytes({'0', '6', '3', '0', '0', '8', '0', '0'}));
  // Each observed mode has its own bit: disabled and teleop together give 0x05, autonomous and
  // test 0x0A. Building a reply clears them, which is why the next value holds none of the first
  // pair.
  EXPECT_EQ(r[29], 0x05);
  EXPECT_EQ(Slice(r, 30, 2), (Bytes{0x01, 0x02}));
  d.setEStopped(false);
  d.observeAutonomous();
  d.observeTest();
  r = Reply(d);
  EXPECT_EQ(r[0], 0x80 | 0x40 | 0x20 | 0x10 | 0x02);
  EXPECT_EQ(r[29], 0x0A);
  EXPECT_EQ(Reply(d)[29], 0x00);  // one-shot
}

TEST(ProtocolDecoderLegacy, BatteryIsTwoPairsOfBcdDigits) {
  struct Case {
    bool alive;
    float volts;
    uint8_t whole, decimals;
  };
  // Each byte holds two decimal digits, one per half: 12.34 becomes 0x12 and 0x34, and 7.05 keeps
  // its leading zeros as 0x07 and 0x05. Values are held between 0 and 99.99, and a NaN counts as
  // 0.
  const Case cases[] = {
      {true, 12.34f, 0x12, 0x34},
      {false, 12.34f, 0x37, 0x37},  // no user code: shown as 37.37
      {true, 7.05f, 0x07, 0x05},
      {true, 0.0f, 0x00, 0x00},
      {true, -1.0f, 0x00, 0x00},
      {true, 99.994f, 0x99, 0x99},
      // Beyond two digits, and values that used to reach an undefined float-to-int conversion.
      {true, 150.0f, 0x99, 0x99},
      {true, 1e30f, 0x99, 0x99},
      {true, std::numeric_limits<float>::infinity(), 0x99, 0x99},
      {true, std::nanf(""), 0x00, 0x00},
  };
  for (const Case& c : cases) {
    ProtocolDecoderLegacy d;
    d.setUserCodeAlive(c.alive);
    d.setBatteryVoltage(c.volts);
    Bytes r = Reply(d);
    EXPECT_EQ(r[1], c.whole) << c.volts << " alive " << c.alive;
    EXPECT_EQ(r[2], c.decimals) << c.volts << " alive " << c.alive;
  }
}

TEST(ProtocolDecoderLegacy, CounterAndStatusFiguresTravelOneReplyLate) {
  ProtocolDecoderLegacy d;
  d.setDiskSpace(0x0102030405060708ull);
  d.setFreeMemory(0xAABBCCDD, 0x11223344);
  const std::vector<double> loads =
      decodertest::CpuLoads({{10.0, 0, 0, 0, 0, 0, 0.5}, {30.0, 0, 0, 0, 0, 0, 0.5}});
  d.setCPULoad(loads.data(), 2);
  Bytes first = Reply(d);
  // The first two replies both carry counter 0, then it rises by one per reply: 0, 0, 1, 2.
  EXPECT_EQ(first[32], 0);
  EXPECT_EQ(Slice(first, 940, 44), Bytes(44, 0));
  Bytes second = Reply(d);
  EXPECT_EQ(second[32], 0);
  // The block covers bytes 940 to 983: 16 bytes of disk and memory, then seven floats of 4 bytes.
  // The first float is the mean over both CPUs, (10 + 30) / 2 = 20.0, and the seventh is the mean
  // of 0.5 and 0.5.
  Bytes figures = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // disk
                   0x11, 0x22, 0x33, 0x44, 0xAA, 0xBB, 0xCC, 0xDD,  // memory: second, first
                   0x41, 0xA0, 0x00, 0x00};                         // CPU mean 20.0
  figures.resize(16 + 24, 0);
  Bytes last = {0x3F, 0x00, 0x00, 0x00};  // seventh value 0.5
  figures.insert(figures.end(), last.begin(), last.end());
  EXPECT_EQ(Slice(second, 940, 44), figures);
  EXPECT_EQ(Slice(second, 984, 36), Bytes(36, 0));
  EXPECT_EQ(Reply(d)[32], 1);
  EXPECT_EQ(Reply(d)[32], 2);
  EXPECT_EQ(Slice(Reply(d), 940, 44), figures);  // figures stay until set again
  // No CPU, or no loads, changes nothing.
  d.setCPULoad(loads.data(), 0);
  d.setCPULoad(nullptr, 1);
  // A wrongly accepted call would show only one reply later, so this one is built and dropped.
  Reply(d);
  EXPECT_EQ(Slice(Reply(d), 940, 44), figures);
}

TEST(ProtocolDecoderLegacy, ErrorDataGoesOutOnceOneReplyLate) {
  ProtocolDecoderLegacy d;
  Reply(d);
  EXPECT_EQ(d.setErrorData("a", 1), 0);
  EXPECT_EQ(d.setErrorData("b", 1), 0);
  // This reply was already prepared without the texts, so its length field is still 0. They move
  // into the one after it.
  Bytes next = Reply(d);
  EXPECT_EQ(LoadBE32(next, 37), 0u);
  Bytes carrying = Reply(d);
  // Two texts are joined with CR LF between them: 1 + 2 + 1 = 4 bytes. The text area runs from
  // byte 41 up to the figures at 940, and its unused part must be zero.
  EXPECT_EQ(LoadBE32(carrying, 37), 4u);  // the NUL is not counted
  EXPECT_EQ(Slice(carrying, 41, 5), (Bytes{'a', '\r', '\n', 'b', 0}));
  EXPECT_EQ(Slice(carrying, 45, 940 - 45), Bytes(940 - 45, 0));
  Bytes after = Reply(d);
  EXPECT_EQ(LoadBE32(after, 37), 0u);
  EXPECT_EQ(Slice(after, 41, 899), Bytes(899, 0));

  // A text that already ends with CR LF needs no separator.
  EXPECT_EQ(d.setErrorData("x\r\n", 3), 0);
  EXPECT_EQ(d.setErrorData("y", 1), 0);
  Reply(d);
  Bytes r = Reply(d);
  // The CR LF that ends the first text serves as the separator, so the length is 3 + 1 = 4 and not
  // 6.
  EXPECT_EQ(LoadBE32(r, 37), 4u);
  EXPECT_EQ(Slice(r, 41, 4), (Bytes{'x', '\r', '\n', 'y'}));
}

TEST(ProtocolDecoderLegacy, ErrorDataBeyondItsRoomIsRefusedWhole) {
  ProtocolDecoderLegacy d;
  const std::string warning(500, 'w');
  EXPECT_EQ(d.setErrorData(warning.data(), 500), 0);
  testing::internal::CaptureStdout();
  // With the separator the total would be 500 + 2 + 500 = 1002 bytes, above the limit of 894. The
  // second text is dropped as a whole, return value 1, and the first stays queued unchanged.
  EXPECT_EQ(d.setErrorData(warning.data(), 500), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Too much error data!\n");
  Reply(d);
  Bytes r = Reply(d);
  EXPECT_EQ(LoadBE32(r, 37), 500u);

  // Exactly the room is taken, one byte more is not; the separator counts.
  const std::string full(894, 'f');
  EXPECT_EQ(d.setErrorData(full.data(), 894), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(d.setErrorData("", 0), 1);  // would add CR LF
  // The capture has to be ended even though its text is not needed, because googletest allows only
  // one stdout capture at a time.
  testing::internal::GetCapturedStdout();
  Reply(d);
  r = Reply(d);
  EXPECT_EQ(LoadBE32(r, 37), 894u);
  EXPECT_EQ(Slice(r, 41, 894), Bytes(full.begin(), full.end()));
  // The text ends at 41 + 894 = 935, so five zero bytes remain before the figures at 940.
  EXPECT_EQ(Slice(r, 935, 5), Bytes(5, 0));
  // The queue is empty again after the replies above, so this text is refused for its own length,
  // with no separator involved.
  const std::string over(895, 'o');
  testing::internal::CaptureStdout();
  EXPECT_EQ(d.setErrorData(over.data(), 895), 1);
  testing::internal::GetCapturedStdout();
}

// A negative length used to pass the room check and be copied as a huge size.
TEST(ProtocolDecoderLegacy, NegativeOrMissingErrorDataIsRefused) {
  ProtocolDecoderLegacy d;
  EXPECT_EQ(d.setErrorData("abc", -1), 1);
  EXPECT_EQ(d.setErrorData("abc", std::numeric_limits<int32_t>::min()), 1);
  EXPECT_EQ(d.setErrorData(nullptr, 5), 1);
  // No pointer is accepted when the length is 0 too. It leaves nothing behind: the next text is
  // sent with a length of 2, without a separator in front.
  EXPECT_EQ(d.setErrorData(nullptr, 0), 0);
  EXPECT_EQ(d.setErrorData("ok", 2), 0);
  Reply(d);
  Bytes r = Reply(d);
  EXPECT_EQ(LoadBE32(r, 37), 2u);
  EXPECT_EQ(Slice(r, 41, 3), (Bytes{'o', 'k', 0}));
}

TEST(ProtocolDecoderLegacy, FaultCountersGoOutAsWarningTexts) {
  ProtocolDecoderLegacy d;
  EXPECT_EQ(d.setDisableCount(3, 65535), 0);
  EXPECT_EQ(d.setUserRailFaultCount(1, 2, 300), 0);
  Reply(d);
  Bytes r = Reply(d);
  // Each warning ends with a bare line feed, which does not count as CR LF, so the usual separator
  // is still added and shows up as a line of its own.
  const std::string want =
      "Warning <Code> 44009 System Watchdog Expirations: 3, Input Power Faults: 65535\n"
      "\r\n"
      "Warning <Code> 44009 6 V Rail Faults: 1, 5 V Rail Faults: 2, 3.3 V Rail Faults: 300\n";
  ASSERT_EQ(LoadBE32(r, 37), want.size());
  EXPECT_EQ(std::string(r.begin() + 41, r.begin() + 41 + static_cast<std::ptrdiff_t>(want.size())),
            want);
}

// --- Usage datagrams ---

std::vector<Bytes> Capture(nettest::UdpPeer& s, size_t count) {
  // May return fewer datagrams than asked for, so callers check the size before they index the
  // result.
  std::vector<Bytes> got;
  for (size_t i = 0; i < count; ++i) {
    auto d = s.next(2000);  // also ends the capture when no more come
    if (!d) break;
    got.push_back(d->bytes);
  }
  return got;
}

TEST(ProtocolDecoderLegacy, UsageTextGoesOutAsDatagramsToTheUsagePort) {
  nettest::UdpPeer driverStation;
  // The constructor argument replaces the usage port, so the datagrams reach the local peer.
  ProtocolDecoderLegacy d(driverStation.port());
  // The station characters in the datagram header come from the last accepted packet, so one has
  // to be decoded first.
  ASSERT_TRUE(Decode(d, LegacyRecordBuilder(1, 0x40, 'B', '2')));
  std::string text(300, '\0');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('A' + i % 26);
  EXPECT_EQ(d.sendUsage(nettest::kLoopbackAddress, 0x1234, text.data(), 300), 0);

  std::vector<Bytes> got = Capture(driverStation, 2);
  ASSERT_EQ(got.size(), 2u);
  Bytes first = {0x34, 0x12, 'B', '2'};  // team number low byte first
  first.insert(first.end(), text.begin(), text.begin() + 256);
  EXPECT_EQ(got[0], first);
  // The second datagram starts its text area with one dash, followed by the remaining 300 - 256 =
  // 44 characters. Zeros fill it up to the fixed size of 4 + 256 = 260 bytes.
  Bytes second = {0x34, 0x12, 'B', '2', '-'};
  second.insert(second.end(), text.begin() + 256, text.end());
  second.resize(260, 0);
  EXPECT_EQ(got[1], second);
  EXPECT_FALSE(driverStation.next(200));

  EXPECT_EQ(d.sendUsage(nettest::kLoopbackAddress, 1, text.data(), 0), 0);
  EXPECT_EQ(d.sendUsage(nettest::kLoopbackAddress, 1, nullptr, 10), 0);
  EXPECT_FALSE(driverStation.next(200));  // nothing to send
}

// A text beyond what 256 datagrams hold used to run the dash prefix past the text area.
TEST(ProtocolDecoderLegacy, UsageTextIsCutWhereTheDatagramsEnd) {
  nettest::UdpPeer driverStation;
  ProtocolDecoderLegacy d(driverStation.port());
  std::string text(40000, 'u');
  EXPECT_EQ(
      d.sendUsage(nettest::kLoopbackAddress, 7, text.data(), static_cast<uint32_t>(text.size())),
      0);
  // More datagrams are asked for than may come, so that a 257th would be noticed.
  std::vector<Bytes> got = Capture(driverStation, 300);
  ASSERT_EQ(got.size(), 256u);
  size_t textBytes = 0;
  for (size_t k = 0; k < got.size(); ++k) {
    ASSERT_EQ(got[k].size(), 260u);
    // Datagram k starts with k dashes and so has room for 256 - k characters. The sum 256 + 255 +
    // ... + 1 is 32896, which means the last 7104 of the 40000 characters are not sent, although
    // the call still returns 0.
    EXPECT_EQ(Slice(got[k], 4, k), Bytes(k, '-')) << k;
    textBytes += 256 - k;
    EXPECT_EQ(Slice(got[k], 4 + k, 256 - k), Bytes(256 - k, 'u')) << k;
  }
  EXPECT_EQ(textBytes, UsageDatagramWriter::kMaxTextLength);
  // The last datagram has 255 dashes and a single character, at offset 4 + 255 = 259.
  EXPECT_EQ(Slice(got.back(), 259, 1), Bytes{'u'});
}

}  // namespace
