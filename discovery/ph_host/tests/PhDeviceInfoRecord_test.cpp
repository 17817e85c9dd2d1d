/*
 * Checks how a received reply turns into the fields of a DeviceInfoRecord. The Reply fixture fills
 * a packet through one protocol object, converts it to wire order, and reads it back through a
 * second object on the same buffer, which goes to the record's constructor. The tests compare the
 * resulting texts, numbers and flags for both protocol versions, then check which fields a later
 * updateFromSpQuery replaces. All setters on p have to run before received() is called.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <string>
#include <vector>

#include "discovery/ph_host/DeviceInfoRecord.h"
#include "discovery/ph_host/ProtoImplV1.h"
#include "discovery/ph_host/ProtoImplV2.h"

namespace ph_host {
namespace {

using Bytes = std::vector<uint8_t>;

const MacBytes kMac{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};

sockaddr_in Sender(const char* address) {
  sockaddr_in sender{};
  sender.sin_family = AF_INET;
  sender.sin_port = htons(5050);
  inet_pton(AF_INET, address, &sender.sin_addr);
  return sender;
}

// A ping reply as it leaves the wire: built by the device's side, converted, converted back.
template <class Proto>
struct Reply {
  Proto p;
  Proto reader;
  // Sized through a temporary object. The parentheses ask for that many zero bytes; braces would
  // mean a list holding one value.
  Bytes packet = Bytes(Proto().packetSize());
  Reply() {
    // initialize() writes into the bound buffer, so attach() has to come first.
    p.attach(packet.data());
    p.initialize();
    p.setCommand(8);
    p.setMacAddress(kMac);
    p.setSerialNumber(0x1A2B);
    p.setVersion(4, 2);
    p.setIpAddress("10.0.0.2");
    p.setAddressWord1("255.0.0.0");
    p.setAddressWord2("10.0.0.1");
    p.setAddressWord3("10.0.0.3");
    p.setAddressWord4("1.2.3.4");
    p.setAddressWord5("0.0.0.9");
    p.setName("unit-7");
  }
  // The packet after a trip over the wire, read by a fresh object.
  Proto& received() {
    uint32_t length = 0;
    // Converts the packet in place and unbinds p from it, so p has no buffer to write to
    // afterwards.
    p.toWire(length);
    reader.fromWire(packet.data());
    return reader;
  }
};

TEST(PhDeviceInfoRecord, VersionOneReplyBecomesTexts) {
  Reply<ProtoImplV1> reply;
  // With this flag set the status reads "Running"; the replies of the next test leave it clear and
  // read "Unconfigured".
  reply.p.setFlagBit1(true);
  const sockaddr_in sender = Sender("192.168.7.20");
  DeviceInfoRecord r(reply.received(), nullptr, &sender);
  EXPECT_EQ(r.protocolVersion, 1);
  EXPECT_EQ(r.macAddress, "00:1a:2b:3c:4d:5e");
  EXPECT_EQ(r.serialNumber, "00001A2B");
  EXPECT_EQ(r.ipAddress, "10.0.0.2");
  EXPECT_EQ(r.replyAddress, "192.168.7.20") << "the sender, not address word 0";
  EXPECT_EQ(r.addressWord1, "255.0.0.0");
  EXPECT_EQ(r.addressWord2, "10.0.0.1");
  EXPECT_EQ(r.addressWord3, "10.0.0.3");
  EXPECT_EQ(r.addressWord4, 0x01020304u);
  EXPECT_EQ(r.addressWord5, 9u);
  EXPECT_EQ(r.status, "Running");
  EXPECT_EQ(r.name, "unit-7");
  EXPECT_EQ(r.versionMajor, 4);
  EXPECT_EQ(r.versionMinor, 2);
  EXPECT_EQ(r.secondText, "");
  EXPECT_FALSE(r.flagBit0);
  EXPECT_FALSE(r.flagBit3);
  // In version 1 this is the inverse of flag bit 0, which is clear here.
  EXPECT_TRUE(r.flagNegated);
  EXPECT_TRUE(r.spBit0);
  EXPECT_FALSE(r.spBit1);
  EXPECT_EQ(r.spAreaTag, 0);
  EXPECT_EQ(r.spParamWord, 0u);
}

TEST(PhDeviceInfoRecord, VersionOneModelComesFromTheDeviceType) {
  const struct {
    uint16_t deviceType;
    uint16_t productId;
    // Device type 2 alone gives 0x700F. Even a stored 0x700F reads back as 0xE000, because the
    // version 1 field holds a device type and not a product id.
    const char* model;
  } cases[] = {{2, 0x700F, "TX-4401"}, {0, 0xE000, "TX-4400"}, {1, 0xE000, "TX-4400"},
               {3, 0xE000, "TX-4400"}, {0x700F, 0xE000, "TX-4400"}};
  for (const auto& c : cases) {
    Reply<ProtoImplV1> reply;
    reply.p.setProductId(c.deviceType);
    DeviceInfoRecord r(reply.received(), nullptr, nullptr);
    EXPECT_EQ(r.productId, c.productId) << c.deviceType;
    EXPECT_EQ(r.model, c.model) << c.deviceType;
    EXPECT_EQ(r.replyAddress, "");
    EXPECT_EQ(r.status, "Unconfigured");
  }
}

TEST(PhDeviceInfoRecord, VersionTwoReplyTakesItsTextsAndWords) {
  Reply<ProtoImplV2> reply;
  reply.p.setProductId(0x1234);
  reply.p.setModelName("TX-4500");
  reply.p.setSecondText("rev B");
  reply.p.setFlags(0x0109);  // bits 0, 3 and 8
  DeviceInfoRecord r(reply.received(), nullptr, nullptr);
  EXPECT_EQ(r.protocolVersion, 2);
  EXPECT_EQ(r.productId, 0x1234);
  EXPECT_EQ(r.model, "TX-4500");
  EXPECT_EQ(r.secondText, "rev B");
  EXPECT_EQ(r.name, "unit-7");
  EXPECT_TRUE(r.flagBit0);
  EXPECT_TRUE(r.flagBit3);
  // Version 2 takes this from the inverse of bit 8, which 0x0109 sets.
  EXPECT_FALSE(r.flagNegated);
  EXPECT_EQ(r.addressWord4, 0x01020304u) << "statusWord";
  EXPECT_EQ(r.addressWord5, 9u) << "paramWord";
  EXPECT_EQ(r.macAddress, "00:1a:2b:3c:4d:5e");

  Reply<ProtoImplV2> bare;
  // The fixture has already written "unit-7", so the empty name below comes from the tag alone.
  bare.p.setAreaTag(0);
  DeviceInfoRecord unnamed(bare.received(), nullptr, nullptr);
  EXPECT_EQ(unnamed.model, "") << "no product-id table in version 2";
  EXPECT_EQ(unnamed.name, "") << "areaTag is not 512";
}

TEST(PhDeviceInfoRecord, SpQueryReplyReplacesTheSettingsPart) {
  Reply<ProtoImplV2> reply;
  DeviceInfoRecord r(reply.received(), nullptr, nullptr);
  const DeviceInfoRecord before = r;

  Bytes packet(184);
  ProtoImplV2 sp;
  sp.attach(packet.data());
  sp.initialize();
  sp.setBit1(true);
  sp.setParamWord(0xCAFE);
  sp.setAreaTag(77);
  AreaBytes text;
  text.fill('s');  // no terminator anywhere in the area
  sp.fillArea(text);
  r.updateFromSpQuery(sp);
  // The area holds 128 bytes, but its last one is reserved for a terminator, which leaves 127
  // characters.
  EXPECT_EQ(r.status, std::string(127, 's'));
  EXPECT_FALSE(r.spBit0);
  EXPECT_TRUE(r.spBit1);
  EXPECT_EQ(r.spParamWord, 0xCAFEu);
  EXPECT_EQ(r.spAreaTag, 77);
  EXPECT_EQ(r.name, before.name);
  EXPECT_EQ(r.ipAddress, before.ipAddress);
  EXPECT_EQ(r.macAddress, before.macAddress);
}

}  // namespace
}  // namespace ph_host
