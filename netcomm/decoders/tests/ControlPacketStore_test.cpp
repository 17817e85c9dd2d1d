#include "netcomm/decoders/ControlPacketStore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "netcomm/decoders/tests/ControlPacketBuilder.h"

namespace {

constexpr uint8_t kAuto = 0x02;
constexpr uint8_t kEnabled = 0x04;

void Store(ControlPacketStore& s, const ControlPacketBuilder& p) { s.store(p.Data(), p.Size()); }

struct Joystick {
  std::vector<int16_t> axes;
  uint8_t buttonCount;
  uint32_t buttons;
  std::vector<int16_t> povs;
};

Joystick Read(ControlPacketStore& s, uint8_t index, uint8_t maxCount = 12) {
  int16_t axes[16] = {-1};
  int16_t povs[16] = {-1};
  Joystick j;
  s.getJoystickAxes(index, axes, maxCount);
  j.axes.assign(axes + 1, axes + 1 + axes[0]);
  j.buttons = s.getJoystickButtons(index, &j.buttonCount);
  s.getJoystickPOVs(index, povs, maxCount);
  j.povs.assign(povs + 1, povs + 1 + povs[0]);
  return j;
}

TEST(ControlPacketStore, EmptyStoreAnswersAsForAbsentData) {
  ControlPacketStore s;
  EXPECT_EQ(s.getSequenceNumber(), 0);
  EXPECT_FALSE(s.isEnabled());
  EXPECT_EQ(s.getAllianceStation(), 0);
  EXPECT_EQ(s.getMatchTime(), -1.0f);
  EXPECT_EQ(s.getControlWord(), 0x20u);
  Joystick j = Read(s, 0);
  EXPECT_TRUE(j.axes.empty() && j.povs.empty());
  EXPECT_EQ(j.buttonCount, 0);
}

TEST(ControlPacketStore, HeaderFieldsOfAByteExactPacket) {
  // Sequence 0x1234, version 1, control: test, enabled, field, e-stop; request: version, restart,
  // reboot, bit 4; station 5.
  const uint8_t packet[] = {0x12, 0x34, 0x01, 0x8D, 0x1D, 0x05};
  ControlPacketStore s;
  s.store(packet, sizeof packet);
  EXPECT_EQ(s.getSequenceNumber(), 0x1234);
  EXPECT_TRUE(s.isTest());
  EXPECT_FALSE(s.isAutonomous());
  EXPECT_TRUE(s.isEnabled());
  EXPECT_TRUE(s.isFieldAttached());
  EXPECT_TRUE(s.isEStopped());
  EXPECT_TRUE(s.isVersionRequest());
  EXPECT_TRUE(s.isRestartCodeRequest());
  EXPECT_TRUE(s.isRebootRequest());
  EXPECT_TRUE(s.getRequestBit4());
  EXPECT_EQ(s.getAllianceStation(), 5);
  EXPECT_EQ(s.getControlWord(), 0x20u | 0x01 | 0x04 | 0x08 | 0x10);

  const uint8_t quiet[] = {0x00, 0x01, 0x01, 0x02, 0x02, 0x00};  // autonomous; request bit 1 only
  s.store(quiet, sizeof quiet);
  EXPECT_TRUE(s.isAutonomous());
  EXPECT_FALSE(s.isTest() || s.isEnabled() || s.isVersionRequest() || s.isRebootRequest() ||
               s.isRestartCodeRequest() || s.getRequestBit4());
  EXPECT_EQ(s.getControlWord(), 0x22u);
}

TEST(ControlPacketStore, JoystickRecordsOfAByteExactPacket) {
  // Joystick 0: 3 axes (-128, 0, 127), 12 buttons in 2 bytes, 1 POV (270).
  // Joystick 1: only its count bytes (no axes, no buttons, no POVs).
  // Joystick 2: 6 axes, 40 buttons in 5 bytes, 2 POVs (-1, 90).
  const uint8_t packet[] = {0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x0B, 0x0C, 0x03, 0x80, 0x00,
                            0x7F, 0x0C, 0x0A, 0x5F, 0x01, 0x01, 0x0E, 0x04, 0x0C, 0x00, 0x00,
                            0x00, 0x13, 0x0C, 0x06, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x28,
                            0x11, 0x22, 0x33, 0x44, 0x55, 0x02, 0xFF, 0xFF, 0x00, 0x5A};
  ControlPacketStore s;
  s.store(packet, sizeof packet);

  Joystick j0 = Read(s, 0);
  EXPECT_EQ(j0.axes, (std::vector<int16_t>{-128, 0, 127}));
  EXPECT_EQ(j0.buttonCount, 12);
  EXPECT_EQ(j0.buttons, 0x0A5Fu);  // the last button byte gives bits 0 to 7
  EXPECT_EQ(j0.povs, (std::vector<int16_t>{270}));

  Joystick j1 = Read(s, 1);
  EXPECT_TRUE(j1.axes.empty() && j1.povs.empty());
  EXPECT_EQ(j1.buttonCount, 0);
  EXPECT_EQ(j1.buttons, 0u);

  Joystick j2 = Read(s, 2);
  EXPECT_EQ(j2.axes.size(), 6u);
  EXPECT_EQ(j2.buttonCount, 40);
  EXPECT_EQ(j2.buttons, 0x22334455u);  // more than four button bytes: the last four remain
  EXPECT_EQ(j2.povs, (std::vector<int16_t>{-1, 90}));

  // maxCount limits what is copied and the count reported.
  Joystick capped = Read(s, 2, 2);
  EXPECT_EQ(capped.axes, (std::vector<int16_t>{1, 2}));
  EXPECT_EQ(capped.povs, (std::vector<int16_t>{-1, 90}));

  Joystick absent = Read(s, 3);
  EXPECT_TRUE(absent.axes.empty());
}

TEST(ControlPacketStore, ShortJoystickRecordsAreReadOnlyAsFarAsTheyReach) {
  struct Case {
    const char* name;
    std::vector<uint8_t> data;  // record data after the id
    size_t axes;
    uint8_t buttonCount;
    size_t povs;
  };
  const Case cases[] = {
      {"id only", {}, 0, 0, 0},
      {"axes cut short", {3, 1, 2}, 0, 0, 0},
      {"axes, no button count", {2, 1, 2}, 2, 0, 0},
      {"button bytes cut short", {0, 9, 0xFF}, 0, 0, 0},
      {"buttons, no POV count", {0, 8, 0xFF}, 0, 8, 0},
      {"POVs cut short", {0, 0, 2, 0, 90, 0}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    ControlPacketStore s;
    Store(s, ControlPacketBuilder(1).Record(12, c.data));
    Joystick j = Read(s, 0);
    EXPECT_EQ(j.axes.size(), c.axes) << c.name;
    EXPECT_EQ(j.buttonCount, c.buttonCount) << c.name;
    EXPECT_EQ(j.povs.size(), c.povs) << c.name;
  }
}

TEST(ControlPacketStore, AutonomousEnabledReadsJoysticksFromThePacketBeforeIt) {
  ControlPacketStore s;
  auto packet = [](uint16_t seq, uint8_t control, int8_t axis) {
    return ControlPacketBuilder(seq, control)
        .Record(12, ControlPacketBuilder::Joystick({axis}, 0, {}, {}));
  };
  Store(s, packet(1, kAuto, 10));             // autonomous, disabled
  Store(s, packet(2, kAuto | kEnabled, 20));  // enters autonomous-and-enabled: packet 1 is saved
  EXPECT_EQ(Read(s, 0).axes, (std::vector<int16_t>{10}));
  Store(s, packet(3, kAuto | kEnabled, 30));  // stays: the saved copy is kept
  EXPECT_EQ(Read(s, 0).axes, (std::vector<int16_t>{10}));
  EXPECT_EQ(s.getSequenceNumber(), 3);  // other queries read the current packet
  Store(s, packet(4, kEnabled, 40));    // teleoperated: the current packet again
  EXPECT_EQ(Read(s, 0).axes, (std::vector<int16_t>{40}));
  Store(s, packet(5, kAuto | kEnabled, 50));  // a new change saves packet 4
  EXPECT_EQ(Read(s, 0).axes, (std::vector<int16_t>{40}));
}

TEST(ControlPacketStore, MatchTimeDateAndTimeZoneRecords) {
  ControlPacketStore s;
  // Match time 135.25 s; 2024-03-15 12:34:56.123456 UTC; time zone "UTC" padded with NULs.
  Store(s, ControlPacketBuilder(1)
               .Raw({0x05, 0x07, 0x43, 0x07, 0x40, 0x00})
               .Raw({0x0B, 0x0F, 0x00, 0x01, 0xE2, 0x40, 56, 34, 12, 15, 2, 124})
               .Raw({0x06, 0x10, 'U', 'T', 'C', 0, 0}));
  EXPECT_EQ(s.getMatchTime(), 135.25f);
  uint32_t seconds = 0, micros = 0;
  ASSERT_TRUE(s.getDateTime(&seconds, &micros));
  EXPECT_EQ(seconds, 1710506096u);
  EXPECT_EQ(micros, 123456u);
  ASSERT_TRUE(s.getDateTime(nullptr, nullptr));
  std::string zone = "old";
  ASSERT_TRUE(s.getTimeZone(zone));
  EXPECT_EQ(zone, "UTC");

  // Records too short for what they carry count as absent; the name is left as it was.
  Store(s, ControlPacketBuilder(2)
               .Raw({0x04, 0x07, 0x43, 0x07, 0x40})
               .Raw({0x0A, 0x0F, 0x00, 0x01, 0xE2, 0x40, 56, 34, 12, 15, 2}));
  EXPECT_EQ(s.getMatchTime(), -1.0f);
  seconds = 7;
  EXPECT_FALSE(s.getDateTime(&seconds, &micros));
  EXPECT_EQ(seconds, 7u);
  EXPECT_FALSE(s.getTimeZone(zone));
  EXPECT_EQ(zone, "UTC");

  // A date 32-bit seconds since 1970 cannot hold is absent, not a wrapped number.
  Store(s, ControlPacketBuilder(3).Raw({0x0B, 0x0F, 0, 0, 0, 0, 0, 0, 0, 1, 0, 60}));  // 1960
  EXPECT_FALSE(s.getDateTime(&seconds, &micros));
}

TEST(ControlPacketStore, WalkStopsAtSizeZeroAndSkipsOtherIds) {
  ControlPacketStore s;
  Store(s, ControlPacketBuilder(1).Record(99, {1, 2, 3}).Raw({0x05, 0x07, 0x3F, 0x80, 0x00, 0x00}));
  EXPECT_EQ(s.getMatchTime(), 1.0f);
  Store(s, ControlPacketBuilder(2).Raw({0x00, 0x07}).Raw({0x05, 0x07, 0x3F, 0x80, 0x00, 0x00}));
  EXPECT_EQ(s.getMatchTime(), -1.0f);
}

// A record whose size byte claims more bytes than the datagram holds is absent: its data would come
// from an earlier, longer packet (or from beyond the buffer at its end).
TEST(ControlPacketStore, RecordsNeverReachPastTheReceivedBytes) {
  ControlPacketStore s;
  Store(s, ControlPacketBuilder(1).Raw({0x05, 0x07, 0x3F, 0x80, 0x00, 0x00}));
  ASSERT_EQ(s.getMatchTime(), 1.0f);
  // Same offsets, but the datagram ends after the id byte: the old float still sits in the buffer.
  Store(s, ControlPacketBuilder(2).Raw({0x05, 0x07}));
  EXPECT_EQ(s.getMatchTime(), -1.0f);

  // A joystick record cut off by the end of the datagram yields nothing.
  Store(s, ControlPacketBuilder(3).Raw({0x07, 0x0C, 0x02, 0x10, 0x20}));
  EXPECT_TRUE(Read(s, 0).axes.empty());

  // A full 1024-byte datagram whose last record claims 255 bytes from offset 1022.
  ControlPacketBuilder big(4);
  while (big.Size() < 1022) {
    uint8_t room = static_cast<uint8_t>(std::min(1022 - big.Size(), 200) - 2);
    big.Record(99, std::vector<uint8_t>(room, 0));
  }
  big.Raw({0xFF, 0x07});
  ASSERT_EQ(big.Size(), 1024);
  Store(s, big);
  EXPECT_EQ(s.getMatchTime(), -1.0f);
}

TEST(ControlPacketStore, StoreRefusesUnusableInputAndCopiesOut) {
  ControlPacketStore s;
  ControlPacketBuilder p(0x0102, kEnabled);
  Store(s, p);
  std::vector<uint8_t> huge(1025, 0xEE);
  s.store(huge.data(), 1025);
  s.store(huge.data(), -1);
  s.store(nullptr, 8);
  uint8_t out[1024];
  int32_t length = 0;
  s.getLatestControlPacket(out, &length);
  ASSERT_EQ(length, p.Size());
  EXPECT_EQ(std::memcmp(out, p.Data(), 6), 0);
  s.getLatestControlPacket(nullptr, &length);  // nothing happens
  s.getLatestControlPacket(out, nullptr);
}

}  // namespace
