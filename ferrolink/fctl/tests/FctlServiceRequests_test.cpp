// The request catalogue: the buffers handed to the driver, byte for byte, and the reply checks.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>

#include "ServiceRequests.h"
#include "SimulatedAdapters.h"

namespace nFctl {
namespace {

using ferrolink_sim::Fault;
using ferrolink_sim::FaultKind;
using testing::SimulatedAdapters;
using Bytes = std::vector<uint8_t>;

// Gives each test one simulated adapter in application mode with a link already open to it. The
// tests issue a request through link_ and then compare what reached the driver, by way of Sent(),
// or what the reply checks returned.
class FctlServiceRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    adapter_ = sim_.Add(SimulatedAdapters::Serial(1), "Arm");
    ASSERT_EQ(list_.Refresh(), 0);
    ASSERT_EQ(link_.Open(list_), 0);
    // Whatever the refresh and the open recorded is dropped here, so the first Sent() of a test
    // counts that test's own request alone.
    ferrolink_sim::ClearJournal();
  }
  // The one buffer the driver saw since the last call.
  Bytes Sent() {
    // The journal is copied out before it is cleared. The size check is an EXPECT because the
    // ASSERT macros return without a value and cannot stand in a function that returns one; the
    // empty case therefore has to yield an empty buffer itself.
    std::vector<ferrolink_sim::Request> journal = ferrolink_sim::Journal();
    ferrolink_sim::ClearJournal();
    EXPECT_EQ(journal.size(), 1u);
    return journal.empty() ? Bytes() : journal.back().bytes;
  }
  void Inject(FaultKind kind, uint8_t code = 0, int service = -1) {
    Fault fault;
    fault.kind = kind;
    fault.code = code;
    fault.serviceId = service;
    ferrolink_sim::InjectFault(adapter_, fault);
  }
  // Changes the simulated adapter's mode directly and not through RequestEnterBootloader, so no
  // extra request lands in the journal before the one under test.
  void InBootloader() {
    ferrolink_sim::ModifyAdapter(adapter_, [](ferrolink_sim::Adapter& a) { a.spec.mode = ferrolink_sim::Mode::kBootloader; });
  }

  // The order of these members matters: list_ and link_ are built from sim_, so sim_ has to be
  // declared first, which also makes it the last one destroyed.
  SimulatedAdapters sim_;
  int adapter_ = 0;
  DeviceList list_{sim_.SysfsRoot()};
  AdapterLink link_{SimulatedAdapters::Serial(1), false, sim_.System()};
};

// capacity, timeout, status, spare, marker, length and payload as the driver finds them.
Bytes Buffer(uint16_t capacity, uint16_t timeout, Bytes payload) {
  // The 16-bit fields go low byte first: a timeout of 8000 is 0x1F40 and becomes 40 1F, and a
  // payload of 300 bytes gives the length 2C 01. The header takes ten bytes, so the payload starts
  // at index 10.
  Bytes b = {static_cast<uint8_t>(capacity), static_cast<uint8_t>(capacity >> 8), static_cast<uint8_t>(timeout),
             static_cast<uint8_t>(timeout >> 8), 0, 0, 0xAA, 0xAA, static_cast<uint8_t>(payload.size()),
             static_cast<uint8_t>(payload.size() >> 8)};
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

// n is the length of the whole payload with its two leading bytes, so Ramp(5) would be BD 03 02 03
// 04. Each later byte is the low byte of its index and wraps to 0 at index 256.
Bytes Ramp(uint32_t n) {
  Bytes b = {0xBD, 3};
  for (uint32_t i = 2; i < n; ++i) b.push_back(static_cast<uint8_t>(i));
  return b;
}

// Appends each UTF-16 unit low byte first, so 'A' becomes 41 00. A character outside the basic
// plane is two units in the string and adds four bytes.
Bytes NameUnits(Bytes head, const std::u16string& units) {
  for (char16_t u : units) {
    head.push_back(static_cast<uint8_t>(u));
    head.push_back(static_cast<uint8_t>(u >> 8));
  }
  return head;
}

// Sends each request once and compares the complete buffer. The reset case is spelled out in full,
// so the layout is also checked without the Buffer helper. The erase case shows the payload's own
// order: 0x0123 travels as 01 23, high byte first, unlike the header fields.
TEST_F(FctlServiceRequests, BuffersByteForByte) {
  bool flag = false;
  uint8_t a = 0, b = 0;
  DeviceInfo info;
  DeviceStatus status;
  const std::string fortyChars(40, 'n');
  // The name limit is 32 UTF-16 units, and here the surrogate pair takes units 31 and 32. Cutting
  // at 32 would leave half a pair, so the expected name stops after the 31 x characters.
  const std::string pairAtTheCut = std::string(31, 'x') + "\xF0\x9F\x98\x80" + "yy";  // U+1F600 at 31..32
  // The lambdas that fill flag, a, b, info or status capture them by reference, which works
  // because those locals outlive the loop below. Their values are not checked here, only the bytes
  // sent.
  struct Case {
    const char* what;
    std::function<int32_t(AdapterLink&)> request;
    Bytes expected;
  } cases[] = {
      {"reset", [](AdapterLink& l) { return RequestReset(l); },
       {0x0E, 0x00, 0x64, 0x00, 0x00, 0x00, 0xAA, 0xAA, 0x01, 0x00, 0xBC}},
      {"presence", [](AdapterLink& l) { return RequestPresenceCheck(l); }, Buffer(14, 100, {0x3E})},
      {"mode status", [&](AdapterLink& l) { return RequestModeStatus(l, a, b); }, Buffer(14, 100, {0xBB})},
      {"info", [&](AdapterLink& l) { return RequestDeviceInfo(l, info); }, Buffer(112, 100, {0xB0})},
      {"status", [&](AdapterLink& l) { return RequestDeviceStatus(l, status); }, Buffer(30, 100, {0xC6, 7})},
      {"erase", [](AdapterLink& l) { return RequestErase(l, 0x0123); }, Buffer(10, 8000, {0xB7, 0x01, 0x23})},
      {"blink 0", [](AdapterLink& l) { return RequestBlink(l, 0); }, Buffer(10, 100, {0xBD, 3})},
      {"blink 2", [](AdapterLink& l) { return RequestBlink(l, 2); }, Buffer(10, 100, {0xBD, 3})},
      {"blink 5", [](AdapterLink& l) { return RequestBlink(l, 5); }, Buffer(10, 100, {0xBD, 3, 2, 3, 4})},
      {"blink 300", [](AdapterLink& l) { return RequestBlink(l, 300); }, Buffer(10, 100, Ramp(300))},
      {"blink 9001", [](AdapterLink& l) { return RequestBlink(l, 9001); }, Buffer(10, 100, Ramp(9000))},
      {"enter bootloader", [](AdapterLink& l) { return RequestEnterBootloader(l); }, Buffer(14, 100, {0xB9})},
      {"run application", [](AdapterLink& l) { return RequestRunApplication(l); }, Buffer(14, 100, {0xB8})},
      {"termination on", [](AdapterLink& l) { return RequestSetTermination(l, true); }, Buffer(10, 8000, {0xC6, 3, 1})},
      {"esp32 off", [](AdapterLink& l) { return RequestSetEsp32Enable(l, false); }, Buffer(10, 8000, {0xC6, 5, 0})},
      {"can on", [](AdapterLink& l) { return RequestSetCanEnable(l, true); }, Buffer(10, 8000, {0xC6, 10, 1})},
      {"scd off", [](AdapterLink& l) { return RequestSetShortCircuitDetection(l, false); },
       Buffer(10, 8000, {0xC6, 11, 0})},
      {"scd read", [&](AdapterLink& l) { return RequestGetShortCircuitDetection(l, flag); }, Buffer(14, 100, {0xC6, 12})},
      {"name trimmed", [](AdapterLink& l) { return RequestSetName(l, "  Abcd\t\r\n "); },
       Buffer(10, 100, NameUnits({0xC6, 1, 0, 4}, u"Abcd"))},
      {"name empty", [](AdapterLink& l) { return RequestSetName(l, " \v\f "); }, Buffer(10, 100, {0xC6, 1, 0, 0})},
      {"name cut", [&](AdapterLink& l) { return RequestSetName(l, fortyChars); },
       Buffer(10, 100, NameUnits({0xC6, 1, 0, 32}, std::u16string(32, u'n')))},
      {"name cut before a pair", [&](AdapterLink& l) { return RequestSetName(l, pairAtTheCut); },
       Buffer(10, 100, NameUnits({0xC6, 1, 0, 31}, std::u16string(31, u'x')))},
      {"name pair inside", [](AdapterLink& l) { return RequestSetName(l, "a\xF0\x9F\x98\x80\xC3\xA9"); },
       Buffer(10, 100, NameUnits({0xC6, 1, 0, 4}, u"a\U0001F600\u00E9"))},
  };
  for (const Case& c : cases) {
    // Converting what to std::string makes == compare the characters; on two const char pointers
    // it would compare addresses. The end of the loop body puts the adapter back into application
    // mode.
    if (std::string(c.what) == "erase" || std::string(c.what) == "run application") InBootloader();
    EXPECT_EQ(c.request(link_), 0) << c.what;
    EXPECT_EQ(Sent(), c.expected) << c.what;
    ferrolink_sim::ModifyAdapter(adapter_, [](ferrolink_sim::Adapter& x) { x.spec.mode = ferrolink_sim::Mode::kApplication; });
    ASSERT_EQ(link_.Open(list_), 0);  // the reset and mode requests re-enumerate the adapter
    ASSERT_EQ(list_.Refresh(), 0);
    // Clearing comes after the reopen and the refresh, so that nothing they may record is counted
    // by the next Sent().
    ferrolink_sim::ClearJournal();
  }
}

TEST_F(FctlServiceRequests, FlashDataIsBoundedBeforeSending) {
  InBootloader();
  ASSERT_EQ(RequestErase(link_, 0x20), 0);
  ferrolink_sim::ClearJournal();
  // One byte more than the largest accepted block, so the refused call below still points at a
  // buffer as long as it claims.
  Bytes data(8198, 0x5C);
  EXPECT_EQ(RequestFlashData(link_, data.data(), 0x12, 8197), 0);
  // The block number goes out as four bytes, high byte first. With the service byte and 8197 data
  // bytes the payload is 8202 bytes long, 0x200A in the length field.
  Bytes expected = {0xB1, 0, 0, 0, 0x12};
  expected.insert(expected.end(), data.begin(), data.begin() + 8197);
  EXPECT_EQ(Sent(), Buffer(10, 200, expected));
  EXPECT_EQ(RequestFlashData(link_, data.data(), 0x13, 8198), -1);
  // Sent() emptied the journal after the accepted block, so an empty journal here shows that the
  // oversized one was refused before anything was sent.
  EXPECT_TRUE(ferrolink_sim::Journal().empty());
}

// A code from a negative reply is returned as it is, so 0x78 comes back as 120. Code 0 would look
// like success and is turned into -1015, the same result as for a wrong reply. The other failures
// in the table are negative too, which keeps them apart from the adapter's codes.
TEST_F(FctlServiceRequests, ReplyChecks) {
  struct Case {
    const char* what;
    FaultKind kind;
    uint8_t code;
    int32_t result;
  } cases[] = {
      {"negative with code 0", FaultKind::kNegativeReply, 0, -1015},
      {"response pending", FaultKind::kNegativeReply, 0x78, 120},
      {"not supported", FaultKind::kNegativeReply, 17, 17},
      {"code outside the table", FaultKind::kNegativeReply, 34, 34},
      {"negative too short", FaultKind::kShortNegativeReply, 0, -134},
      {"no reply bytes", FaultKind::kEmptyReply, 0, -605},
      {"wrong reply", FaultKind::kWrongReplyId, 0, -1015},
      {"transport", FaultKind::kReceiveFailed, 0, -1009},
  };
  for (const Case& c : cases) {
    Inject(c.kind, c.code);
    DeviceInfo info;
    // The fill differs from the day the simulator reports, 14, so a record written in spite of the
    // failure would show.
    std::memset(&info, 0xEE, sizeof info);
    EXPECT_EQ(RequestDeviceInfo(link_, info), c.result) << c.what;
    EXPECT_EQ(info.manufactureDay, 0xEE) << "outputs untouched on failure: " << c.what;
  }
}

TEST_F(FctlServiceRequests, ExtractsTheRecords) {
  ferrolink_sim::ModifyAdapter(adapter_, [](ferrolink_sim::Adapter& a) {
    a.info.applicationVersion[0] = 3;
    a.info.applicationVersion[3] = 9;
    a.info.month = 12;
    a.info.year = 2024;
    a.info.optionFlags = 0x0003;
    a.status.busUtilisation = -5;
    a.status.supply5V = 4.98765432f;
    a.status.resetFlags = 0xDEADBEEF;
    a.status.canEnabled = false;
  });
  DeviceInfo info;
  ASSERT_EQ(RequestDeviceInfo(link_, info), 0);
  // Only bytes 0 and 3 were set above; the 1 and the 0 between them are the simulator's own
  // values.
  const uint8_t expectedVersion[4] = {3, 1, 0, 9};
  EXPECT_EQ(std::memcmp(info.applicationVersion, expectedVersion, 4), 0);
  EXPECT_EQ(info.bootloaderVersion[0], 1);
  EXPECT_EQ(info.bootloaderVersion[1], 3);
  EXPECT_EQ(info.manufactureDay, 14);
  EXPECT_EQ(info.manufactureMonth, 12);
  EXPECT_EQ(info.ManufactureYear(), 2024);
  EXPECT_EQ(info.carried0, 0x5A);
  EXPECT_EQ(info.carried7[0], 0xA5);
  EXPECT_EQ(info.carried15[7], 0xB0 + 32);
  EXPECT_FALSE(info.TerminationOn());
  EXPECT_TRUE(info.Esp32Enabled());

  DeviceStatus status;
  ASSERT_EQ(RequestDeviceStatus(link_, status), 0);
  // The cast reads the byte as signed: -5 is carried as 0xFB.
  EXPECT_EQ(static_cast<int8_t>(status.busUtilisation), -5);
  // Compared without a tolerance, since the float has to come back exactly as it was set.
  EXPECT_EQ(status.Supply5V(), 4.98765432f);
  EXPECT_EQ(status.SupplyVPlus(), 12.0f);
  EXPECT_EQ(status.ResetFlags(), 0xDEADBEEFu);
  EXPECT_FALSE(status.CanBusEnabled());

  // A reply of exactly 16 bytes fills all 17 record bytes; one byte fewer is too old a firmware.
  Inject(FaultKind::kCutReply, 16);
  std::memset(&status, 0xEE, sizeof status);
  ASSERT_EQ(RequestDeviceStatus(link_, status), 0);
  EXPECT_EQ(status.ResetFlags(), 0xDEADBEEFu);
  // The record was filled with 0xEE beforehand, so a zero here means that the last byte was really
  // written.
  EXPECT_EQ(status.canEnable[3], 0);
  Inject(FaultKind::kCutReply, 15);
  EXPECT_EQ(RequestDeviceStatus(link_, status), -8);

  // Bytes beyond a short information reply read as zero.
  Inject(FaultKind::kCutReply, 20);
  ASSERT_EQ(RequestDeviceInfo(link_, info), 0);
  // info still held 9 here from the first read, so the zero also shows that old contents do not
  // survive a short reply.
  EXPECT_EQ(info.applicationVersion[3], 0);
  EXPECT_EQ(info.OptionFlags(), 0);
}

TEST_F(FctlServiceRequests, ModeValidationAndShortCircuitReplies) {
  // second starts at 9 so that the expected 0 must have been written by the call.
  uint8_t first = 0, second = 9;
  ASSERT_EQ(RequestModeStatus(link_, first, second), 0);
  EXPECT_EQ(first & 1, 1);
  EXPECT_EQ(second, 0);

  // Reply 0 is a successful call with a negative verdict, and reply 1 a positive one. Reply 2 is
  // an error, and valid keeps the true it had before the call.
  struct Case {
    int reply;
    int32_t result;
    bool valid;
  } cases[] = {{0, 0, false}, {1, 0, true}, {2, -1016, true}};
  for (const Case& c : cases) {
    ferrolink_sim::ModifyAdapter(adapter_, [&](ferrolink_sim::Adapter& a) { a.validateReply = c.reply; });
    bool valid = true;
    EXPECT_EQ(RequestValidate(link_, valid), c.result) << c.reply;
    EXPECT_EQ(valid, c.valid) << c.reply;
  }

  // Starting from true makes the first read prove that it stores the adapter's state, which is off
  // until the set request below.
  bool on = true;
  ASSERT_EQ(RequestGetShortCircuitDetection(link_, on), 0);
  EXPECT_FALSE(on);
  ASSERT_EQ(RequestSetShortCircuitDetection(link_, true), 0);
  ASSERT_EQ(RequestGetShortCircuitDetection(link_, on), 0);
  EXPECT_TRUE(on);
}

TEST_F(FctlServiceRequests, InvalidUtf8NameThrowsBeforeSending) {
  // In turn: a sequence cut short, an overlong form of NUL, an encoded surrogate, a value beyond
  // U+10FFFF, and a byte that UTF-8 does not use.
  for (const char* bad : {"\xC3", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "ab\xFF"}) {
    try {
      RequestSetName(link_, bad);
      ADD_FAILURE() << "no exception";
    } catch (const std::range_error& e) {
      EXPECT_STREQ(e.what(), "wstring_convert::from_bytes");
    }
  }
  // Nothing in the loop clears the journal, so this one check covers the five names.
  EXPECT_TRUE(ferrolink_sim::Journal().empty());
}

TEST_F(FctlServiceRequests, GenericSendersLeaveTheReplyInTheBuffer) {
  ServiceRequest request{};
  uint32_t replyLength = 0;
  ASSERT_EQ(SendServiceRequestWithByte(link_, 0xC6, 12, request, 14, replyLength, 100), 0);
  EXPECT_EQ(replyLength, 2u);
  // The reply overwrites the payload from index 10. Its first byte is the service plus 0x40, kept
  // to eight bits: 0xC6 gives 0x106 and so 0x06, while 0x3E gives 0x7E below.
  EXPECT_EQ(request.bytes[10], 0x06);
  EXPECT_EQ(Sent(), Buffer(14, 100, {0xC6, 12}));

  ServiceRequest two{};
  ASSERT_EQ(SendServiceRequestWithTwoBytes(link_, 0xC6, 3, 1, two, 10, replyLength, 8000), 0);
  EXPECT_EQ(Sent(), Buffer(10, 8000, {0xC6, 3, 1}));

  ServiceRequest raw{};
  // With the raw sender the caller places the payload at index 10 and passes its length, here 1.
  raw.bytes[10] = 0xB0;
  ASSERT_EQ(SendRawRequest(link_, raw, 1, 112, replyLength, 100), 0);
  EXPECT_EQ(replyLength, 99u);
  ServiceRequest one{};
  EXPECT_EQ(SendServiceRequest(link_, 0x3E, one, 14, replyLength, 100), 0);
  EXPECT_EQ(one.bytes[10], 0x7E);
}

}  // namespace
}  // namespace nFctl
