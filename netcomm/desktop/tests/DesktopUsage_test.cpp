// Usage reports: the text for a table, the schedule on the field, and delivery by each generation
// (TCP tag 1, or 260-byte datagrams to the station's usage port).
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "netcomm/decoders/UsageDatagramWriter.h"
#include "netcomm/desktop/tests/DesktopTestSupport.h"
#include "netcomm/testsupport/TcpTestClient.h"
#include "netcomm/testsupport/UsageLine.h"

namespace desktoptest {
namespace {

std::string Text(std::map<uint32_t, std::string> entries, uint32_t* invalid = nullptr) {
  return ComposeUsageLine(entries, invalid);
}

TEST(UsageText, EntriesInKeyOrderWithLettersInstanceContextAndFeature) {
  struct Case {
    const char* name;
    std::map<uint32_t, std::string> entries;
    const char* text;
    uint32_t invalid;
  };
  const Case cases[] = {
      {"empty table", {}, "V1", 0},
      // The first key is smaller because its instance byte is 0.
      {"instance before resource",
       {{UsageReportKey(2, 0, 0), ""}, {UsageReportKey(1, 1, 0), "x"}},
       "V1C0B1(x)",
       0},
      {"resource letters",
       {{UsageReportKey(30, 1, 0), ""},
        {UsageReportKey(60, 2, 0), ""},
        {UsageReportKey(103, 3, 0), ""},
        {UsageReportKey(104, 4, 0), ""}},
       "V1e1>I2>z3#4",
       1},
      {"context after instance, context orders first",
       {{UsageReportKey(0, 9, 0), ""}, {UsageReportKey(0, 1, 3), "f"}},
       "V1A9A1:3(f)",
       0},
      {"resource cut to 8 bits", {{UsageReportKey(0x100 + 25, 255, 0), ""}}, "V1Z255", 0},
  };
  for (const Case& c : cases) {
    uint32_t invalid = 99;
    EXPECT_EQ(c.text, Text(c.entries, &invalid)) << c.name;
    EXPECT_EQ(c.invalid, invalid) << c.name;
  }
}

TEST(UsageText, ALaterReportReplacesTheFeatureAndTheTableOutlivesTheLink) {
  DesktopUsageReports& reports = DesktopUsageReports::instance();
  reports.clearForTesting();
  reports.report(5, 1, 0, "first");
  reports.report(5, 1, 0, "second");
  reports.report(6, 1, 0, nullptr);
  reports.report(7, 1, 0, "");
  EXPECT_EQ("V1F1(second)G1H1", reports.text());
  reports.clearForTesting();
}

// One long text among short ones: the texts share the line, so every entry and every short text
// stays, and the long one gets what is left.
class UsageLongText : public ::testing::TestWithParam<nettest::LongTextCase> {
 protected:
  void SetUp() override { DesktopUsageReports::instance().clearForTesting(); }
  void TearDown() override { DesktopUsageReports::instance().clearForTesting(); }
};

TEST_P(UsageLongText, KeepsEveryEntryAndTheShortTexts) {
  const nettest::LongTextCase& c = GetParam();
  const std::string longText(c.longLength, 'f');
  DesktopUsageReports& reports = DesktopUsageReports::instance();
  for (size_t n = 0; n < c.count; ++n) {
    reports.report(static_cast<int32_t>(n % 104), static_cast<uint8_t>(n / 104), 0,
                   n == c.longAt ? longText.c_str() : "s");
  }
  EXPECT_TRUE(nettest::KeepsEveryEntry(reports.text(), c, UsageReportTable::kMaxReportLine));
}

INSTANTIATE_TEST_SUITE_P(
    Table, UsageLongText, ::testing::ValuesIn(nettest::LongTextCases()),
    [](const ::testing::TestParamInfo<nettest::LongTextCase>& info) { return info.param.name; });

class DesktopUsageTest : public DesktopLinkTest {
 protected:
  // Runs the station through packets up to `sequence` in the given mode.
  void packets(Bytes (*packet)(uint16_t, uint8_t), uint16_t& sequence, uint16_t until,
               uint8_t control) {
    while (sequence <= until) {
      link()->observeUserProgramAutonomous();
      ASSERT_FALSE(exchange(packet(sequence++, control)).empty());
    }
  }
};

Bytes Current(uint16_t s, uint8_t control) { return ControlPacket(s, control); }
// Legacy control: 0x40 not e-stopped, 0x20 enabled, 0x10 autonomous, 0x08 field; the first packet
// carries the resync marker.
Bytes Legacy(uint16_t s, uint8_t control) { return LegacyPacket(s, control); }

TEST_F(DesktopUsageTest, TheLegacyGenerationSendsTheReportAsDatagramsFiveSecondsIntoAutonomous) {
  Peer usage;
  UsagePort() = usage.port();
  start();
  DesktopUsageReports::instance().report(2, 0, 0, "feature");
  uint16_t sequence = 1;
  packets(Legacy, sequence, 1, 0x44 | 0x08);
  const double enabledAt = FakeNow();
  packets(Legacy, sequence, 2, 0x40 | 0x08 | 0x10 | 0x20);  // enabled in autonomous on the field
  FakeNow() = enabledAt + 4.5;
  packets(Legacy, sequence, 3, 0x40 | 0x08 | 0x10 | 0x20);
  EXPECT_TRUE(usage.quiet(200));
  FakeNow() = enabledAt + 5.0;
  packets(Legacy, sequence, 4, 0x40 | 0x08 | 0x10 | 0x20);
  Bytes datagram;
  ASSERT_TRUE(usage.receive(datagram));
  ASSERT_EQ(UsageDatagramWriter::kDatagramSize, datagram.size());
  // The station lock recorded resource 0 instance 4 (the PC's target class 64 >> 4).
  const std::string text(reinterpret_cast<const char*>(datagram.data()) + 4);
  EXPECT_EQ("V1C0(feature)A4", text);
  // Sent once per scheduling.
  FakeNow() = FakeNow() + 200;
  packets(Legacy, sequence, 6, 0x40 | 0x08 | 0x10 | 0x20);
  EXPECT_TRUE(usage.quiet(200));
  UsagePort() = ProtocolDecoderLegacy::kUsagePort;
}

TEST_F(DesktopUsageTest, APendingReportOutlivesUnreservingAndGoesAfterTheNextStationsReply) {
  Peer usage;
  UsagePort() = usage.port();
  start();
  uint16_t sequence = 1;
  const double enabledAt = FakeNow();
  packets(Legacy, sequence, 1, 0x44 | 0x08 | 0x10 | 0x20);
  ProcessLink::Destroy();
  FakeNow() = enabledAt + 6;
  start();
  sequence = 1;
  packets(Legacy, sequence, 1, 0x44);
  Bytes datagram;
  ASSERT_TRUE(usage.receive(datagram));
  EXPECT_EQ("V1A4", std::string(reinterpret_cast<const char*>(datagram.data()) + 4));
  UsagePort() = ProtocolDecoderLegacy::kUsagePort;
}

TEST_F(DesktopUsageTest, TheCurrentGenerationSendsTag1After110SecondsOfTeleop) {
  settings.decoderFactory = TcpDecoder;
  start();
  uint16_t sequence = 1;
  packets(Current, sequence, 1, kFieldAttached);
  ASSERT_TRUE(WaitFor([&] { return tcpPort() != 0; }));
  tcptest::Client client;
  ASSERT_TRUE(client.Connect(tcpPort()));
  // A report handed over before the decoder has taken the client would go nowhere.
  ASSERT_TRUE(WaitFor(
      [&] { return link()->withDecoder([](ProtocolDecoder* d) { return d->isTcpConnected(); }); }));
  const double enabledAt = FakeNow();
  packets(Current, sequence, 2, kFieldAttached | kEnabled);
  FakeNow() = enabledAt + 109.5;
  packets(Current, sequence, 3, kFieldAttached | kEnabled);
  FakeNow() = enabledAt + 110.0;
  packets(Current, sequence, 4, kFieldAttached | kEnabled);
  // Messages before it (the uptime warning, tag 0) come first.
  tcptest::Bytes message;
  do {
    message = client.ReceiveMessage();
    ASSERT_GE(message.size(), 3u);
  } while (message[2] != 1);
  // Tag 1: value (uint16), station, text.
  EXPECT_EQ("V1A4", std::string(message.begin() + 6, message.end()));
}

// A text longer than one message can carry is cut to fit: the report still goes out.
TEST_F(DesktopUsageTest, ASeventyThousandByteTextStillGivesAReport) {
  settings.decoderFactory = TcpDecoder;
  start();
  DesktopUsageReports::instance().report(0, 0, 0, std::string(70000, 'f').c_str());
  uint16_t sequence = 1;
  packets(Current, sequence, 1, kFieldAttached | kAutonomous);
  ASSERT_TRUE(WaitFor([&] { return tcpPort() != 0; }));
  tcptest::Client client;
  ASSERT_TRUE(client.Connect(tcpPort()));
  ASSERT_TRUE(WaitFor(
      [&] { return link()->withDecoder([](ProtocolDecoder* d) { return d->isTcpConnected(); }); }));
  packets(Current, sequence, 2, kFieldAttached | kAutonomous | kEnabled);
  FakeNow() = FakeNow() + 5;
  packets(Current, sequence, 3, kFieldAttached | kAutonomous | kEnabled);
  tcptest::Bytes message;
  do {
    message = client.ReceiveMessage();
    ASSERT_GE(message.size(), 3u);
  } while (message[2] != 1);
  const std::string text(message.begin() + 6, message.end());
  std::vector<nettest::UsageLineEntry> entries;
  ASSERT_TRUE(nettest::SplitUsageLine(text, entries));
  ASSERT_EQ(2u, entries.size());
  EXPECT_EQ("A0", entries[0].name);
  EXPECT_EQ(std::string::npos, entries[0].text.find_first_not_of('f'));
  EXPECT_LE(text.size(), UsageReportTable::kMaxReportLine);
  EXPECT_GT(text.size() + 16, UsageReportTable::kMaxReportLine);
  EXPECT_EQ("A4", entries[1].name);
}

TEST_F(DesktopUsageTest, EnablingWithoutTheFieldNeverSchedulesAReport) {
  Peer usage;
  UsagePort() = usage.port();
  start();
  uint16_t sequence = 1;
  packets(Legacy, sequence, 1, 0x44);
  packets(Legacy, sequence, 2, 0x40 | 0x10 | 0x20);
  FakeNow() = FakeNow() + 500;
  packets(Legacy, sequence, 4, 0x40 | 0x10 | 0x20);
  EXPECT_TRUE(usage.quiet(300));
  UsagePort() = ProtocolDecoderLegacy::kUsagePort;
}

TEST_F(DesktopUsageTest, AnInvalidResourceIsWrittenAsHashWithAWarning) {
  settings.decoderFactory = TcpDecoder;
  start();
  DesktopUsageReports::instance().report(104, 0, 0, nullptr);
  testing::internal::CaptureStdout();
  uint16_t sequence = 1;
  packets(Current, sequence, 1, kFieldAttached | kAutonomous);
  packets(Current, sequence, 2, kFieldAttached | kAutonomous | kEnabled);
  FakeNow() = FakeNow() + 5;
  packets(Current, sequence, 3, kFieldAttached | kAutonomous | kEnabled);
  nudge();
  // The send thread composes and sends the report.
  ASSERT_TRUE(WaitFor([&] { return link()->deliveryCaughtUp(); }));
  std::fflush(stdout);
  EXPECT_EQ("Warning: invalid resource ID\n", testing::internal::GetCapturedStdout());
}

}  // namespace
}  // namespace desktoptest
