/*
 * Checks the behaviour a decoder gets from the common base class, using a stub and a version 0
 * decoder. One test sets values on a front decoder tied to an inner one and then builds the inner
 * one's reply, which shows that both work on the same recorded state. The other sets the alive
 * flag repeatedly and counts how often the stop hook runs.
 */
#include "netcomm/decoders/ProtocolDecoderBase.h"

#include <gtest/gtest.h>

#include <vector>

#include "netcomm/decoders/ProtocolDecoder0.h"
#include "netcomm/decoders/tests/ControlPacketBuilder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A decoder in front of another, as the link tests' doubles are, counting the user-code stops it is
// told of.
class Front : public ProtocolDecoderBase {
 public:
  Front() = default;
  // Handing the other decoder to the base class is what ties the two together, so values set here
  // turn up in the other one's reply.
  explicit Front(ProtocolDecoderBase& other) : ProtocolDecoderBase(other) {}
  int32_t getCommProtocolVersion() override { return -1; }
  bool decodePacket(const uint8_t*, uint32_t) override { return false; }
  bool isRebootRequest() override { return false; }
  bool isFieldAttached() override { return false; }
  bool isEnabled() override { return false; }
  bool isEStopped() override { return false; }
  uint16_t getSequenceNumber() override { return 0; }
  bool isAutonomous() override { return false; }
  bool isTest() override { return false; }
  uint8_t getAllianceStation() override { return 0; }
  void buildReply(uint8_t*, int32_t* length) override { *length = 0; }
  void setCPULoad(const double*, uint32_t) override {}
  void getJoystickAxes(uint8_t, int16_t* axes, uint8_t) override { axes[0] = 0; }
  uint32_t getJoystickButtons(uint8_t, uint8_t*) override { return 0; }
  bool getJoystickDesc(uint8_t, uint8_t*, uint8_t*, char*, uint8_t*, uint8_t*, uint8_t*,
                       uint8_t*) override {
    return false;
  }
  void userCodeStopped() override { ++stops; }
  int stops = 0;
};

// The length goes in as the buffer's capacity and comes back as the number of bytes written, so
// the result holds just the reply.
Bytes Reply(ProtocolDecoder& d) {
  Bytes buffer(64);
  int32_t length = static_cast<int32_t>(buffer.size());
  d.buildReply(buffer.data(), &length);
  buffer.resize(static_cast<size_t>(length));
  return buffer;
}

TEST(ProtocolDecoderBase, FrontDecoderRecordsWhatTheOtherOnesReplyCarries) {
  ProtocolDecoder0 inner;
  ControlPacketBuilder p(2, 0, 0, 0, /*version=*/0);
  ASSERT_TRUE(inner.decodePacket(p.Data(), static_cast<uint32_t>(p.Size())));
  Front front(inner);
  front.setWatchdogActive(true);
  front.observeTest();
  front.setBatteryVoltage(12.5f);
  front.setDiskSpace(0x0102030405060708ull);
  // 12.5 V is 12.5 * 256 = 0x0C80, and the expected field is one step above that, 0x0C81.
  EXPECT_EQ(Reply(inner), (Bytes{0x00, 0x02, 0x00, 0x04, 0x08, 0x0C, 0x81,  // header
                                 9, 4, 1, 2, 3, 4, 5, 6, 7, 8}));           // disk record
  // One-shot and pending values went out once, whichever decoder recorded them.
  EXPECT_EQ(Reply(inner), (Bytes{0x00, 0x02, 0x00, 0x04, 0x00, 0x0C, 0x81}));
}

TEST(ProtocolDecoderBase, UserCodeStopsOnlyWhenAliveTurnsFalse) {
  Front d;
  // A decoder starts out not alive, so this first false is no change and must not count as a stop.
  d.setUserCodeAlive(false);
  d.setUserCodeAlive(true);
  d.setUserCodeAlive(true);
  EXPECT_EQ(d.stops, 0);
  d.setUserCodeAlive(false);
  d.setUserCodeAlive(false);
  EXPECT_EQ(d.stops, 1);
}

}  // namespace
