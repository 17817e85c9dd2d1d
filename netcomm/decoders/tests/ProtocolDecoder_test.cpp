/*
 * Tests how a packet's bytes and length select a protocol generation, first as the plain answer of
 * classify, then as the decoder that create returns. Tables run one packet per row through each
 * call. Legacy packets come from a record builder because they must be complete sealed records,
 * while the others are written out byte by byte or zero-filled. A created decoder stays disabled
 * until the caller hands the packet to decodePacket.
 */
#include "netcomm/decoders/ProtocolDecoder.h"

#include <gtest/gtest.h>

#include <vector>

#include "netcomm/decoders/tests/LegacyRecordBuilder.h"

namespace {

// A sealed legacy record whose bytes 2 to 4 are the given ones.
std::vector<uint8_t> Legacy(uint8_t b2, uint8_t b3, uint8_t b4) {
  return LegacyRecordBuilder(1, b2).Byte(3, b3).Byte(4, b4).Bytes();
}

TEST(ProtocolDecoderFactory, ChoosesTheGenerationWhoseDecoderWouldTakeThePacket) {
  struct Case {
    std::vector<uint8_t> packet;
    ProtocolGeneration want;
  };
  using G = ProtocolGeneration;
  // One bit flipped at byte 500, or the last byte missing, must be enough to turn a record down,
  // so the start alone never decides for legacy.
  std::vector<uint8_t> badCrc = Legacy(0x44, 0, 0);
  badCrc[500] ^= 1;
  std::vector<uint8_t> shortRecord = Legacy(0x44, 0, 0);
  shortRecord.pop_back();
  std::vector<uint8_t> longCurrent(1025, 0);
  longCurrent[2] = 1;
  // Neighbouring values mark the limits. With byte 2 at 1, byte 4 passes at 31 and fails at 32;
  // with byte 2 at 0, it passes at 15 and fails at 16. Sealed records with 0x44 or 0x7F in byte 2
  // are legacy, but 0xC4 (0x44 plus the top bit) and 0x40 (0x44 without bit 0x04) are not.
  const Case cases[] = {
      {{0, 1, 1, 0, 0, 0}, G::kCurrent},
      {{0, 1, 1, 0, 0}, G::kNone},  // 5 bytes: no decoder takes them
      {{0, 1, 1}, G::kNone},
      {{0, 1, 0, 0, 0}, G::kNone},
      {longCurrent, G::kNone},
      {Legacy(0x44, 0xFF, 0xFF), G::kLegacy},  // the legacy test comes first
      {Legacy(0x7F, 0x70, 0xE0), G::kLegacy},
      {{0, 1, 0x44, 0xFF, 0xFF}, G::kNone},  // the legacy pattern without a record
      {{0, 1, 0x44, 0, 0, 0}, G::kNone},
      {badCrc, G::kNone},
      {shortRecord, G::kNone},
      {Legacy(0xC4, 0, 0), G::kNone},
      {Legacy(0x40, 0, 0), G::kNone},
      {{0, 1, 1, 0x0F, 31, 0}, G::kCurrent},
      {{0, 1, 1, 0x0F, 32, 0}, G::kNone},
      {{0, 1, 1, 0x8F, 0, 0}, G::kCurrent},  // e-stop bit is a defined mode bit
      {{0, 1, 0, 0x0F, 15, 0}, G::kPrevious},
      {{0, 1, 0, 0x00, 16, 0}, G::kNone},
      {{0, 1, 0, 0x10, 0, 0}, G::kNone},
      {{0, 1, 0, 0x20, 0, 0}, G::kNone},
      {{0, 1, 0, 0x40, 0, 0}, G::kNone},
      {{0, 1, 1, 0x10, 0, 0}, G::kNone},
      {{0, 1, 1, 0x20, 0, 0}, G::kNone},
      {{0, 1, 1, 0x40, 0, 0}, G::kNone},
      {{0, 1, 2, 0, 0, 0}, G::kNone},
      {{0, 1, 9, 0, 0, 0}, G::kNone},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProtocolDecoder::classify(c.packet.data(), static_cast<uint32_t>(c.packet.size())),
              c.want)
        << "byte 2 " << (c.packet.size() > 2 ? int(c.packet[2]) : -1) << ", length "
        << c.packet.size();
  }
  // Six bytes is a length that other rows accept, so the null pointer itself has to give kNone.
  EXPECT_EQ(ProtocolDecoder::classify(nullptr, 6), G::kNone);
}

// Decoders in unit tests never listen on the product's ports; these open no TCP streams at all.
const ProtocolDecoder::TcpPorts kNoStreams{0, 0, false};

TEST(ProtocolDecoderFactory, CreatesTheCurrentDecoderWithoutDecodingThePacket) {
  const uint8_t packet[] = {0x00, 0x03, 0x01, 0x04, 0x00, 0x02};
  std::unique_ptr<ProtocolDecoder> d = ProtocolDecoder::create(packet, sizeof packet, kNoStreams);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->getCommProtocolVersion(), ProtocolDecoder::kVersionCurrent);
  EXPECT_FALSE(d->isEnabled());  // the caller passes the packet to decodePacket itself
  EXPECT_TRUE(d->decodePacket(packet, sizeof packet));
  EXPECT_TRUE(d->isEnabled());
}

TEST(ProtocolDecoderFactory, CreatesTheDecoderOfEachGeneration) {
  constexpr int32_t kNone = -1;
  struct Case {
    std::vector<uint8_t> packet;
    int32_t version;
  };
  const Case cases[] = {
      {{0x00, 0x01, 0x01, 0x0F, 31, 0x00}, ProtocolDecoder::kVersionCurrent},
      {{0x00, 0x01, 0x00, 0x8F, 15, 0x00}, ProtocolDecoder::kVersionPrevious},
      {Legacy(0x44, 0xFF, 0xFF), ProtocolDecoder::kVersionLegacy},
      {Legacy(0x7F, 0x00, 0x00), ProtocolDecoder::kVersionLegacy},
      {Legacy(0x64, 0x70, 0xE0), ProtocolDecoder::kVersionLegacy},
      {{0x00, 0x01, 0x44, 0xFF, 0xFF}, kNone},
      {Legacy(0xC4, 0x00, 0x00), kNone},
      {{0x00, 0x01, 0x00, 0x00, 16, 0}, kNone},
      {{0x00, 0x01, 0x00, 0x10, 0, 0}, kNone},
      {{0x00, 0x01, 0x09, 0x00, 0x00, 0x00}, kNone},  // unknown version byte
      {{0x00, 0x01, 0x01, 0x00}, kNone},              // too short
  };
  for (const Case& c : cases) {
    std::unique_ptr<ProtocolDecoder> d = ProtocolDecoder::create(
        c.packet.data(), static_cast<uint32_t>(c.packet.size()), kNoStreams);
    // A refused packet yields a null pointer, so the loop moves on before the calls below
    // dereference the decoder.
    if (c.version == kNone) {
      EXPECT_EQ(d, nullptr) << "byte 2 " << int(c.packet[2]);
      continue;
    }
    ASSERT_NE(d, nullptr) << "byte 2 " << int(c.packet[2]);
    EXPECT_EQ(d->getCommProtocolVersion(), c.version);
    EXPECT_EQ(d->getSequenceNumber(), 0);  // chosen, not decoded
  }
}

}  // namespace
