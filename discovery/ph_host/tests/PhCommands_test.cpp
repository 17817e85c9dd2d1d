/*
 * Checks the remaining commands in both generations: the bytes a request holds, and the outcome
 * fields a reply sets. A command is built with Build, and Seen then reads the packet through a
 * separate protocol object, so what was written is not judged by the object that wrote it. Replies
 * are made with ReplyV1 or ReplyV2 and handed over with Accept. Code 8 acknowledges and code 9
 * refuses, with the reason in the status word that ReplyV2 can set. Most outcomes are kept in
 * fields of the command, and a later reply or a new build replaces them.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <string>

#include "discovery/ph_host/DeviceCommands.h"
#include "discovery/ph_host/FileCommands.h"
#include "discovery/ph_host/IpConfigCommands.h"
#include "discovery/ph_host/PasswordCommands.h"
#include "discovery/ph_host/PasswordFold.h"
#include "discovery/ph_host/PingCommands.h"
#include "discovery/ph_host/ProtocolErrors.h"
#include "discovery/ph_host/SpCommands.h"
#include "discovery/ph_host/tests/CommandTestSupport.h"

namespace ph_host {
namespace {

using namespace cmdtest;

const MacBytes kMac{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};

// The range has to lie inside the vector, so the tests use it on packets known to have been built.
Bytes Slice(const Bytes& b, size_t offset, size_t n) {
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(offset),
               b.begin() + static_cast<std::ptrdiff_t>(offset + n));
}

// Address words 0 to 3 of a request, as the two password words.
std::pair<uint32_t, uint32_t> Words(PacketImpl& p) {
  uint32_t first = 0, second = 0;
  p.passwordWords(first, second);
  return {first, second};
}

// Computes the expected words straight from the password, without a packet, to compare with what
// Words reads back from a request.
std::pair<uint32_t, uint32_t> FoldOf(const std::string& password) {
  uint32_t first = 0, second = 0;
  PasswordFold(password, false).words(first, second);
  return {first, second};
}

// A refused build must leave both the buffer and the length as they were, so the caller can retry
// with a larger buffer.
TEST(PhCommands, BufferTooSmallWritesNothing) {
  config_Ping ping(V1());
  config_Lock lock(V2(), "pw");
  config_Reset reset(V2(), "pw", true);
  config_Chmod chmod(V2(), "/x", false);
  // size is the exact packet size of the command's generation, so one byte less is the closest
  // failing case.
  const struct {
    ConfigCommand* command;
    uint32_t size;
  } cases[] = {{&ping, 78}, {&lock, 184}, {&reset, 184}, {&chmod, 184}};
  for (const auto& c : cases) {
    // The vector has the full size although the command is told one byte less, so a forbidden
    // write changes the 0xEE filling instead of running past the end.
    Bytes packet(c.size, 0xEE);
    uint32_t length = c.size - 1;
    EXPECT_FALSE(c.command->buildRequest(packet.data(), length)) << c.size;
    EXPECT_EQ(packet, Bytes(c.size, 0xEE));
    EXPECT_EQ(length, c.size - 1);
    // The same object is used again: a failed build must not spoil the next one.
    length = c.size;
    EXPECT_TRUE(c.command->buildRequest(packet.data(), length));
    EXPECT_EQ(length, c.size);
  }
}

TEST(PhCommands, ResetSendsModeAndFoldedPasswordOrZeros) {
  for (bool mode : {true, false}) {
    config_Reset reset(V2(), "", mode);
    const Bytes request = Build(reset);
    ASSERT_EQ(request.size(), 184u);
    EXPECT_EQ(request[2], 10);
    // The request is still in host order, so on a little-endian machine the value 2 or 1 stands in
    // the first of the four bytes.
    EXPECT_EQ(Slice(request, 174, 4), (Bytes{uint8_t(mode ? 2 : 1), 0, 0, 0})) << "host order";
    EXPECT_EQ(Slice(request, 158, 16), Bytes(16, 0)) << "an empty password sends no words";
    Seen<ProtoImplV2> wire(request);
    uint32_t length = 0;
    // Swaps the words inside the packet, which is why the next check looks at the same buffer and
    // finds the value in the last byte.
    wire.p.toWire(length);
    EXPECT_EQ(Slice(wire.packet, 174, 4), (Bytes{0, 0, 0, uint8_t(mode ? 2 : 1)})) << "wire order";
  }
  config_Reset withPassword(V2(), "secret", false);
  Seen<ProtoImplV2> seen(Build(withPassword));
  EXPECT_EQ(Words(seen.p), FoldOf("secret"));

  // A 184-byte buffer is offered so that size cannot be the reason for the failure: version 1 has
  // no such request.
  config_Reset onVersion1(V1(), "secret", false);
  EXPECT_TRUE(Build(onVersion1, 184).empty());
}

// Unlike Reset, these commands do not treat an empty password as absent. They send its fold, which
// is not zero.
TEST(PhCommands, LockAndUnlockFoldEvenAnEmptyPassword) {
  for (bool v1 : {true, false}) {
    config_Lock lock(v1 ? V1() : V2(), "");
    config_Unlock unlock(v1 ? V1() : V2(), "open");
    const Bytes lockRequest = Build(lock);
    const Bytes unlockRequest = Build(unlock);
    EXPECT_EQ(lockRequest[2], 5);
    EXPECT_EQ(unlockRequest[2], 6);
    std::unique_ptr<PacketImpl> p = v1 ? V1() : V2();
    Bytes copy = lockRequest;
    p->attach(copy.data());
    EXPECT_EQ(Words(*p), FoldOf("")) << "the fold of the marker alone";
    EXPECT_NE(Words(*p), std::make_pair(0u, 0u));
    // Both requests have the same size, so the assignment reuses the vector's storage and p, still
    // attached to it, now reads the second request.
    copy = unlockRequest;
    EXPECT_EQ(Words(*p), FoldOf("open"));
  }
}

// Code 8 acknowledges whatever the status. With code 9, status 3 counts as acknowledged too,
// status 1 sets its own field, and status 11 clears noStatus11, which is true in the other cases.
TEST(PhCommands, ResetRepliesByStatus) {
  const struct {
    int32_t code;
    uint32_t status;
    bool acknowledged, gotStatus3, gotStatus1, noStatus11;
  } cases[] = {
      {8, 0, true, false, false, true},   {8, 11, true, false, false, true},
      {9, 1, false, false, true, true},   {9, 3, true, true, false, true},
      {9, 11, false, false, false, false}, {9, 5, false, false, false, true},
  };
  for (const auto& c : cases) {
    config_Reset reset(V2(), "", false);
    // The return value is false even for an acknowledge; the result has to be taken from the
    // fields.
    EXPECT_FALSE(Accept(reset, ReplyV2(c.code, c.status)));
    EXPECT_EQ(reset.acknowledged, c.acknowledged) << c.code << "/" << c.status;
    EXPECT_EQ(reset.gotStatus3, c.gotStatus3) << c.code << "/" << c.status;
    EXPECT_EQ(reset.gotStatus1, c.gotStatus1) << c.code << "/" << c.status;
    EXPECT_EQ(reset.noStatus11, c.noStatus11) << c.code << "/" << c.status;
  }
  config_Reset version1(V1(), "", false);
  // Set beforehand to show that a refusal clears them. Starting from false, the check could not
  // tell a cleared field from an untouched one.
  version1.gotStatus1 = version1.gotStatus3 = version1.acknowledged = true;
  Accept(version1, ReplyV1(9));
  EXPECT_FALSE(version1.acknowledged || version1.gotStatus3 || version1.gotStatus1);
}

// Lock, Unlock, FactoryReset and SpConfig keep the same outcome: acknowledged, or status 1.
TEST(PhCommands, AcknowledgeOrStatusOneReplies) {
  // The four classes are compared through pointers to their fields, so one loop can check them
  // all.
  struct Outcome {
    bool* acknowledged;
    bool* gotStatus1;
  };
  // Status 1 matters only together with code 9: the first row acknowledges with status 1 and must
  // leave gotStatus1 false. Version-1 replies carry no status, so a refusal there gives no reason.
  const struct {
    bool v1;
    int32_t code;
    uint32_t status;
    bool acknowledged, gotStatus1;
  } cases[] = {
      {false, 8, 1, true, false}, {false, 9, 1, false, true}, {false, 9, 2, false, false},
      {true, 8, 0, true, false},  {true, 9, 0, false, false},
  };
  for (const auto& c : cases) {
    // New commands for each row, so no outcome is carried over from the row before.
    config_Lock lock(c.v1 ? V1() : V2(), "pw");
    config_Unlock unlock(c.v1 ? V1() : V2(), "pw");
    config_FactoryReset factoryReset(c.v1 ? V1() : V2());
    config_SpConfig spConfig(c.v1 ? V1() : V2());
    const std::pair<ConfigCommand*, Outcome> commands[] = {
        {&lock, {&lock.acknowledged, &lock.gotStatus1}},
        {&unlock, {&unlock.acknowledged, &unlock.gotStatus1}},
        {&factoryReset, {&factoryReset.acknowledged, &factoryReset.gotStatus1}},
        {&spConfig, {&spConfig.acknowledged, &spConfig.gotStatus1}},
    };
    for (const auto& [command, outcome] : commands) {
      if (c.v1 && command == &spConfig) continue;  // version 2 only
      *outcome.gotStatus1 = c.v1 && c.code != 8;  // a version-1 refusal must clear it
      Accept(*command, c.v1 ? ReplyV1(c.code) : ReplyV2(c.code, c.status));
      EXPECT_EQ(*outcome.acknowledged, c.acknowledged) << c.v1 << " " << c.code << "/" << c.status;
      EXPECT_EQ(*outcome.gotStatus1, c.gotStatus1) << c.v1 << " " << c.code << "/" << c.status;
    }
  }
}

TEST(PhCommands, IpConfigWritesItsFieldsInBothGenerations) {
  // Leaves automaticAddress at its default, false, so the requests carry static addresses.
  auto fill = [](config_IpConfig& ip) {
    ip.ipAddress = "10.0.0.2";
    ip.addressWord1 = "255.255.0.0";
    ip.addressWord2 = "10.0.0.1";
    ip.addressWord3 = "10.0.0.3";
    ip.addressWord4 = "1.1.1.1";
    ip.secondText = "second";
    ip.name = "unit";
  };
  config_IpConfig v1(V1());
  fill(v1);
  Seen<ProtoImplV1> seen1(Build(v1));
  uint32_t length = 0;
  // From here the buffer is in wire order, where the address reads 10, 0, 0, 2 from byte 52. The
  // second object converts it back before the texts are read.
  seen1.p.toWire(length);
  EXPECT_EQ(Slice(seen1.packet, 52, 4), (Bytes{10, 0, 0, 2}));
  ProtoImplV1 reader1;
  reader1.fromWire(seen1.packet.data());
  ASSERT_TRUE(reader1.isValid());
  std::string text;
  // The getters are named through the common base, so the same table serves both generations. Word
  // 5 is not set by the command and must read as 0.0.0.0.
  const struct {
    void (PacketImpl::*get)(std::string&) const;
    const char* expected;
  } words[] = {{&PacketImpl::ipAddressText, "10.0.0.2"},  {&PacketImpl::addressWord1Text, "255.255.0.0"},
               {&PacketImpl::addressWord2Text, "10.0.0.1"}, {&PacketImpl::addressWord3Text, "10.0.0.3"},
               {&PacketImpl::addressWord4Text, "1.1.1.1"},  {&PacketImpl::addressWord5Text, "0.0.0.0"},
               {&PacketImpl::name, "unit"}};
  for (const auto& w : words) {
    (reader1.*w.get)(text);
    EXPECT_EQ(text, w.expected);
  }

  config_IpConfig v2(V2());
  fill(v2);
  Seen<ProtoImplV2> seen2(Build(v2));
  EXPECT_EQ(seen2.packet[2], 3);
  for (const auto& w : words) {
    (seen2.p.*w.get)(text);
    EXPECT_EQ(text, w.expected);
  }
  seen2.p.secondText(text);
  EXPECT_EQ(text, "second");
  uint32_t flags = 0;
  seen2.p.flags(flags);
  EXPECT_EQ(flags, 0x10u) << "static addresses";

  // Asking for automatic addresses clears the flag and leaves out the first four words, bytes 158
  // to 173, though the fields are still filled. Word 4 at byte 174 is sent either way.
  v2.automaticAddress = true;
  Seen<ProtoImplV2> automatic(Build(v2));
  automatic.p.flags(flags);
  EXPECT_EQ(flags, 0u);
  EXPECT_EQ(Slice(automatic.packet, 158, 16), Bytes(16, 0)) << "no words 0 to 3";
  EXPECT_EQ(Slice(automatic.packet, 174, 4), (Bytes{1, 1, 1, 1})) << "word 4 still written";

  // The build fails instead of sending the static addresses, which the caller did not ask for.
  v1.automaticAddress = true;
  EXPECT_TRUE(Build(v1).empty()) << "version 1 cannot ask for automatic addresses";
}

TEST(PhCommands, IpConfigReplies) {
  config_IpConfig v2(V2());
  Accept(v2, ReplyV2(8));
  EXPECT_TRUE(v2.acknowledged);
  // One command takes three replies in a row. Each replaces the outcome before it: the refusal
  // clears acknowledged, and status 4 clears the gotStatus1 left by status 1.
  Accept(v2, ReplyV2(9, 1));
  EXPECT_FALSE(v2.acknowledged);
  EXPECT_TRUE(v2.gotStatus1);
  Accept(v2, ReplyV2(9, 4));
  EXPECT_FALSE(v2.gotStatus1);

  config_IpConfig v1(V1());
  v1.gotStatus1 = true;
  Accept(v1, ReplyV1(9));
  EXPECT_FALSE(v1.acknowledged);
  EXPECT_FALSE(v1.gotStatus1);
}

// A confirm is the packet of another command with only the command code changed, so it takes the
// whole content from the command it is given.
TEST(PhCommands, ConfirmRepeatsARequestUnderCodeFour) {
  for (bool v1 : {true, false}) {
    config_IpConfig ip(v1 ? V1() : V2());
    ip.ipAddress = "10.9.8.7";
    ip.name = "n";
    config_Confirm confirm(v1 ? V1() : V2(), ip);
    const Bytes original = Build(ip);
    Bytes confirmed = Build(confirm);
    ASSERT_EQ(confirmed.size(), original.size());
    EXPECT_EQ(confirmed[2], 4);
    // Puts the old code back, after which the packets must agree in all bytes. That proves the
    // code is the only difference.
    confirmed[2] = original[2];
    EXPECT_EQ(confirmed, original) << "v" << (v1 ? 1 : 2);

    Accept(confirm, v1 ? ReplyV1(8) : ReplyV2(8));
    EXPECT_TRUE(confirm.acknowledged);
    // A reply that repeats the request's code is no acknowledge and takes the earlier one back.
    Accept(confirm, v1 ? ReplyV1(3) : ReplyV2(3));
    EXPECT_FALSE(confirm.acknowledged);
  }

  config_IpConfig automaticV1(V1());
  automaticV1.automaticAddress = true;
  // The confirm depends on the other request being built, so its failure passes on.
  config_Confirm ofFailed(V1(), automaticV1);
  EXPECT_TRUE(Build(ofFailed).empty()) << "a request that could not be built is not confirmed";
  config_Ping version1Ping(V1());
  // The two must be of the same generation: a version-1 request cannot be repeated in a version-2
  // packet.
  config_Confirm otherGeneration(V2(), version1Ping);
  EXPECT_TRUE(Build(otherGeneration).empty());
}

TEST(PhCommands, MacAddrAndSerialCarryTheirMarkers) {
  config_MacAddr mac(V2(), kMac);
  Seen<ProtoImplV2> seenMac(Build(mac));
  EXPECT_EQ(seenMac.packet[2], 30);
  // The MAC address stands at bytes 60 to 65 in its usual order.
  EXPECT_EQ(Slice(seenMac.packet, 60, 6), Bytes(kMac.begin(), kMac.end()));
  config_Serial serial(V1(), 0xABCDEF01);
  Seen<ProtoImplV1> seenSerial(Build(serial));
  EXPECT_EQ(seenSerial.packet[2], 31);
  uint32_t value = 0;
  seenSerial.p.serialNumber(value);
  EXPECT_EQ(value, 0xABCDEF01u);

  Accept(mac, ReplyV2(8));
  Accept(serial, ReplyV1(8));
  EXPECT_TRUE(mac.acknowledged);
  EXPECT_TRUE(serial.acknowledged);
  // Replies under the commands' own codes, 30 and 31, are not acknowledges and reset the field.
  Accept(mac, ReplyV2(30));
  Accept(serial, ReplyV1(31));
  EXPECT_FALSE(mac.acknowledged);
  EXPECT_FALSE(serial.acknowledged);

  config_Firmware firmware(V1());
  EXPECT_EQ(Build(firmware)[2], 15);
  // The firmware command returns false even for an acknowledge.
  EXPECT_FALSE(Accept(firmware, ReplyV1(8)));
}

// 95 characters is the longest path that goes out; one more makes the build fail rather than send
// a shortened path.
TEST(PhCommands, ChmodAndMainExeTakePathsUpTo95Characters) {
  for (bool mode : {true, false}) {
    config_Chmod chmod(V2(), std::string(95, 'p'), mode);
    Seen<ProtoImplV2> seen(Build(chmod));
    ASSERT_EQ(seen.packet.size(), 184u);
    EXPECT_EQ(seen.packet[2], 240);
    std::string text;
    seen.p.longText(text);
    EXPECT_EQ(text, std::string(95, 'p'));
    uint32_t status = 0;
    seen.p.statusWord(status);
    // The mode travels in the status word, as 2 for true and 1 for false, so zero is never sent.
    EXPECT_EQ(status, mode ? 2u : 1u);
  }
  config_Chmod tooLong(V2(), std::string(96, 'p'), false);
  EXPECT_TRUE(Build(tooLong).empty());
  config_MainExe mainExe(V2(), std::string(95, 'q'));
  EXPECT_EQ(Build(mainExe)[2], 241);
  config_MainExe mainTooLong(V2(), std::string(96, 'q'));
  EXPECT_TRUE(Build(mainTooLong).empty());

  // The result is 2 before any reply, becomes 0 on an acknowledge and goes back to 2 on another
  // code. A 2 therefore does not tell whether a reply came at all.
  EXPECT_EQ(mainExe.result, 2);
  Accept(mainExe, ReplyV2(8));
  EXPECT_EQ(mainExe.result, 0);
  Accept(mainExe, ReplyV2(241));
  EXPECT_EQ(mainExe.result, 2);

  config_Chmod onVersion1(V1(), "/x", false);
  EXPECT_TRUE(Build(onVersion1).empty());
}

TEST(PhCommands, FormatDiskReportsStatusAndNeedsVersionTwo) {
  config_FormatDisk format(V2(), 0x55);
  Seen<ProtoImplV2> seen(Build(format));
  EXPECT_EQ(seen.packet[2], 254);
  uint32_t param = 0;
  seen.p.paramWord(param);
  EXPECT_EQ(param, 0x55u);
  Accept(format, ReplyV2(9, 6));
  EXPECT_FALSE(format.acknowledged);
  EXPECT_EQ(format.formatStatus, 6u);
  // formatStatus is taken from refusals only: the acknowledge brings status 7, but the 6 of the
  // earlier refusal stays. Check acknowledged first.
  Accept(format, ReplyV2(8, 7));
  EXPECT_TRUE(format.acknowledged);
  EXPECT_EQ(format.formatStatus, 6u);

  config_FormatDisk onVersion1(V1(), 1);
  Bytes buffer(184);
  uint32_t length = 184;
  // On version 1 this command throws, both when building and when reading a reply, where Reset or
  // Chmod just return false from the build. The buffer is full size, so its length is not the
  // cause.
  EXPECT_THROW(onVersion1.buildRequest(buffer.data(), length), PacketIfaceNotSupp);
  EXPECT_THROW(onVersion1.acceptReply(buffer.data(), length, nullptr), PacketIfaceNotSupp);
}

TEST(PhCommands, SpQueryUpdatesTheRecordOnAcknowledge) {
  // Bit 1 gives the record the status "Running", a known start value that the query must later
  // replace.
  Bytes ping = Reply<ProtoImplV2>(8, [](ProtoImplV2& p) { p.setFlagBit1(true); });
  ProtoImplV2 reader;
  reader.attach(ping.data());
  DeviceInfoRecord record(reader, nullptr, nullptr);
  ASSERT_EQ(record.status, "Running");

  config_SpQuery query(V2(), record);
  EXPECT_EQ(Build(query)[2], 242);
  // A refusal must not touch the record, even though it carries a text.
  Accept(query, Reply<ProtoImplV2>(9, [](ProtoImplV2& p) { p.setLongText("ignored"); }));
  EXPECT_FALSE(query.acknowledged);
  EXPECT_EQ(record.status, "Running");
  // The long text becomes the record's status and the parameter word its spParamWord. The record
  // is the test's own object, so the command writes through to it.
  Accept(query, Reply<ProtoImplV2>(8, [](ProtoImplV2& p) {
           p.setLongText("Serving");
           p.setParamWord(3);
         }));
  EXPECT_TRUE(query.acknowledged);
  EXPECT_EQ(record.status, "Serving");
  EXPECT_EQ(record.spParamWord, 3u);

  config_SpQuery onVersion1(V1(), record);
  Bytes buffer(184);
  uint32_t length = 184;
  EXPECT_THROW(onVersion1.buildRequest(buffer.data(), length), PacketIfaceNotSupp);
}

// switch0 starts as true and switch1 as false. Both are read at build time, so the same command
// sends new values after a change.
TEST(PhCommands, SpConfigSendsItsSwitchesInFlagBits) {
  config_SpConfig sp(V2());
  Seen<ProtoImplV2> defaults(Build(sp));
  EXPECT_TRUE(defaults.p.bit0());
  EXPECT_FALSE(defaults.p.bit1());
  sp.switch0 = false;
  sp.switch1 = true;
  Seen<ProtoImplV2> swapped(Build(sp));
  EXPECT_FALSE(swapped.p.bit0());
  EXPECT_TRUE(swapped.p.bit1());
}

TEST(PhCommands, ShutDownRepliesAndOptionalPassword) {
  // The command code is chosen by the caller, not fixed by the class. As with Reset, an empty
  // password sends zero words.
  config_ShutDown empty(V2(), 0x77, "");
  Seen<ProtoImplV2> seen(Build(empty));
  EXPECT_EQ(seen.packet[2], 0x77);
  EXPECT_EQ(Words(seen.p), std::make_pair(0u, 0u));
  config_ShutDown withPassword(V2(), 0x77, "pw");
  Seen<ProtoImplV2> seenPw(Build(withPassword));
  EXPECT_EQ(Words(seenPw.p), FoldOf("pw"));

  // Status 14 clears noStatus14 but is not reported as status 1, so callers can tell the two
  // refusals apart.
  Accept(empty, ReplyV2(9, 14));
  EXPECT_FALSE(empty.acknowledged);
  EXPECT_FALSE(empty.noStatus14);
  EXPECT_FALSE(empty.gotStatus1);
  Accept(empty, ReplyV2(9, 1));
  EXPECT_TRUE(empty.gotStatus1);
  Accept(empty, ReplyV2(8));
  EXPECT_TRUE(empty.acknowledged);
}

sockaddr_in Sender(const char* address) {
  sockaddr_in s{};
  s.sin_family = AF_INET;
  inet_pton(AF_INET, address, &s.sin_addr);
  return s;
}

// Replies differ in the last byte of the MAC address alone, which is enough to make them different
// devices.
Bytes PingReply(uint8_t macLast) {
  return Reply<ProtoImplV2>(8, [macLast](ProtoImplV2& p) {
    p.setMacAddress(MacBytes{0, 1, 2, 3, 4, macLast});
  });
}

TEST(PhCommands, PingRequestConfigKeepsOneRecordPerMac) {
  // The null factory is fine here because no command is created from the records.
  config_PingRequestConfig ping(V2(), nullptr);
  ASSERT_FALSE(Build(ping).empty());
  const sockaddr_in a = Sender("10.0.0.5"), b = Sender("10.0.0.6");
  EXPECT_TRUE(Accept(ping, PingReply(1), &a));
  EXPECT_FALSE(Accept(ping, PingReply(1), &b)) << "same MAC from another sender";
  EXPECT_TRUE(Accept(ping, PingReply(2), &b));
  EXPECT_FALSE(Accept(ping, ReplyV2(9)));
  ASSERT_EQ(ping.devices.size(), 2u);
  EXPECT_EQ(ping.devices.front().macAddress, "00:01:02:03:04:01");
  EXPECT_EQ(ping.devices.front().replyAddress, "10.0.0.5");
  EXPECT_EQ(ping.devices.back().macAddress, "00:01:02:03:04:02");

  ASSERT_FALSE(Build(ping).empty());
  EXPECT_TRUE(ping.devices.empty()) << "a new request starts a new list";
}

// The list stops at kMaxDevices, so a flood of replies cannot make it grow without end.
TEST(PhCommands, PingRequestConfigListIsBounded) {
  config_PingRequestConfig ping(V2(), nullptr);
  // One reply is reused and its MAC address changed in place through p; Accept copies the bytes on
  // each call.
  Bytes reply = PingReply(0);
  ProtoImplV2 p;
  p.attach(reply.data());
  for (uint32_t i = 0; i < config_PingRequestConfig::kMaxDevices; ++i) {
    // The index is spread over bytes 2 to 4 so that no address repeats. For example, 258 gives
    // 00:00:00:01:02:00.
    p.setMacAddress(MacBytes{0, 0, uint8_t(i >> 16), uint8_t(i >> 8), uint8_t(i), 0});
    ASSERT_TRUE(Accept(ping, reply)) << i;
  }
  // The first byte was zero in all addresses before, so this one is new, and the refusal comes
  // from the limit, not from a duplicate.
  p.setMacAddress(MacBytes{1, 0, 0, 0, 0, 0});
  EXPECT_FALSE(Accept(ping, reply));
  EXPECT_EQ(ping.devices.size(), config_PingRequestConfig::kMaxDevices);
}

TEST(PhCommands, PingCountsAcknowledges) {
  config_Ping ping(V1());
  ASSERT_FALSE(Build(ping).empty());
  EXPECT_TRUE(Accept(ping, ReplyV1(8)));
  // Three bytes are enough for this command to count a reply; it does not ask for a whole packet.
  EXPECT_TRUE(Accept(ping, Bytes{'C', 'F', 2}));
  // Code 1 is the ping request itself, so a request that comes back is not counted as an answer.
  EXPECT_FALSE(Accept(ping, ReplyV1(1)));
  EXPECT_EQ(ping.replyCount, 2);
  // A new build starts the count again from zero.
  Build(ping);
  EXPECT_EQ(ping.replyCount, 0);
}

// Every command ignores a reply too short for what it reads: false, outcome unchanged. Blocks are
// exactly sized, so a sanitizer build also catches a read past the given length.
TEST(PhCommands, ShortRepliesAreIgnored) {
  config_Ping ping(V2());
  // Two bytes, one short of what a ping needs.
  EXPECT_FALSE(Accept(ping, Bytes{'E', 'D'}));
  EXPECT_FALSE(Accept(ping, Bytes{}));
  EXPECT_EQ(ping.replyCount, 0);

  const Bytes full = ReplyV2(8, 1);
  // An acknowledge complete but for its last byte, 183 of 184. Read carelessly, it would set the
  // fields checked below.
  const Bytes shortReply(full.begin(), full.end() - 1);
  config_PingRequestConfig pingConfig(V2(), nullptr);
  config_FormatDisk format(V2(), 0);
  config_Reset reset(V2(), "", false);
  config_Lock lock(V2(), "");
  config_IpConfig ip(V2());
  config_MacAddr mac(V2(), kMac);
  config_MainExe mainExe(V2(), "/a");
  for (ConfigCommand* c : std::initializer_list<ConfigCommand*>{&pingConfig, &format, &reset, &lock,
                                                                &ip, &mac, &mainExe}) {
    EXPECT_FALSE(Accept(*c, shortReply));
  }
  EXPECT_TRUE(pingConfig.devices.empty());
  EXPECT_FALSE(format.acknowledged || reset.acknowledged || lock.acknowledged ||
               ip.acknowledged || mac.acknowledged);
  // Still the starting value, since the acknowledge that would make it 0 was not read.
  EXPECT_EQ(mainExe.result, 2);

  config_Lock lockV1(V1(), "");
  // The same limit for version 1: 77 bytes, one less than its packet.
  EXPECT_FALSE(Accept(lockV1, Bytes(77, 0)));
  EXPECT_FALSE(lockV1.acknowledged);
}

}  // namespace
}  // namespace ph_host
