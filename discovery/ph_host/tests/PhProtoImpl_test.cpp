/*
 * Checks both generations of protocol objects against exact packet bytes, in host order and in
 * wire order. An object is attached to a buffer, initialised and filled through setters; toWire
 * then converts the buffer in place and lets go of it, and a fresh object reads it with fromWire.
 * Other tests cover where the generations differ: commands, product ids, flags, name rules,
 * password words and marker requests. The packet buffer belongs to the test and must outlive each
 * use of the object bound to it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "discovery/ph_host/ProtoImplV1.h"
#include "discovery/ph_host/ProtoImplV2.h"
#include "discovery/ph_host/ProtocolConstants.h"

namespace ph_host {
namespace {

using Bytes = std::vector<uint8_t>;

const MacBytes kMac{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};

// Expected packet contents: zeros but for the runs put in.
struct Expected {
  Bytes bytes;
  explicit Expected(size_t size) : bytes(size, 0) {}
  // Overwrites bytes without changing the size, so offset plus run length must stay within the
  // packet. Returns the object itself so that calls can be chained.
  Expected& put(size_t offset, const Bytes& run) {
    std::copy(run.begin(), run.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    return *this;
  }
  // Adds no terminator; the bytes after the text are zero already unless another run covers them.
  Expected& text(size_t offset, const std::string& text) {
    return put(offset, Bytes(text.begin(), text.end()));
  }
};

// A protocol object bound to an initialised packet of its generation's size.
template <class Proto>
struct Bound {
  Proto p;
  // A temporary object supplies the size, and the parentheses make it a count of zero bytes.
  Bytes packet = Bytes(Proto().packetSize());
  Bound() {
    p.attach(packet.data());
    p.initialize();
  }
};

// The same request fields for both generations.
void FillCommonFields(PacketImpl& p) {
  p.initialize();
  p.setCommand(3);
  p.setFlagBit1(true);
  // Just the low byte of each number is stored: 0x103 becomes 3 and 0x207 becomes 7.
  p.setVersion(0x103, 0x207);  // low bytes: 3.7
  p.setSerialNumber(0x11223344);
  p.setMacAddress(kMac);
  p.setName("robot");
  p.setIpAddress("10.1.2.3");
  p.setAddressWord1("10.1.2.4");
  p.setAddressWord2("255.255.255.0");
  p.setAddressWord3("10.1.2.1");
  p.setAddressWord4("1.2.3.4");
  p.setAddressWord5("5.6.7.8");
}

TEST(PhProtoImplV1, BuildsItsLayoutInHostAndWireOrder) {
  // Filled with 0xEE so that the zeros expected below prove that initialize() clears the whole
  // packet.
  Bytes packet(v1::kPacketSize, 0xEE);
  ProtoImplV1 p;
  p.attach(packet.data());
  FillCommonFields(p);
  p.setProductId(2);

  Expected host(78);
  // Byte 3 is 0x02 for flag bit 1. The version is stored with the minor number first, 7 and then
  // 3.
  host.text(0, "CF").put(2, {3, 0x02}).put(4, {0x02, 0x00}).put(6, {0x07, 0x03});
  host.put(8, {0x44, 0x33, 0x22, 0x11}).put(12, Bytes(kMac.begin(), kMac.end())).text(20, "robot");
  host.put(52, {3, 2, 1, 10, 4, 2, 1, 10, 0, 255, 255, 255, 1, 2, 1, 10, 4, 3, 2, 1, 8, 7, 6, 5});
  host.text(76, "VQ");
  EXPECT_EQ(packet, host.bytes);

  uint32_t length = 0;
  // Returns the attached buffer itself; no second packet is made.
  EXPECT_EQ(p.toWire(length), packet.data());
  EXPECT_EQ(length, 78u);
  Expected wire = host;
  // Address words turn big-endian; device type, version and serial number stay little-endian.
  wire.put(52, {10, 1, 2, 3, 10, 1, 2, 4, 255, 255, 255, 0, 10, 1, 2, 1, 1, 2, 3, 4, 5, 6, 7, 8});
  EXPECT_EQ(packet, wire.bytes);
  EXPECT_EQ(p.toWire(length), nullptr) << "toWire unbinds the buffer";
  EXPECT_EQ(length, 0u);
}

TEST(PhProtoImplV2, BuildsItsLayoutInHostAndWireOrder) {
  Bytes packet(v2::kPacketSize, 0xEE);
  ProtoImplV2 p;
  p.attach(packet.data());
  FillCommonFields(p);
  p.setCommand(0x1F3);  // low byte
  // Version 2 stores the product id itself, where version 1 has a device type.
  p.setProductId(0x700F);
  p.setFlagBit9(true);
  p.setAutomaticAddress(false);  // flag bit 4: static addresses
  p.setModelName("TX-4402");
  p.setSecondText("second");
  // Index 15 is the last word of the area: 92 + 15 * 4 = 152. It is stored with the high byte
  // first at once, so toWire leaves it alone.
  p.setAreaWord(15, 0xA1B2C3D4);  // inside the name area, after "robot"

  Expected host(184);
  // The flags at offset 3 are 0x0212: bit 1 (0x002), bit 4 (0x010) and bit 9 (0x200). Byte 5 holds
  // the protocol version.
  host.text(0, "ED").put(2, {0xF3, 0x12, 0x02, 2}).put(6, {0x0F, 0x70, 0x07, 0x03});
  host.put(10, {0x44, 0x33, 0x22, 0x11}).put(14, Bytes(kMac.begin(), kMac.end()));
  host.text(28, "TX-4402").text(60, "second").text(92, "robot").put(152, {0xA1, 0xB2, 0xC3, 0xD4});
  // The area tag 512, or 0x0200, in little-endian order.
  host.put(156, {0x00, 0x02});
  host.put(158, {3, 2, 1, 10, 4, 2, 1, 10, 0, 255, 255, 255, 1, 2, 1, 10, 4, 3, 2, 1, 8, 7, 6, 5});
  host.text(182, "VQ");
  EXPECT_EQ(packet, host.bytes);

  uint32_t length = 0;
  EXPECT_EQ(p.toWire(length), packet.data());
  EXPECT_EQ(length, 184u);
  Expected wire = host;
  // Unlike version 1, this layout also turns the flags, product id, version and serial number
  // big-endian.
  wire.put(3, {0x02, 0x12}).put(6, {0x70, 0x0F, 0x03, 0x07}).put(10, {0x11, 0x22, 0x33, 0x44});
  wire.put(156, {0x02, 0x00});
  wire.put(158, {10, 1, 2, 3, 10, 1, 2, 4, 255, 255, 255, 0, 10, 1, 2, 1, 1, 2, 3, 4, 5, 6, 7, 8});
  EXPECT_EQ(packet, wire.bytes);
}

// Requests built by one object, sent to the wire and read by a fresh object of the same generation.
template <class Proto>
void ExpectCommonFieldsRoundTrip() {
  Proto builder;
  Bytes packet(builder.packetSize());
  builder.attach(packet.data());
  FillCommonFields(builder);
  uint32_t length = 0;
  builder.toWire(length);

  Proto reader;
  reader.fromWire(packet.data());
  // Stops here on a bad packet, since the checks below would only repeat the same failure.
  ASSERT_TRUE(reader.isValid());
  int32_t code = 0;
  reader.command(code);
  EXPECT_EQ(code, 3);
  uint8_t major = 0, minor = 0;
  reader.version(major, minor);
  EXPECT_EQ(major, 3);
  EXPECT_EQ(minor, 7);
  uint32_t serial = 0;
  reader.serialNumber(serial);
  EXPECT_EQ(serial, 0x11223344u);
  MacBytes mac{};
  reader.macAddress(mac);
  EXPECT_EQ(mac, kMac);
  std::string text;
  reader.name(text);
  EXPECT_EQ(text, "robot");
  // Pointers to members of the base class let one loop call each getter on either generation.
  const struct {
    void (PacketImpl::*get)(std::string&) const;
    const char* expected;
  } words[] = {{&PacketImpl::ipAddressText, "10.1.2.3"},     {&PacketImpl::addressWord1Text, "10.1.2.4"},
               {&PacketImpl::addressWord2Text, "255.255.255.0"}, {&PacketImpl::addressWord3Text, "10.1.2.1"},
               {&PacketImpl::addressWord4Text, "1.2.3.4"},   {&PacketImpl::addressWord5Text, "5.6.7.8"}};
  for (const auto& w : words) {
    (reader.*w.get)(text);
    EXPECT_EQ(text, w.expected);
  }
  EXPECT_TRUE(reader.flagBit1());
  EXPECT_FALSE(reader.flagBit0());
}

TEST(PhProtoImpl, RequestFieldsSurviveTheWireInBothGenerations) {
  ExpectCommonFieldsRoundTrip<ProtoImplV1>();
  ExpectCommonFieldsRoundTrip<ProtoImplV2>();
}

TEST(PhProtoImplV2, VersionTwoFieldsSurviveTheWire) {
  Bound<ProtoImplV2> bound;
  // The names refer to the members inside bound, so builder stays attached to this same packet.
  auto& [builder, packet] = bound;
  builder.setCommand(242);
  builder.setProductId(0xE000);
  // Bits 0, 3 and 9; bit 8 stays clear, which is why flagNegated() is true below.
  builder.setFlags(0x0209);
  builder.setStatusWord(0xDEADBEEF);
  builder.setParamWord(7);
  // Fills its field of 32 bytes completely. With no terminator, the reader has to stop at the
  // width or it would run on into the second text.
  builder.setModelName(std::string(32, 'm'));
  builder.setSecondText("2nd");
  builder.setName(std::string(64, 'n'));
  uint32_t length = 0;
  builder.toWire(length);

  ProtoImplV2 reader;
  reader.fromWire(packet.data());
  ASSERT_TRUE(reader.isValid());
  EXPECT_EQ(reader.protocolVersion(), 2);
  uint16_t product = 0, tag = 0;
  reader.productId(product);
  reader.areaTag(tag);
  EXPECT_EQ(product, 0xE000);
  // The test sets no tag itself, yet name() below depends on this value.
  EXPECT_EQ(tag, 512);
  uint32_t flags = 0, status = 0, param = 0;
  reader.flags(flags);
  reader.statusWord(status);
  reader.paramWord(param);
  EXPECT_EQ(flags, 0x0209u);
  EXPECT_TRUE(reader.flagBit0());
  EXPECT_TRUE(reader.flagBit3());
  EXPECT_TRUE(reader.flagBit9());
  EXPECT_TRUE(reader.flagNegated()) << "bit 8 clear";
  EXPECT_EQ(status, 0xDEADBEEFu);
  EXPECT_EQ(param, 7u);
  std::string text;
  reader.modelName(text);
  EXPECT_EQ(text, std::string(32, 'm'));
  reader.secondText(text);
  EXPECT_EQ(text, "2nd");
  reader.name(text);
  EXPECT_EQ(text, std::string(64, 'n'));
}

TEST(PhProtoImplV1, AcknowledgeTravelsAsTwoAndDeviceTypeTwoIsTheOnly700F) {
  Bound<ProtoImplV1> bound_p;
  auto& [p, packet] = bound_p;
  int32_t code = 0;
  // Version 1 sends command 8 as 2 and reads 2 back as 8, so a command 2 cannot be told from 8
  // afterwards. 0x105 keeps just its low byte, 5.
  for (auto [set, byte, readBack] : {std::tuple{8, 2, 8}, {2, 2, 8}, {1, 1, 1}, {0x105, 5, 5}}) {
    p.setCommand(set);
    EXPECT_EQ(packet[2], byte) << set;
    p.command(code);
    EXPECT_EQ(code, readBack) << set;
  }
  uint16_t product = 0;
  // The getter translates, the setter does not: device type 2 reads as 0x700F and the other values
  // tried here read as 0xE000.
  for (auto [deviceType, readBack] : {std::pair<uint16_t, uint16_t>{2, 0x700F}, {0, 0xE000}, {1, 0xE000},
                                      {3, 0xE000}, {0x700F, 0xE000}}) {
    p.setProductId(deviceType);
    EXPECT_EQ(packet[4] | packet[5] << 8, deviceType) << "stored unchanged";
    p.productId(product);
    EXPECT_EQ(product, readBack) << deviceType;
  }

  Bound<ProtoImplV2> v2;
  // Version 2 has no such translation; 8 is stored as 8.
  v2.p.setCommand(8);
  EXPECT_EQ(v2.packet[2], 8);
}

TEST(PhProtoImpl, FullNamesHaveNoTerminatorAndVersionTwoNamesNeedTheAreaTag) {
  Bound<ProtoImplV1> bound_p1;
  auto& [p1, packet1] = bound_p1;
  std::string text;
  // Cut to the 32 bytes from offset 20 to 51; the next byte already belongs to the first address
  // word.
  p1.setName(std::string(40, 'a'));
  p1.name(text);
  EXPECT_EQ(text, std::string(32, 'a'));
  EXPECT_EQ(Bytes(packet1.begin() + 20, packet1.begin() + 52), Bytes(32, 'a'));
  EXPECT_EQ(packet1[52], 0) << "word 0 untouched";

  Bound<ProtoImplV2> bound_p2;
  auto& [p2, packet2] = bound_p2;
  p2.setName(std::string(64, 'b'));
  p2.name(text);
  EXPECT_EQ(text, std::string(64, 'b'));
  EXPECT_EQ(Bytes(packet2.begin() + 92, packet2.begin() + 156), Bytes(64, 'b'));
  // name() gives a text only under tag 512, so values on both sides of it are tried.
  for (uint16_t tag : {0, 511, 513, 2}) {
    p2.setAreaTag(tag);
    p2.name(text);
    EXPECT_EQ(text, "") << tag;
  }
}

TEST(PhProtoImplV2, LongTextEndsAtByte155AndShortTextFillsSixtyFour) {
  Bound<ProtoImplV2> bound_p;
  auto& [p, packet] = bound_p;
  AreaBytes full;
  full.fill('x');
  p.fillArea(full);
  std::string text;
  p.longText(text);
  EXPECT_EQ(text, std::string(127, 'x'));
  // fillArea stores all 128 bytes, as the 64 x's read by replyText further down show, so this zero
  // is put into the packet by reading the long text.
  EXPECT_EQ(packet[155], 0);

  p.setLongText(std::string(200, 'y'));
  p.longText(text);
  EXPECT_EQ(text, std::string(127, 'y'));
  p.setLongText("short");
  p.longText(text);
  EXPECT_EQ(text, "short");
  // "short" takes bytes 28 to 32, and the other 123 bytes of the area are cleared, so nothing of
  // the longer text remains.
  EXPECT_EQ(Bytes(packet.begin() + 33, packet.begin() + 156), Bytes(123, 0));

  // Fills the area again so that a write beyond the short text would show at byte 92.
  p.fillArea(full);
  p.setShortText(std::string(70, 'z'));
  EXPECT_EQ(Bytes(packet.begin() + 28, packet.begin() + 92), Bytes(64, 'z'));
  EXPECT_EQ(packet[92], 'x') << "no terminator after a full short text";
  p.setShortText("q");
  // The short text clears its own 64 bytes and no more, so the reply area from byte 92 on still
  // holds the x's.
  EXPECT_EQ(Bytes(packet.begin() + 29, packet.begin() + 92), Bytes(63, 0));
  p.replyText(text);
  EXPECT_EQ(text, std::string(64, 'x'));

  ReplyAreaBytes reply{};
  p.copyReplyArea(reply);
  EXPECT_EQ(Bytes(reply.begin(), reply.end()), Bytes(packet.begin() + 92, packet.begin() + 156));
  AreaBytes area{};
  p.copyArea(area);
  EXPECT_EQ(Bytes(area.begin(), area.end()), Bytes(packet.begin() + 28, packet.begin() + 156));
  // A null pointer is accepted and does nothing. The comparison below uses the copy taken before,
  // so it would also show a change to the packet.
  p.copyAreaIfGiven(nullptr);
  p.fillAreaIfGiven(nullptr);
  EXPECT_EQ(Bytes(area.begin(), area.end()), Bytes(packet.begin() + 28, packet.begin() + 156));
}

TEST(PhProtoImpl, PasswordWordsStayLittleEndianOnlyInVersionOneLockAndUnlock) {
  const struct {
    bool v1;
    int32_t command;
    Bytes wire;
  } cases[] = {
      {true, 5, {0x44, 0x33, 0x22, 0x11, 0xDD, 0xCC, 0xBB, 0xAA}},
      {true, 6, {0x44, 0x33, 0x22, 0x11, 0xDD, 0xCC, 0xBB, 0xAA}},
      {true, 10, {0x11, 0x22, 0x33, 0x44, 0xAA, 0xBB, 0xCC, 0xDD}},
      {false, 5, {0x11, 0x22, 0x33, 0x44, 0xAA, 0xBB, 0xCC, 0xDD}},
      {false, 10, {0x11, 0x22, 0x33, 0x44, 0xAA, 0xBB, 0xCC, 0xDD}},
  };
  for (const auto& c : cases) {
    std::unique_ptr<PacketImpl> p;
    if (c.v1) {
      p = std::make_unique<ProtoImplV1>();
    } else {
      p = std::make_unique<ProtoImplV2>();
    }
    Bytes packet(p->packetSize());
    // Here the IP address and address words 1 to 3 normally lie, so setting those and setting the
    // password words overwrite each other.
    const size_t words = c.v1 ? 52 : 158;
    p->attach(packet.data());
    p->initialize();
    p->setCommand(c.command);
    p->setPasswordWords(0x11223344, 0xAABBCCDD);
    uint32_t length = 0;
    p->toWire(length);
    Bytes expected = c.wire;
    // The pair is stored twice in a row, 16 bytes in all.
    expected.insert(expected.end(), c.wire.begin(), c.wire.end());  // first, second, first, second
    EXPECT_EQ(Bytes(packet.begin() + words, packet.begin() + words + 16), expected)
        << "v" << (c.v1 ? 1 : 2) << " command " << c.command;
    // Gives an object of the same generation without the test naming its type. The command in the
    // packet tells it whether the words need swapping back.
    auto reader = p->newInstance();
    reader->fromWire(packet.data());
    uint32_t first = 0, second = 0;
    reader->passwordWords(first, second);
    EXPECT_EQ(first, 0x11223344u);
    EXPECT_EQ(second, 0xAABBCCDDu);
  }
}

TEST(PhProtoImpl, FlagsDifferByGeneration) {
  Bound<ProtoImplV1> bound_p1;
  auto& [p1, packet1] = bound_p1;
  const Bytes before = packet1;
  p1.setFlagBit9(true);
  // Version 1 has no flag bit 9: the setter leaves the packet alone and the getter gives false.
  EXPECT_EQ(packet1, before);
  EXPECT_FALSE(p1.flagBit9());
  EXPECT_TRUE(p1.flagNegated());
  // Written straight into the flag byte. In version 1 one bit drives both results, so flagBit0()
  // and flagNegated() are opposites.
  packet1[3] = 0x01;
  EXPECT_TRUE(p1.flagBit0());
  EXPECT_FALSE(p1.flagNegated());

  Bound<ProtoImplV2> bound_p2;
  auto& [p2, packet2] = bound_p2;
  // In version 2 flagNegated() follows bit 8 and ignores bit 0, so 0x0001 still gives true while
  // 0x0100 gives false.
  for (auto [flags, negated] : {std::pair<uint16_t, bool>{0x0000, true}, {0x0001, true}, {0x0100, false},
                                {0x0101, false}}) {
    p2.setFlags(flags);
    EXPECT_EQ(p2.flagNegated(), negated) << flags;
    EXPECT_EQ(p2.flagBit0(), (flags & 1) != 0);
  }
  p2.setFlags(0);
  p2.setAutomaticAddress(true);
  uint32_t flags = 0;
  p2.flags(flags);
  EXPECT_EQ(flags, 0u);
  // Bit 4 has the inverse sense: turning automatic addressing off sets it, 0x10.
  p2.setAutomaticAddress(false);
  p2.flags(flags);
  EXPECT_EQ(flags, 0x10u);
}

TEST(PhProtoImplV2, AreaWordsRefuseIndexesOutsideTheArray) {
  Bound<ProtoImplV2> bound_p;
  auto& [p, packet] = bound_p;
  EXPECT_TRUE(p.setAreaWord(0, 0x01020304));
  EXPECT_EQ(Bytes(packet.begin() + 92, packet.begin() + 96), (Bytes{1, 2, 3, 4}));
  const Bytes before = packet;
  // The area has 64 bytes, or 16 words, so 0 to 15 are valid and 16 is the first index past the
  // end.
  for (int32_t index : {-1, 16, 1000}) {
    EXPECT_FALSE(p.setAreaWord(index, 0xFFFFFFFF)) << index;
    uint32_t value = 42;
    EXPECT_FALSE(p.areaWord(index, value));
    // A refused read leaves the caller's variable as it was, so the return value has to be
    // checked.
    EXPECT_EQ(value, 42u);
  }
  EXPECT_EQ(packet, before);
  uint32_t value = 0;
  EXPECT_TRUE(p.areaWord(0, value));
  EXPECT_EQ(value, 0x01020304u);
}

TEST(PhProtoImpl, MarkersOfSetMacAndSetSerialRequests) {
  Bound<ProtoImplV1> bound_p1;
  auto& [p1, packet1] = bound_p1;
  p1.setCommand(30);
  p1.setMacMarker(kMac);
  std::string text;
  p1.name(text);
  EXPECT_EQ(text, constants::kMacMarker);
  // The marker text must leave byte 24 of the name field as zero.
  EXPECT_EQ(packet1[20 + 24], 0);
  uint32_t length = 0;
  p1.toWire(length);
  // The last three MAC bytes in reverse order and then a zero take the place of the IP address.
  // Command 30 has its address words swapped, so these are the bytes after the swap.
  EXPECT_EQ(Bytes(packet1.begin() + 52, packet1.begin() + 56), (Bytes{0x5E, 0x4D, 0x3C, 0}));

  // toWire has unbound the buffer, so it must be attached again, and initialize() clears the
  // marker of the first request.
  p1.attach(packet1.data());
  p1.initialize();
  p1.setSerialMarker(0x1A2B);
  p1.name(text);
  EXPECT_EQ(text, constants::kSerialMarkerV1);
  uint32_t serial = 0;
  p1.serialNumber(serial);
  EXPECT_EQ(serial, 0x1A2Bu);

  Bound<ProtoImplV2> bound_p2;
  auto& [p2, packet2] = bound_p2;
  // Fills the field first, to show that setMacMarker clears the 26 bytes after the six MAC bytes.
  p2.setSecondText(std::string(32, 's'));
  p2.setMacMarker(kMac);
  Expected mac(32);
  mac.put(0, Bytes(kMac.begin(), kMac.end()));
  EXPECT_EQ(Bytes(packet2.begin() + 60, packet2.begin() + 92), mac.bytes);
  p2.replyText(text);
  EXPECT_EQ(text, constants::kMacMarker);
  EXPECT_EQ(packet2[92 + 24], 0);
  // Replaces the marker text in the reply area; the number itself goes into the serial number
  // field.
  p2.setSerialMarker(0x1A2B);
  p2.replyText(text);
  EXPECT_EQ(text, constants::kSerialMarkerV2);
  p2.serialNumber(serial);
  EXPECT_EQ(serial, 0x1A2Bu);
}

TEST(PhProtoImpl, ValidityCastsAndNewInstances) {
  Bound<ProtoImplV1> bound_p1;
  Bound<ProtoImplV2> bound_p2;
  auto& [p1, packet1] = bound_p1;
  auto& [p2, packet2] = bound_p2;
  EXPECT_TRUE(p1.isValid());
  EXPECT_TRUE(p2.isValid());
  EXPECT_EQ(p1.protocolVersion(), 1);

  Bytes v1InLongBuffer = packet1;
  // Made as long as a version 2 packet so that checks on its last bytes, 182 and 183, stay inside
  // the buffer.
  v1InLongBuffer.resize(184);
  p2.attach(v1InLongBuffer.data());
  EXPECT_FALSE(p2.isValid()) << "a version-1 packet";
  p1.attach(packet2.data());
  EXPECT_FALSE(p1.isValid()) << "a version-2 packet";
  // Breaks one byte at a time: the two opening letters, the protocol version and the two closing
  // letters each have to be checked by isValid().
  for (auto [offset, value] : {std::pair<size_t, uint8_t>{0, 'X'}, {1, 'X'}, {5, 3}, {182, 'X'}, {183, 'X'}}) {
    Bytes broken = packet2;
    broken[offset] = value;
    p2.attach(broken.data());
    EXPECT_FALSE(p2.isValid()) << offset;
  }

  // p2 was last attached to a buffer that ended with the loop, so from here on the objects serve
  // just for their types.
  const PacketImpl& base1 = p1;
  const PacketImpl& base2 = p2;
  // A cast from the base class tells the generations apart: PacketImpl2 and PacketImpl2FBRT are
  // found on version 2 objects and not on version 1.
  EXPECT_EQ(dynamic_cast<const PacketImpl2*>(&base1), nullptr);
  EXPECT_EQ(dynamic_cast<const PacketImpl2FBRT*>(&base1), nullptr);
  EXPECT_NE(dynamic_cast<const PacketImpl2*>(&base2), nullptr);
  EXPECT_NE(dynamic_cast<const PacketImpl2FBRT*>(&base2), nullptr);

  auto fresh1 = base1.newInstance();
  auto fresh2 = base2.newInstance();
  EXPECT_NE(dynamic_cast<ProtoImplV1*>(fresh1.get()), nullptr);
  EXPECT_NE(dynamic_cast<ProtoImplV2*>(fresh2.get()), nullptr);
  // Starts at 99 to show that toWire sets the length to zero even when there is nothing to send.
  uint32_t length = 99;
  EXPECT_EQ(fresh2->toWire(length), nullptr) << "a new object has no buffer";
  EXPECT_EQ(length, 0u);
}

}  // namespace
}  // namespace ph_host
