// Driver stations of the previous and the legacy generation, simulated over loopback UDP against the
// robot side as the link object runs it: the factory picks a decoder from the first packet, every
// packet goes through decodePacket, and each accepted one is answered to its sender. Replies are
// checked byte for byte (the legacy reply with its CRC, computed here with zlib), and the legacy
// usage datagrams are captured on the simulated driver station's own port.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "netcomm/decoders/tests/ControlPacketBuilder.h"
#include "netcomm/decoders/tests/LegacyRecordBuilder.h"
#include "netcomm/decoders/ProtocolDecoder.h"
#include "netcomm/decoders/ProtocolDecoder0.h"
#include "netcomm/decoders/ProtocolDecoderLegacy.h"
#include "netcomm/testsupport/UdpPeer.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Factory = std::function<std::unique_ptr<ProtocolDecoder>(const uint8_t*, uint32_t)>;

// The factory as the link uses it, without the current generation's TCP streams.
std::unique_ptr<ProtocolDecoder> CreateDecoder(const uint8_t* packet, uint32_t length) {
  return ProtocolDecoder::create(packet, length, ProtocolDecoder::TcpPorts{0, 0, false});
}

// The robot end of the link, reduced to what the decoders take part in.
class RobotSide {
 public:
  explicit RobotSide(Factory factory = CreateDecoder) : factory_(std::move(factory)) {}

  uint16_t port() const { return socket_.port(); }
  ProtocolDecoder* Decoder() { return decoder_.get(); }

  // Takes one control packet (of at most 1024 bytes); answers it when the decoder accepts it.
  // Returns whether a reply went out.
  bool ServeOne() {
    auto packet = socket_.next();
    if (!packet) {
      ADD_FAILURE() << "no control packet arrived";
      return false;
    }
    Bytes& bytes = packet->bytes;
    if (bytes.size() > 1024) bytes.resize(1024);
    const uint32_t length = static_cast<uint32_t>(bytes.size());
    if (!decoder_) decoder_ = factory_(bytes.data(), length);
    if (!decoder_ || !decoder_->decodePacket(bytes.data(), length)) return false;
    Bytes reply(1500);
    int32_t size = 1500;
    decoder_->buildReply(reply.data(), &size);
    reply.resize(static_cast<size_t>(size));
    socket_.sendTo(packet->fromPort, reply);
    return true;
  }

 private:
  Factory factory_;
  nettest::UdpPeer socket_;
  std::unique_ptr<ProtocolDecoder> decoder_;
};

uint32_t LoadBE32(const Bytes& b, size_t at) {
  return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) |
         b[at + 3];
}

// A driver station of either older generation: sends control packets to the robot, takes replies,
// and captures usage datagrams on a port of its own.
class SimulatedDriverStation {
 public:
  explicit SimulatedDriverStation(uint16_t robotPort) : robotPort_(robotPort) {}

  uint16_t UsagePort() const { return usage_.port(); }
  void Send(const Bytes& packet) { socket_.sendTo(robotPort_, packet); }
  Bytes Reply() { return Take(socket_); }
  bool NothingArrives() { return !socket_.next(200); }
  Bytes Usage() { return Take(usage_); }

 private:
  static Bytes Take(nettest::UdpPeer& s) {
    auto d = s.next();
    return d ? d->bytes : Bytes{};
  }

  uint16_t robotPort_;
  nettest::UdpPeer socket_;
  nettest::UdpPeer usage_;
};

// --- Previous generation ---

Bytes PreviousPacket(uint16_t sequence, uint8_t control, uint8_t station) {
  ControlPacketBuilder p(sequence, control, 0, station, /*version=*/0);
  p.Record(0, {0xFF, 0x01, 0x00, 0x00, 0x00, 0x80, 0x08, 0x01});
  return p.Bytes();
}

TEST(OlderDriverStations, PreviousGenerationSessionOverUdp) {
  RobotSide robot;
  SimulatedDriverStation ds(robot.port());

  ds.Send(PreviousPacket(2, 0x05, 1));  // autonomous, enabled
  ASSERT_TRUE(robot.ServeOne());
  ASSERT_NE(robot.Decoder(), nullptr);
  EXPECT_EQ(robot.Decoder()->getCommProtocolVersion(), ProtocolDecoder::kVersionPrevious);
  EXPECT_EQ(ds.Reply(), (Bytes{0x00, 0x02, 0x00, 0x02, 0x00, 0x25, 0x60}));

  ProtocolDecoder& d = *robot.Decoder();
  EXPECT_TRUE(d.isAutonomous());
  EXPECT_TRUE(d.isEnabled());
  EXPECT_EQ(d.getAllianceStation(), 1);
  int16_t axes[7];
  d.getJoystickAxes(0, axes, 6);
  EXPECT_EQ(std::vector<int16_t>(axes, axes + 7), (std::vector<int16_t>{6, -1, 1, 0, 0, 0, -128}));
  EXPECT_EQ(d.getJoystickButtons(0, nullptr), 0x0801u);

  // The robot's status travels with the next reply.
  d.setWatchdogActive(true);
  d.setUserProgramStarted(true);
  d.observeTeleop();
  d.setBatteryVoltage(12.5f);
  d.setDiskSpace(0x1122334455667788ull);
  ds.Send(PreviousPacket(3, 0x04, 1));
  ASSERT_TRUE(robot.ServeOne());
  EXPECT_EQ(ds.Reply(), (Bytes{0x00, 0x03, 0x00, 0x0C, 0x04, 0x0C, 0x81,  //
                               0x09, 0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}));

  // A stale packet is not answered.
  ds.Send(PreviousPacket(3, 0x04, 1));
  EXPECT_FALSE(robot.ServeOne());
  EXPECT_TRUE(ds.NothingArrives());
}

TEST(OlderDriverStations, PacketsThatFitNoGenerationGetNoDecoderAndNoReply) {
  RobotSide robot;
  SimulatedDriverStation ds(robot.port());
  ds.Send(ControlPacketBuilder(1, 0x70, 0, 0, /*version=*/0).Bytes());  // undefined mode bits
  EXPECT_FALSE(robot.ServeOne());
  EXPECT_EQ(robot.Decoder(), nullptr);
  EXPECT_TRUE(ds.NothingArrives());
  ds.Send(PreviousPacket(1, 0x00, 0));  // the next packet is offered to the factory again
  EXPECT_TRUE(robot.ServeOne());
  EXPECT_EQ(ds.Reply().size(), 7u);
}

// --- Legacy generation ---

// The reply the legacy driver station expects, with its CRC computed by zlib.
struct ExpectedLegacyReply {
  Bytes bytes = Bytes(1024, 0);
  ExpectedLegacyReply() {
    bytes[1] = 0x37;
    bytes[2] = 0x37;
    std::memcpy(bytes.data() + 16, "06300800", 8);
  }
  Bytes Sealed() const {
    Bytes b = bytes;
    LegacyRecordBuilder::SealCrc(b);
    return b;
  }
};

TEST(OlderDriverStations, LegacyGenerationSessionOverUdp) {
  uint16_t usagePort = 0;
  RobotSide robot([&usagePort](const uint8_t* p, uint32_t n) -> std::unique_ptr<ProtocolDecoder> {
    // The factory's choice, with the usage datagrams sent to the simulator's port instead of 1122.
    if (ProtocolDecoder::classify(p, n) != ProtocolGeneration::kLegacy) return nullptr;
    return std::make_unique<ProtocolDecoderLegacy>(usagePort);
  });
  SimulatedDriverStation ds(robot.port());
  usagePort = ds.UsagePort();

  // The first record carries the resync marker: taken whatever its sequence number.
  LegacyRecordBuilder first(0x1234, 0x40 | 0x20 | 0x04, 'B', '2');
  first.Echo(0xCAFE).Joystick(1, {10, -10, 0, 0, 0, 0}, 0x0003);
  ds.Send(first.Bytes());
  ASSERT_TRUE(robot.ServeOne());
  ProtocolDecoder& d = *robot.Decoder();
  EXPECT_EQ(d.getCommProtocolVersion(), ProtocolDecoder::kVersionLegacy);
  ExpectedLegacyReply want;
  want.bytes[0] = 0x40;
  want.bytes[8] = 0xCA;
  want.bytes[9] = 0xFE;
  want.bytes[30] = 0x12;
  want.bytes[31] = 0x34;
  EXPECT_EQ(ds.Reply(), want.Sealed());
  EXPECT_TRUE(d.isEnabled());
  EXPECT_EQ(d.getAllianceStation(), 4);
  EXPECT_EQ(d.getJoystickButtons(1, nullptr), 3u);

  // Status and warnings set now go out one reply late.
  d.setUserCodeAlive(true);
  d.setBatteryVoltage(12.34f);
  d.setWatchdogActive(true);
  d.observeDisabled();
  d.setFreeMemory(0x01020304, 0x0A0B0C0D);
  ASSERT_EQ(d.setErrorData("E1", 2), 0);
  ds.Send(LegacyRecordBuilder(0x1235, 0x40 | 0x20 | 0x10, 'B', '2').Bytes());  // autonomous
  ASSERT_TRUE(robot.ServeOne());
  want.bytes[0] = 0x40 | 0x20 | 0x10;
  want.bytes[1] = 0x12;
  want.bytes[2] = 0x34;
  want.bytes[8] = 0x00;
  want.bytes[9] = 0x00;
  want.bytes[29] = 0x01;
  want.bytes[31] = 0x35;
  EXPECT_EQ(ds.Reply(), want.Sealed());

  ds.Send(LegacyRecordBuilder(0x1236, 0x40 | 0x20, 'B', '2').Bytes());
  ASSERT_TRUE(robot.ServeOne());
  want.bytes[0] = 0x40 | 0x20;
  want.bytes[29] = 0x00;
  want.bytes[31] = 0x36;
  want.bytes[32] = 0x01;  // reply counter: 0, 0, 1
  want.bytes[40] = 2;     // error-data length
  want.bytes[41] = 'E';
  want.bytes[42] = '1';
  const uint8_t memory[] = {0x0A, 0x0B, 0x0C, 0x0D, 0x01, 0x02, 0x03, 0x04};
  std::memcpy(want.bytes.data() + 948, memory, sizeof memory);
  Bytes third = ds.Reply();
  EXPECT_EQ(third, want.Sealed());
  EXPECT_EQ(LoadBE32(third, 1020), LegacyRecordBuilder::Crc(third));

  // A record damaged on the way is not answered.
  Bytes damaged = LegacyRecordBuilder(0x1237, 0x60, 'B', '2').Bytes();
  damaged[100] ^= 0x01;
  ds.Send(damaged);
  EXPECT_FALSE(robot.ServeOne());
  EXPECT_TRUE(ds.NothingArrives());

  // The usage report goes to the driver station's usage port, team number low byte first.
  const std::string report = "V1A2C0(x)";
  EXPECT_EQ(d.sendUsage(nettest::kLoopbackAddress, 1234, report.data(),
                        static_cast<uint32_t>(report.size())),
            0);
  Bytes usage = {0xD2, 0x04, 'B', '2'};
  usage.insert(usage.end(), report.begin(), report.end());
  usage.resize(260, 0);
  EXPECT_EQ(ds.Usage(), usage);
}

// A legacy driver station opens with the resync marker; only then does its control byte carry the
// bit pattern (bit 6 and bit 2 set, bit 7 clear) by which the factory knows the generation.
TEST(OlderDriverStations, FactoryPicksTheLegacyDecoderFromTheOpeningRecord) {
  RobotSide robot;
  SimulatedDriverStation ds(robot.port());
  ds.Send(LegacyRecordBuilder(1, 0x40).Bytes());
  EXPECT_FALSE(robot.ServeOne());
  EXPECT_EQ(robot.Decoder(), nullptr);
  ds.Send(LegacyRecordBuilder(500, 0x44).Bytes());
  ASSERT_TRUE(robot.ServeOne());
  ASSERT_NE(robot.Decoder(), nullptr);
  EXPECT_EQ(robot.Decoder()->getCommProtocolVersion(), ProtocolDecoder::kVersionLegacy);
  EXPECT_EQ(ds.Reply().size(), 1024u);
}

}  // namespace
