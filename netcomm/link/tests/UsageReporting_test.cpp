// Usage reporting: the table's report line, the team number from the host name, and the report the
// link object sends when it is due after an enabling on the field.
#include "netcomm/link/UsageReporting.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "netcomm/link/tests/LinkTestSupport.h"
#include "netcomm/link/tests/RecordingDecoder.h"
#include "netcomm/link/TargetClass.h"
#include "netcomm/testsupport/UsageLine.h"

namespace {

using linktest::ControlPacket;
using linktest::FakeNow;
using linktest::Recorded;

struct Report {
  int32_t resource;
  uint8_t instance;
  uint8_t context;
  const char* feature;
};

struct LineCase {
  const char* name;
  std::vector<Report> reports;
  const char* line;
  bool warns;
};

class UsageReportLine : public ::testing::TestWithParam<LineCase> {
 protected:
  void SetUp() override { UsageReportMap::instance().clearForTesting(); }
  void TearDown() override { UsageReportMap::instance().clearForTesting(); }
};

TEST_P(UsageReportLine, FollowsKeyOrderAndLetters) {
  for (const Report& r : GetParam().reports) {
    EXPECT_EQ(nUsageReporting::report(r.resource, r.instance, r.context, r.feature), 0u);
  }
  testing::internal::CaptureStdout();
  EXPECT_EQ(UsageReportMap::instance().reportLine(nullptr, nullptr), GetParam().line);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, GetParam().warns ? "Warning: invalid resource ID\n" : "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, UsageReportLine,
    ::testing::Values(
        LineCase{"Empty", {}, "V1", false},
        LineCase{"ContextThenInstanceThenResource",
                 {{0, 2, 0, nullptr}, {2, 0, 0, "x"}, {2, 0, 3, nullptr}},
                 "V1C0(x)A2C0:3",
                 false},
        LineCase{"LetterRanges",
                 {{25, 0, 0, nullptr},
                  {26, 1, 0, nullptr},
                  {52, 2, 0, nullptr},
                  {77, 3, 0, nullptr},
                  {78, 4, 0, nullptr},
                  {103, 5, 0, nullptr}},
                 "V1Z0a1>A2>Z3>a4>z5",
                 false},
        LineCase{"InvalidResource", {{200, 1, 0, nullptr}}, "V1#1", true},
        LineCase{"OnlyLowByteOfResource", {{0x103, 1, 0, nullptr}}, "V1D1", false},
        LineCase{"LaterReportReplaces",
                 {{1, 1, 1, "first"}, {1, 1, 1, "second"}, {1, 1, 2, "kept"}, {1, 1, 2, ""}},
                 "V1B1:1(second)B1:2",
                 false}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST(UsageTable, FeatureTextsEntriesAndTheLineAreBounded) {
  UsageReportMap& table = UsageReportMap::instance();
  table.clearForTesting();
  const size_t bound = UsageReportTable::kMaxReportLine;
  // A text near the RPC limit is cut to what the line can carry; a later short text is kept too.
  nUsageReporting::report(1, 0, 0, std::string(1 << 20, 'f').c_str());
  EXPECT_EQ(table.featureBytes(), UsageReportTable::kMaxFeatureBytes);
  nUsageReporting::report(1, 1, 0, "more");
  EXPECT_EQ(table.featureBytes(), UsageReportTable::kMaxFeatureBytes + 4);
  EXPECT_EQ(table.entryCount(), 2u);
  // Replacing the long text gives its room back.
  nUsageReporting::report(1, 0, 0, "small");
  EXPECT_EQ(table.featureBytes(), 9u);
  EXPECT_EQ(table.reportLine(nullptr, nullptr), "V1B0(small)B1(more)");

  // Distinct keys beyond the bound are not kept; a known key is still replaced.
  for (uint32_t n = 0; n < UsageReportTable::kMaxEntries + 100; ++n) {
    nUsageReporting::report(static_cast<int32_t>(n % 104), static_cast<uint8_t>(n / 104),
                            static_cast<uint8_t>(n / (104 * 256)), nullptr);
  }
  EXPECT_EQ(table.entryCount(), UsageReportTable::kMaxEntries);
  nUsageReporting::report(1, 0, 0, "again");
  EXPECT_EQ(table.entryCount(), UsageReportTable::kMaxEntries);
  // The line stops at the last whole entry that one message can carry. Entries come before texts:
  // the one text left ("again") gets the few bytes the entries leave.
  const std::string line = table.reportLine(nullptr, nullptr);
  EXPECT_LE(line.size(), bound);
  EXPECT_GT(line.size(), bound - 16);
  EXPECT_EQ(line.compare(0, 12, "V1A0B0(ag)C0"), 0) << line.substr(0, 20);
  EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(line.back())));
  table.clearForTesting();
}

// Resident memory of this process, in bytes.
size_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// Robot programs that report a 1 MiB feature text for each of many keys: the table keeps only what
// a report can carry, in memory as well as in length, and the report still names every entry.
TEST(UsageTable, LongFeatureTextsForManyKeysStayWithinTheTableBound) {
  UsageReportMap& table = UsageReportMap::instance();
  table.clearForTesting();
  constexpr int kKeys = 1100;
  const std::string text(1 << 20, 'f');
  const size_t before = ResidentBytes();
  for (int n = 0; n < kKeys; ++n) {
    nUsageReporting::report(n % 104, static_cast<uint8_t>(n / 104), 0, text.c_str());
  }
  const size_t after = ResidentBytes();
  std::printf("resident memory of the table: %zu KiB\n", (after - std::min(after, before)) / 1024);
  EXPECT_EQ(table.entryCount(), static_cast<size_t>(kKeys));
  EXPECT_LE(table.featureBytes(), UsageReportTable::kMaxStoredFeatureBytes);
  // Each text holds no more memory than its length (give or take the allocator's rounding).
  EXPECT_LE(table.featureCapacity(), table.featureBytes() + kKeys * 16);
  // The texts are read in place, so no freed 1 MiB copy lingers (the sanitizers' allocator would
  // keep those resident): what grows is the table alone. ThreadSanitizer's allocator maps a region
  // for each size class the cut texts touch, some megabytes with no text in them, so there the
  // table's own figures above are the check.
#if !defined(__SANITIZE_THREAD__)
  EXPECT_LT(after - std::min(after, before), size_t{4} << 20);
#endif

  // Every entry is in the line; the texts share what the entries leave.
  const std::string line = table.reportLine(nullptr, nullptr);
  EXPECT_LE(line.size(), UsageReportTable::kMaxReportLine);
  EXPECT_EQ(line.compare(0, 4, "V1A0"), 0) << line.substr(0, 20);
  std::vector<nettest::UsageLineEntry> entries;
  ASSERT_TRUE(nettest::SplitUsageLine(line, entries));
  EXPECT_EQ(entries.size(), static_cast<size_t>(kKeys));
  EXPECT_NE(line.find("(fff"), std::string::npos);
  table.clearForTesting();
}

// The longest text the table keeps, under the longest wrapping a key can have, still fits the line.
TEST(UsageTable, OneEntryWithTheLongestTextFitsTheLine) {
  UsageReportMap& table = UsageReportMap::instance();
  table.clearForTesting();
  const std::string text(1 << 20, 'f');
  nUsageReporting::report(103, 255, 255, text.c_str());
  EXPECT_EQ(table.featureBytes(), UsageReportTable::kMaxFeatureBytes);
  const std::string line = table.reportLine(nullptr, nullptr);
  // Compared in parts, so that a failure does not print 64 KiB.
  EXPECT_EQ(line.size(), UsageReportTable::kMaxReportLine);
  EXPECT_EQ(line.substr(0, 12), "V1>z255:255(");
  EXPECT_EQ(line.find_first_not_of('f', 12), line.size() - 1);
  EXPECT_EQ(line.back(), ')');
  table.clearForTesting();
}

// One long text among short ones: the texts share the line, so every entry and every short text
// stays, and the long one gets what is left.
class UsageLongText : public ::testing::TestWithParam<nettest::LongTextCase> {
 protected:
  void SetUp() override { UsageReportMap::instance().clearForTesting(); }
  void TearDown() override { UsageReportMap::instance().clearForTesting(); }
};

TEST_P(UsageLongText, KeepsEveryEntryAndTheShortTexts) {
  const nettest::LongTextCase& c = GetParam();
  const std::string longText(c.longLength, 'f');
  for (size_t n = 0; n < c.count; ++n) {
    nUsageReporting::report(static_cast<int32_t>(n % 104), static_cast<uint8_t>(n / 104), 0,
                            n == c.longAt ? longText.c_str() : "s");
  }
  EXPECT_EQ(UsageReportMap::instance().entryCount(), c.count);
  EXPECT_TRUE(nettest::KeepsEveryEntry(UsageReportMap::instance().reportLine(nullptr, nullptr), c,
                                       UsageReportTable::kMaxReportLine));
}

INSTANTIATE_TEST_SUITE_P(
    Table, UsageLongText, ::testing::ValuesIn(nettest::LongTextCases()),
    [](const ::testing::TestParamInfo<nettest::LongTextCase>& info) { return info.param.name; });

TEST(UsageTeam, FromHostName) {
  struct Case {
    const char* host;
    uint16_t team;
  };
  for (const Case& c :
       {Case{"Kestrel-1234", 1234}, Case{"Kestrel-7", 7}, Case{"Kestrel-42x", 42},
        Case{"Kestrel-", 0}, Case{"kestrel-1234", 0}, Case{"Robot-1234", 0}, Case{"", 0}}) {
    EXPECT_EQ(nUsageReporting::TeamFromHostName(c.host), c.team) << c.host;
  }
}

int TeamHost(char* buffer, size_t size) {
  std::strncpy(buffer, "Kestrel-1234", size);
  return 0;
}

struct DueCase {
  const char* name;
  uint8_t control;
  double delay;  // 0: never due
};

class UsageLink : public linktest::LinkFixture {
 protected:
  void SetUp() override {
    LinkFixture::SetUp();
    Recorded().reset();
    UsageReportMap::instance().clearForTesting();
    settings.decoderFactory = linktest::RecordingDecoderFactory;
    settings.hostNameSource = TeamHost;
    nLoadOut::setTargetClass(0x20);
  }
  void TearDown() override {
    LinkFixture::TearDown();
    UsageReportMap::instance().clearForTesting();
  }

  void packetAt(double t, uint8_t control) {
    FakeNow() = t;
    link->userProgramPing();
    ASSERT_FALSE(exchange(ControlPacket(++sequence, control)).empty());
    waitForDelivery();
  }

  uint16_t sequence = 0;
};

class UsageReportDue : public UsageLink, public ::testing::WithParamInterface<DueCase> {};

TEST_P(UsageReportDue, OneReportWithTheFirstReplyAtTheDueTime) {
  const uint8_t control = GetParam().control;
  startLink();
  packetAt(1000, control & ~linktest::kControlEnabled);
  packetAt(1001, control);
  const double due = 1001 + GetParam().delay;
  packetAt(GetParam().delay > 0 ? due - 0.01 : 1300, control);
  EXPECT_TRUE(Recorded().copy(Recorded().usage).empty());
  if (GetParam().delay == 0) return;

  packetAt(due, control);
  packetAt(due + 200, control);
  std::vector<linktest::UsageCall> usage = Recorded().copy(Recorded().usage);
  ASSERT_EQ(usage.size(), 1u);
  EXPECT_EQ(usage[0].text, "V1A2");
  EXPECT_EQ(usage[0].team, 1234);
  EXPECT_EQ(usage[0].address, 0x7F000001u);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, UsageReportDue,
    ::testing::Values(DueCase{"AutonomousOnField",
                              linktest::kControlEnabled | linktest::kControlAutonomous |
                                  linktest::kControlFieldAttached,
                              5.0},
                      DueCase{"TeleopOnField",
                              linktest::kControlEnabled | linktest::kControlFieldAttached, 110.0},
                      DueCase{"NoField", linktest::kControlEnabled | linktest::kControlAutonomous,
                              0}),
    [](const ::testing::TestParamInfo<DueCase>& info) { return std::string(info.param.name); });

// The packet that enables the robot also switches it from teleoperated to autonomous: its own mode
// decides the delay, not the previous packet's.
TEST_F(UsageLink, EnablingStraightIntoAutonomousUsesTheAutonomousDelay) {
  startLink();
  packetAt(1000, linktest::kControlFieldAttached);
  const uint8_t autonomous =
      linktest::kControlEnabled | linktest::kControlAutonomous | linktest::kControlFieldAttached;
  packetAt(1001, autonomous);
  packetAt(1006, autonomous);
  // The report goes out just after the reply that the exchange waited for.
  linktest::WaitFor([] { return !Recorded().copy(Recorded().usage).empty(); });
  EXPECT_EQ(Recorded().copy(Recorded().usage).size(), 1u);
}

}  // namespace
