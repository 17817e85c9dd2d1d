#include "netcomm/decoders/ProtocolDecoder1.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "netcomm/decoders/tests/ControlPacketBuilder.h"
#include "netcomm/decoders/tests/DecoderTestSupport.h"

namespace {

using decodertest::Bytes;
using decodertest::Reply;

// The UDP side alone: no TCP streams (ProtocolDecoder1Tcp_test covers them).
const ProtocolDecoder::TcpPorts kNoStreams{0, 0, false};

bool Decode(ProtocolDecoder1& d, uint16_t sequence, uint8_t control = 0) {
  ControlPacketBuilder p(sequence, control);
  return d.decodePacket(p.Data(), static_cast<uint32_t>(p.Size()));
}

// --- Sequence window ---

TEST(ProtocolDecoder1, SequenceWindowAcceptsAndResynchronises) {
  std::vector<decodertest::WindowCase> cases = decodertest::CommonWindowCases();
  cases.push_back({"first packet inside the window", {{3, true, false}}});
  decodertest::ExpectWindow(
      cases, [] { return std::make_unique<ProtocolDecoder1>(kNoStreams); },
      ProtocolDecoder1::kProtocolByte);
}

// After one resync the run counter used to stay at its end value, so a later consecutive run that
// continued from the old out-of-window number counted past the resync count and never matched it.
TEST(ProtocolDecoder1, SequenceWindowCannotStayStuckAfterAResync) {
  ProtocolDecoder1 d(kNoStreams);
  EXPECT_FALSE(Decode(d, 6));
  EXPECT_FALSE(Decode(d, 7));
  EXPECT_TRUE(Decode(d, 8));
  for (uint16_t s = 9; s <= 100; ++s) ASSERT_TRUE(Decode(d, s));
  // The driver station restarts its count right after the old resync point.
  EXPECT_FALSE(Decode(d, 9));
  EXPECT_FALSE(Decode(d, 10));
  EXPECT_TRUE(Decode(d, 11));
  EXPECT_TRUE(Decode(d, 12));
  EXPECT_EQ(d.getSequenceNumber(), 12);
}

TEST(ProtocolDecoder1, RefusesMalformedPacketsWithoutTouchingTheWindow) {
  ProtocolDecoder1 d(kNoStreams);
  ControlPacketBuilder wrongVersion(1, 0, 0, 0, 0);
  ControlPacketBuilder ok(1);
  Bytes oversized(1025, 0);
  oversized[1] = 1;
  oversized[2] = 1;
  EXPECT_FALSE(d.decodePacket(ok.Data(), 5));
  EXPECT_FALSE(d.decodePacket(nullptr, 6));
  EXPECT_FALSE(d.decodePacket(wrongVersion.Data(), 6));
  EXPECT_FALSE(d.decodePacket(oversized.data(), 1025));
  EXPECT_TRUE(d.decodePacket(ok.Data(), 6));  // the window saw none of the above
  EXPECT_FALSE(d.takeResyncFlag());
}

TEST(ProtocolDecoder1, QueriesReadTheLastAcceptedPacket) {
  ProtocolDecoder1 d(kNoStreams);
  ControlPacketBuilder p(2, 0x0C, 0x10, 4);
  p.Record(7, {0x40, 0x20, 0x00, 0x00})
      .Record(12, ControlPacketBuilder::Joystick({-5, 5}, 0, {}, {}));
  ASSERT_TRUE(d.decodePacket(p.Data(), static_cast<uint32_t>(p.Size())));
  EXPECT_TRUE(d.isEnabled());
  EXPECT_TRUE(d.isFieldAttached());
  EXPECT_TRUE(d.getRequestBit4());
  EXPECT_EQ(d.getAllianceStation(), 4);
  EXPECT_EQ(d.getMatchTime(), 2.5f);
  int16_t axes[4] = {};
  d.getJoystickAxes(0, axes, 3);
  EXPECT_EQ(axes[0], 2);
  EXPECT_EQ(axes[1], -5);
  EXPECT_EQ(d.getCommProtocolVersion(), 1);
  // A refused packet changes nothing.
  EXPECT_FALSE(Decode(d, 2, 0x00));
  EXPECT_TRUE(d.isEnabled());
}

// --- Status reply ---

TEST(ProtocolDecoder1, FirstReplyOfANewDecoderIsTheBareHeader) {
  ProtocolDecoder1 d(kNoStreams);
  EXPECT_EQ(Reply(d), (Bytes{0x00, 0x00, 0x01, 0x00, 0x10, 0x25, 0x60, 0x01}));
}

TEST(ProtocolDecoder1, ReplyWithEveryRecordIsByteExact) {
  ProtocolDecoder1 d(kNoStreams);
  ASSERT_TRUE(Decode(d, 3, 0x03));  // test and autonomous
  d.setWatchdogActive(true);
  d.setUserProgramStarted(true);
  d.setStatusBit4(true);
  d.setEStopped(true);
  d.observeDisabled();
  d.observeTeleop();
  d.observeAutonomous();
  d.observeTest();
  d.setUserCodeAlive(true);
  d.setBatteryVoltage(12.5f);
  d.setRequestDateTime(false);
  d.setUserCodeInterrupted(true);
  d.setDiskSpace(0x0102030405060708ull);
  d.setFreeMemory(0xAABBCCDD, 0x11223344);
  const double loads[7] = {1, 2, 3, 4, 5, 6, 7};
  d.setCPULoad(loads, 1);
  d.setCANStats(0.5f, 1, 2, 3, 4);
  uint8_t pdp[24];
  for (uint8_t i = 0; i < 24; ++i) pdp[i] = i;
  d.setPDPStatus(1, pdp, 24);
  const uint8_t energy[8] = {0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7};
  d.setPDPEnergy(2, energy);
  d.setJoystickOutputs(2, 0x80000000u, 0x0001, 0x0002);
  d.setJoystickOutputs(0, 0x00000001u, 0x1000, 0x2000);

  Bytes expected = {
      0x00, 0x03, 0x01, 0x9F, 0x3F, 0x0C, 0x81, 0x02,                    // header
      0x09, 0x04, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,        // disk
      0x09, 0x06, 0x11, 0x22, 0x33, 0x44, 0xAA, 0xBB, 0xCC, 0xDD,        // memory: second, first
      0x12, 0x05, 0x01, 0x41, 0x20, 0x00, 0x00, 0x40, 0xA0, 0x00, 0x00,  // CPU: 1, total 10, 5,
      0x40, 0xC0, 0x00, 0x00, 0x40, 0xE0, 0x00, 0x00,                    //   6, 7
      0x0F, 0x0E, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,        // CAN
      0x00, 0x00, 0x00, 0x02, 0x03, 0x04, 0x1A, 0x08, 0x01};             // PDP status, 24 bytes
  for (uint8_t i = 0; i < 24; ++i) expected.push_back(i);
  const Bytes tail = {0x0A, 0x09, 0x02, 0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7,  // energy
                      0x09, 0x01, 0x00, 0x00, 0x00, 0x01, 0x10, 0x00, 0x20, 0x00,  // joystick 0
                      0x01, 0x01,  // joystick 1: none
                      0x09, 0x01, 0x80, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02};  // joystick 2
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(Reply(d), expected);
  EXPECT_EQ(d.getPDPType(), 0);

  // Blocks and one-shot flags went out once; the outputs go out with every reply.
  Bytes again = {0x00, 0x03, 0x01, 0x9F, 0x30, 0x0C, 0x81, 0x02};
  again.insert(again.end(), tail.begin() + 11, tail.end());
  EXPECT_EQ(Reply(d), again);
}

TEST(ProtocolDecoder1, BatteryIsUnsigned8Dot8FixedPoint) {
  struct Case {
    float volts;
    uint8_t high, low;
  };
  const Case cases[] = {{12.5f, 0x0C, 0x81},  {0.0f, 0x00, 0x01},    {-1.0f, 0x00, 0x00},
                        {37.37f, 0x25, 0x60}, {-0.029f, 0x00, 0x00}, {300.0f, 0xFF, 0xFF}};
  for (const Case& c : cases) {
    ProtocolDecoder1 d(kNoStreams);
    d.setBatteryVoltage(c.volts);
    Bytes r = Reply(d);
    EXPECT_EQ(r[5], c.high) << c.volts;
    EXPECT_EQ(r[6], c.low) << c.volts;
  }
}

TEST(ProtocolDecoder1, PowerDistributionStatusIdFollowsTheBlockSize) {
  ProtocolDecoder1 d(kNoStreams);
  uint8_t data[32] = {};
  d.setPDPStatus(5, data, 8);
  Bytes r = Reply(d);
  ASSERT_EQ(r.size(), 8u + 11u);
  EXPECT_EQ(r[8], 10);  // size byte: id, devid and 8 bytes
  EXPECT_EQ(r[9], 17);
  EXPECT_EQ(r[10], 5);
  EXPECT_EQ(d.getPDPType(), 1);

  d.setPDPStatus(5, data, 24);
  r = Reply(d);
  EXPECT_EQ(r[8], 26);
  EXPECT_EQ(r[9], 8);
  EXPECT_EQ(d.getPDPType(), 0);

  d.setPDPStatus(5, data, 32);  // the largest block the reply carries
  EXPECT_EQ(Reply(d).size(), 8u + 35u);
}

TEST(ProtocolDecoder1, ObservedFlagsAreOneShotAndOutputsCanBeRemoved) {
  ProtocolDecoder1 d(kNoStreams);
  d.observeTest();
  d.observeTest();
  EXPECT_EQ(Reply(d)[4], 0x18);
  EXPECT_EQ(Reply(d)[4], 0x10);

  d.setJoystickOutputs(1, 0, 0, 5);
  EXPECT_EQ(Reply(d).size(), 8u + 2u + 10u);
  d.setJoystickOutputs(1, 0, 0, 0);
  EXPECT_EQ(Reply(d).size(), 8u);
}

TEST(ProtocolDecoder1, CpuFiguresBeyondTwoCpusAreLeftOut) {
  ProtocolDecoder1 d(kNoStreams);
  std::vector<double> loads(7 * 4, 1.0);
  d.setCPULoad(loads.data(), 4);
  Bytes r = Reply(d);
  ASSERT_EQ(r.size(), 8u + 35u);
  EXPECT_EQ(r[8], 34);  // 16 x 2 + 2
  EXPECT_EQ(r[10], 2);
  d.setCPULoad(nullptr, 3);  // ignored
  EXPECT_EQ(Reply(d).size(), 8u);
}

// Input from local programs must never push the reply past the buffer it is built in: status blocks
// larger than the reply carries are dropped, and records that do not fit are left out.
TEST(ProtocolDecoder1, ReplyNeverExceedsItsCapacity) {
  ProtocolDecoder1 d(kNoStreams);
  uint8_t big[255] = {};
  d.setPDPStatus(1, big, 33);
  d.setPDPStatus(1, nullptr, 4);
  EXPECT_EQ(Reply(d).size(), 8u);

  // Outputs for the highest joystick index need 255 placeholders and one record: 8 + 510 + 10.
  d.setJoystickOutputs(255, 1, 0, 0);
  EXPECT_EQ(Reply(d).size(), 528u);
  for (int j = 0; j < 255; j += 2) d.setJoystickOutputs(static_cast<uint8_t>(j), 1, 1, 1);
  Bytes full = Reply(d, 1500);
  EXPECT_LE(full.size(), 1500u);
  EXPECT_GE(full.size(), 1490u);

  // Small capacities: a prefix of whole records, and nothing at all below the header's size.
  d.setDiskSpace(1);
  d.setFreeMemory(1, 2);
  Bytes small = Reply(d, 20);
  EXPECT_EQ(small.size(), 18u);  // header and disk; memory did not fit
  EXPECT_EQ(small[9], 4);
  Bytes next = Reply(d, 20);
  EXPECT_EQ(next.size(), 18u);  // memory stayed pending and goes out now
  EXPECT_EQ(next[9], 6);
  EXPECT_TRUE(Reply(d, 7).empty());
  int32_t length = 1500;
  d.buildReply(nullptr, &length);
  EXPECT_EQ(length, 0);
  d.buildReply(nullptr, nullptr);
}

// RPC workers set outputs and statistics while the network thread builds replies.
TEST(ProtocolDecoder1, SettersRaceSafelyWithTheReplyBuilder) {
  ProtocolDecoder1 d(kNoStreams);
  std::atomic<bool> stop{false};
  std::thread worker([&] {
    uint32_t i = 0;
    while (!stop.load()) {
      d.setJoystickOutputs(static_cast<uint8_t>(i % 6), i & 1, 0, 0);
      d.setCANStats(0.1f, i, i, 1, 1);
      uint8_t data[24] = {};
      d.setPDPStatus(1, data, (i & 1) ? 24 : 8);
      ++i;
    }
  });
  for (int i = 0; i < 2000; ++i) {
    Bytes r = Reply(d);
    ASSERT_GE(r.size(), 8u);
  }
  stop = true;
  worker.join();
}

}  // namespace
