/*
 * Checks the commands that carry a sub-command in the parameter word and their arguments in a
 * 128-byte payload inside the version-2 packet. Requests are built with Build, cut down to that
 * payload and compared byte for byte with an expected Payload. In the other direction,
 * PayloadReply wraps a Payload in an acknowledge, and Accept lets a command read its result fields
 * from it. Values in the payload are big-endian, except for the leading word, whose byte order
 * depends on the command. The last two tests cover malformed texts and replies that must leave
 * earlier results alone.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "discovery/ph_host/AdvEnetCommands.h"
#include "discovery/ph_host/tests/CommandTestSupport.h"

namespace ph_host {
namespace {

using namespace cmdtest;

// Upper case with two digits a part is the form in which commands give addresses back, so this
// text can serve both as input and as expected output. It must stay in step with kMacBytes.
const char* const kMacText = "00:1A:2B:3C:4D:5E";
const Bytes kMacBytes{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};

// A payload: zeros but for the runs put in.
struct Payload {
  // As long as the area AreaOf returns, so whole payloads are compared and a byte written outside
  // the expected runs fails the test too.
  Bytes bytes = Bytes(128, 0);
  // Returns the payload itself so that calls chain. The caller keeps offset plus run length within
  // 128; where runs overlap, the later one wins.
  Payload& put(size_t offset, const Bytes& run) {
    std::copy(run.begin(), run.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    return *this;
  }
};

// The payload takes bytes 28 to 155 of the packet. Callers need a successful build first, since
// Build returns an empty vector on failure.
Bytes AreaOf(const Bytes& packet) { return Bytes(packet.begin() + 28, packet.begin() + 156); }

// Takes the packet by value so that the protocol object is attached to a copy and the caller's
// request stays as it was.
uint32_t ParamOf(Bytes packet) {
  ProtoImplV2 p;
  p.attach(packet.data());
  uint32_t param = 0;
  p.paramWord(param);
  return param;
}

// The table runs through sub-commands 0 to 13 in order. Sub-commands 1, 11 and 12 put the leading
// word in wire order, the others leave it in host order.
TEST(PhAdvEnetCommands, RequestPayloadsPerCommand) {
  // Holds on a little-endian host, where the lowest byte comes first in memory.
  const Bytes leadingHost{0x44, 0x33, 0x22, 0x11};  // 0x11223344 in host order
  const Bytes leadingWire{0x11, 0x22, 0x33, 0x44};
  struct Case {
    std::unique_ptr<config_AdvancedEnet> command;
    int32_t subCommand;
    Payload payload;
  };
  // A MAC address fills bytes 4 to 9, and bytes 10 and 11 stay zero so that the next value starts
  // at 12. Values are big-endian: 0x100 becomes 0, 0, 1, 0.
  Case cases[] = {
      {std::make_unique<config_AdvEnetGetDeviceCountData>(V2(), 0x80), 0,
       Payload().put(0, leadingHost)},
      {std::make_unique<config_AdvEnetGetMACAddress>(V2(), 0x80, -2), 1,
       Payload().put(0, leadingWire).put(4, {0xFF, 0xFF, 0xFF, 0xFE})},
      {std::make_unique<config_AdvEnetGetPrimaryDevice>(V2(), 0x80), 2, Payload().put(0, leadingHost)},
      {std::make_unique<config_AdvEnetSetPrimaryDevice>(V2(), 0x80, kMacText), 3,
       Payload().put(0, leadingHost).put(4, kMacBytes)},
      {std::make_unique<config_AdvEnetGetSecondaryConfig>(V2(), 0x80, kMacText), 4,
       Payload().put(0, leadingHost).put(4, kMacBytes)},
      {std::make_unique<config_AdvEnetSetSecondaryConfig>(V2(), 0x80, kMacText, "10.1.2.3",
                                                          "192.168.0.1", 0x01020304),
       5,
       Payload().put(0, leadingHost).put(4, kMacBytes).put(12, {1, 2, 3, 4}).put(16, {10, 1, 2, 3})
           .put(20, {192, 168, 0, 1})},
      {std::make_unique<config_AdvEnetGetSupportedDeviceSettings>(V2(), 0x80, kMacText), 6,
       Payload().put(0, leadingHost).put(4, kMacBytes)},
      {std::make_unique<config_AdvEnetGetDeviceSettings>(V2(), 0x80, kMacText), 7,
       Payload().put(0, leadingHost).put(4, kMacBytes)},
      {std::make_unique<config_AdvEnetSetDeviceSettings>(V2(), 0x80, kMacText, 1, 0x100, 0x10000), 8,
       Payload().put(0, leadingHost).put(4, kMacBytes).put(12, {0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0})},
      {std::make_unique<config_AdvEnetGetSystemSettings>(V2(), 0x80), 9, Payload().put(0, leadingHost)},
      {std::make_unique<config_AdvEnetSetSystemSettings>(V2(), 0x80, 0xA, 0xB, 0xC), 10,
       Payload().put(0, leadingHost).put(4, {0, 0, 0, 0xA, 0, 0, 0, 0xB, 0xC})},
      {std::make_unique<config_AdvEnetGetNetDeviceConfig>(V2(), 0x80, kMacText), 11,
       Payload().put(0, leadingWire).put(4, kMacBytes)},
      {std::make_unique<config_AdvEnetSetNetDeviceConfig>(V2(), 0x80, kMacText, 5, 6, "1.2.3.4",
                                                          "5.6.7.8", "9.10.11.12", "13.14.15.16", 7),
       12,
       Payload().put(0, leadingWire).put(4, kMacBytes).put(12, {0, 0, 0, 5, 0, 0, 0, 6})
           .put(20, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}).put(40, {0, 0, 0, 7})},
      {std::make_unique<config_AdvEnetGetDeviceStatus>(V2(), 0x80, kMacText), 13,
       Payload().put(0, leadingHost).put(4, kMacBytes)},
  };
  for (auto& c : cases) {
    // Set after construction, which works because the payload is laid out during the build.
    c.command->setLeadingWord(0x11223344);
    const Bytes request = Build(*c.command);
    // Must stop the test here, because the checks below index into the packet and a failed build
    // is empty.
    ASSERT_EQ(request.size(), 184u) << c.subCommand;
    EXPECT_EQ(request[2], 0x80);
    EXPECT_EQ(c.command->subCommand, c.subCommand);
    EXPECT_EQ(ParamOf(request), static_cast<uint32_t>(c.subCommand)) << "sub-command in paramWord";
    EXPECT_EQ(AreaOf(request), c.payload.bytes) << "sub-command " << c.subCommand;
    EXPECT_EQ(c.command->leadingWord(), 0x11223344u) << "the caller's word stays in host order";
    // Turning the stored word in place would fail here: a wire-order command would send 11 22 33
    // 44 first and 44 33 22 11 the next time.
    EXPECT_EQ(Build(*c.command), request) << "a second build sends the same";
  }
}

// An acknowledge carrying the given payload.
Bytes PayloadReply(const Payload& payload, int32_t code = 8) {
  return Reply<ProtoImplV2>(code, [&payload](ProtoImplV2& p) {
    AreaBytes area{};
    std::copy(payload.bytes.begin(), payload.bytes.end(), area.begin());
    p.fillArea(area);
  });
}

TEST(PhAdvEnetCommands, RepliesFillTheResultFields) {
  const Bytes leadingWire{0xAA, 0xBB, 0xCC, 0xDD};
  // One payload serves all commands, each reading it at its own offsets. The values 12, 28 and 36
  // equal the offsets they stand at, so a wrong offset shows in the result.
  const Payload reply = Payload()
                            .put(0, leadingWire)
                            .put(4, {0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11})
                            .put(12, {0, 0, 0, 12, 10, 0, 0, 1, 10, 0, 0, 2, 10, 0, 0, 3})
                            .put(28, {0, 0, 0, 28, 255, 255, 255, 0, 0, 0, 0, 36});

  config_AdvEnetGetDeviceCountData count(V2(), 0x80);
  Accept(count, PayloadReply(reply));
  EXPECT_TRUE(count.valid);
  EXPECT_EQ(count.deviceCount, 0x0A0B0C0Du);
  EXPECT_EQ(count.leadingWord(), 0xAABBCCDDu) << "turned back to host order";

  config_AdvEnetGetMACAddress byIndex(V2(), 0x80, 0);
  Accept(byIndex, PayloadReply(reply));
  // The address starts at byte 8 here, after the word at 4 that holds the index in the request.
  // Its last two bytes are therefore the zeros at 12 and 13.
  EXPECT_EQ(byIndex.macText, "0E:0F:10:11:00:00");

  config_AdvEnetGetPrimaryDevice primary(V2(), 0x80);
  Accept(primary, PayloadReply(reply));
  EXPECT_EQ(primary.macText, "0A:0B:0C:0D:0E:0F");

  config_AdvEnetGetSecondaryConfig secondary(V2(), 0x80, "");
  Accept(secondary, PayloadReply(reply));
  EXPECT_EQ(secondary.macText, "0A:0B:0C:0D:0E:0F");
  EXPECT_EQ(secondary.secondaryValue, 12u);
  EXPECT_EQ(secondary.address1, "10.0.0.1");
  EXPECT_EQ(secondary.address2, "10.0.0.2");

  config_AdvEnetGetSupportedDeviceSettings supported(V2(), 0x80, kMacText);
  Accept(supported, PayloadReply(reply));
  EXPECT_EQ(supported.supported, (std::array<uint32_t, 5>{12, 0x0A000001, 0x0A000002, 0x0A000003, 28}));
  // AA BB CC DD read directly on a little-endian host, without the turn made for the device count
  // above.
  EXPECT_EQ(supported.leadingWord(), 0xDDCCBBAAu) << "left as received";

  config_AdvEnetGetDeviceSettings settings(V2(), 0x80, kMacText);
  Accept(settings, PayloadReply(reply));
  EXPECT_EQ(settings.setting1, 12u);
  EXPECT_EQ(settings.setting2, 0x0A000001u);
  EXPECT_EQ(settings.setting3, 0x0A000002u);

  config_AdvEnetGetSystemSettings system(V2(), 0x80);
  Accept(system, PayloadReply(reply));
  // No MAC address comes first in this reply, so the two words stand at 4 and 8 and the flag is
  // the single byte at 12, the zero top byte of the value 12.
  EXPECT_EQ(system.system1, 0x0A0B0C0Du);
  EXPECT_EQ(system.system2, 0x0E0F1011u);
  EXPECT_EQ(system.systemFlag, 0);

  config_AdvEnetGetNetDeviceConfig net(V2(), 0x80, kMacText);
  Accept(net, PayloadReply(reply));
  EXPECT_EQ(net.macText, "0A:0B:0C:0D:0E:0F");
  EXPECT_EQ(net.value1, 12u);
  EXPECT_EQ(net.value2, 0x0A000001u);
  // The four addresses follow the two values, at bytes 20, 24, 28 and 32. The number 28 at byte 28
  // thus reads as 0.0.0.28.
  EXPECT_EQ(net.address1, "10.0.0.2");
  EXPECT_EQ(net.address2, "10.0.0.3");
  EXPECT_EQ(net.address3, "0.0.0.28");
  EXPECT_EQ(net.address4, "255.255.255.0");

  config_AdvEnetSetNetDeviceConfig setNet(V2(), 0x80, kMacText, 0, 0, "", "", "", "", 0);
  Accept(setNet, PayloadReply(reply));
  // The reply's value stands at byte 36, straight after the addresses, whereas the request puts
  // its last value at 40.
  EXPECT_EQ(setNet.replyValue, 36u);
  EXPECT_EQ(setNet.macText, kMacText) << "arguments stay";

  config_AdvEnetGetDeviceStatus status(V2(), 0x80, kMacText);
  Accept(status, PayloadReply(reply));
  EXPECT_EQ(status.deviceStatus, 12u);
}

TEST(PhAdvEnetCommands, MacAndAddressTextsRoundTripAndShortTextsLeaveZeros) {
  // Parts are hexadecimal in either case and keep their low eight bits, so 100 gives 00 and FFF
  // gives FF. Reading ends at the first character that does not fit: "1:2;3" yields only 1 and 2.
  const struct {
    const char* mac;
    Bytes bytes;
    const char* readBack;
  } macs[] = {
      {kMacText, kMacBytes, kMacText},
      {"00:1a:2b:3c:4d:5e", kMacBytes, kMacText},
      {"1:2:3", {1, 2, 3, 0, 0, 0}, "01:02:03:00:00:00"},
      {"1:2;3", {1, 2, 0, 0, 0, 0}, "01:02:00:00:00:00"},
      {"100:FFF:1", {0x00, 0xFF, 0x01, 0, 0, 0}, "00:FF:01:00:00:00"},
      {"", {0, 0, 0, 0, 0, 0}, "00:00:00:00:00:00"},
  };
  for (const auto& m : macs) {
    config_AdvEnetSetPrimaryDevice set(V2(), 0x80, m.mac);
    const Bytes area = AreaOf(Build(set));
    EXPECT_EQ(Bytes(area.begin() + 4, area.begin() + 10), m.bytes) << m.mac;
    config_AdvEnetGetPrimaryDevice get(V2(), 0x80);
    Accept(get, PayloadReply(Payload().put(4, m.bytes)));
    EXPECT_EQ(get.macText, m.readBack) << m.mac;
  }
  // The same rules in decimal: 256 keeps 0, -1 keeps 255, and a text that starts with no number
  // gives four zeros.
  const struct {
    const char* address;
    Bytes bytes;
  } addresses[] = {
      {"10.1.2.3", {10, 1, 2, 3}},
      {"10.1", {10, 1, 0, 0}},
      {"256.1.-1.3", {0, 1, 255, 3}},
      {"x", {0, 0, 0, 0}},
  };
  for (const auto& a : addresses) {
    config_AdvEnetSetSecondaryConfig set(V2(), 0x80, kMacText, a.address, a.address, 0);
    const Bytes area = AreaOf(Build(set));
    EXPECT_EQ(Bytes(area.begin() + 16, area.begin() + 20), a.bytes) << a.address;
  }
}

TEST(PhAdvEnetCommands, OtherCodesShortRepliesAndVersionOneLeaveResults) {
  config_AdvEnetGetDeviceStatus status(V2(), 0x80, kMacText);
  Accept(status, PayloadReply(Payload().put(12, {0, 0, 0, 9})));
  ASSERT_TRUE(status.valid);
  // Code 0x80 is not an acknowledge, so valid drops while the status 9 of the earlier reply stays.
  // Callers must look at valid before they use the result.
  Accept(status, PayloadReply(Payload().put(12, {0, 0, 0, 1}), 0x80));
  EXPECT_FALSE(status.valid);
  EXPECT_EQ(status.deviceStatus, 9u);
  Bytes shortReply = PayloadReply(Payload().put(12, {0, 0, 0, 1}));
  // One byte less than a whole packet, 183, is enough for the reply to be turned down.
  shortReply.pop_back();
  EXPECT_FALSE(Accept(status, shortReply));
  EXPECT_FALSE(status.valid);
  EXPECT_EQ(status.deviceStatus, 9u);

  // A version-1 packet cannot carry this command: the build fails, and even an acknowledge leaves
  // valid false.
  config_AdvEnetGetDeviceStatus onVersion1(V1(), 0x80, kMacText);
  EXPECT_TRUE(Build(onVersion1).empty());
  EXPECT_FALSE(Accept(onVersion1, ReplyV1(8)));
  EXPECT_FALSE(onVersion1.valid);
}

}  // namespace
}  // namespace ph_host
