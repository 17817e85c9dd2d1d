// Driver-station requests and robot-state rules of the link object, observed through the recorded
// system actions, the file tree under the root prefix and the control word.
#include <ctime>
#include <mutex>

#include "netcomm/link/tests/DelegatingDecoder.h"
#include "netcomm/link/tests/LinkTestSupport.h"
#include "netcomm/link/VersionList.h"

using namespace linktest;

namespace {

// A current-generation decoder whose TCP stream counts as connected while gTcpConnected is set, and
// which records the version list it is given.
std::atomic<bool> gTcpConnected{false};
std::mutex gVersionsLock;
std::vector<VersionEntry> gVersions;

class VersionSpyDecoder : public DelegatingDecoder {
 public:
  using DelegatingDecoder::DelegatingDecoder;
  bool isTcpConnected() override { return gTcpConnected; }
  int32_t setVersion(uint32_t deviceId, const std::string& name,
                     const std::string& version) override {
    std::lock_guard<std::mutex> guard(gVersionsLock);
    gVersions.push_back({deviceId, name, version});
    return 0;
  }
};

std::unique_ptr<ProtocolDecoder> SpyFactory(const uint8_t* packet, uint32_t length) {
  std::unique_ptr<ProtocolDecoder> inner = linktest::UdpOnlyDecoder(packet, length);
  if (!inner) return nullptr;
  return std::make_unique<VersionSpyDecoder>(std::move(inner));
}

std::vector<VersionEntry> TakeVersions() {
  std::lock_guard<std::mutex> guard(gVersionsLock);
  std::vector<VersionEntry> v;
  v.swap(gVersions);
  return v;
}

size_t CountRecords(const std::vector<RecordingSystemActions::Record>& records,
                    RecordingSystemActions::Record::Kind kind) {
  size_t n = 0;
  for (const auto& r : records) n += r.kind == kind ? 1 : 0;
  return n;
}

// Date-and-time record: microseconds (4, big-endian), second, minute, hour, day, month from 0,
// years since 1900.
Bytes DateTimeRecord(uint32_t micro, int sec, int min, int hour, int mday, int mon, int year) {
  return Record(
      15, {static_cast<uint8_t>(micro >> 24), static_cast<uint8_t>(micro >> 16),
           static_cast<uint8_t>(micro >> 8), static_cast<uint8_t>(micro), static_cast<uint8_t>(sec),
           static_cast<uint8_t>(min), static_cast<uint8_t>(hour), static_cast<uint8_t>(mday),
           static_cast<uint8_t>(mon), static_cast<uint8_t>(year)});
}

Bytes TimeZoneRecord(const std::string& name) {
  return Record(16, Bytes(name.begin(), name.end()));
}

constexpr int32_t kEnabledBit = 0x01;
constexpr int32_t kEStoppedBit = 0x08;

}  // namespace

class RequestsTest : public LinkFixture {
 protected:
  void SetUp() override {
    LinkFixture::SetUp();
    gTcpConnected = false;
    TakeVersions();
    settings.decoderFactory = SpyFactory;
  }

  // Sends the packet and waits for its reply and what the delivery thread sends after it; fails
  // the test when no reply comes.
  Bytes answer(const Bytes& packet) {
    Bytes reply = exchange(packet);
    EXPECT_FALSE(reply.empty());
    waitForDelivery();
    return reply;
  }

  uint16_t seq = 0;
  Bytes next(uint8_t control = 0, uint8_t request = 0, std::vector<Bytes> records = {}) {
    return answer(ControlPacket(++seq, control, request, 0, std::move(records)));
  }
};

TEST_F(RequestsTest, RebootRequestIsRecordedNeverPerformed) {
  startLink();
  next(0, kRequestReboot);
  EXPECT_EQ(CountRecords(actions.records(), RecordingSystemActions::Record::kReboot), 1u);
}

TEST_F(RequestsTest, RestartRequestRunsTheScriptOnceOnItsRisingEdge) {
  // The script records its arguments and its signal state: blocked signals (SigBlk) and ignored
  // ones (SigIgn) must both be empty, although the daemon's threads block every signal. The reader
  // is exec'd: a shell blocks every signal while it waits for a child, so it cannot read its own.
  tree.write("/usr/local/qmt/bin/qmtKillRobot.sh",
             "#!/bin/sh\necho \"run $*\" >> \"$(dirname \"$0\")/runs.log\"\n"
             "exec grep -E '^Sig(Blk|Ign)' /proc/self/status >> \"$(dirname \"$0\")/runs.log\"\n");
  ::chmod(tree.path("/usr/local/qmt/bin/qmtKillRobot.sh").c_str(), 0755);
  startLink();
  for (int i = 0; i < 4; ++i) next(0, kRequestRestart);
  next();
  next(0, kRequestRestart);
  std::string log = tree.read("/usr/local/qmt/bin/runs.log");
  EXPECT_EQ(log,
            "run -r\nSigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n"
            "run -r\nSigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
  auto records = actions.records();
  ASSERT_EQ(CountRecords(records, RecordingSystemActions::Record::kRunScript), 2u);
  EXPECT_EQ(records[0].path, tree.path("/usr/local/qmt/bin/qmtKillRobot.sh"));
  EXPECT_EQ(records[0].arguments, std::vector<std::string>{"-r"});
  EXPECT_EQ(records[0].result, 0);
}

TEST_F(RequestsTest, DateAndTimeSetTheClockThroughTheActionsAndEndTheRequest) {
  startLink();
  Bytes reply = next();
  EXPECT_EQ(reply[7] & 0x01, 0x01);  // the new decoder asks for date and time
  next(0, 0, {DateTimeRecord(250000, 56, 34, 12, 5, 2, 124)});
  std::tm tm{};
  tm.tm_sec = 56;
  tm.tm_min = 34;
  tm.tm_hour = 12;
  tm.tm_mday = 5;
  tm.tm_mon = 2;
  tm.tm_year = 124;
  auto records = actions.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].kind, RecordingSystemActions::Record::kSetTimeOfDay);
  EXPECT_EQ(records[0].seconds, static_cast<uint32_t>(timegm(&tm)));
  EXPECT_EQ(records[0].microseconds, 250000u);
  EXPECT_EQ(next()[7] & 0x01, 0x00);
}

TEST_F(RequestsTest, ClockWithoutPermissionIsReported) {
  actions.setTimeOfDayResult(EPERM);
  startLink();
  ::testing::internal::CaptureStdout();
  next(0, 0, {DateTimeRecord(0, 0, 0, 0, 1, 0, 124)});
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("No permission to set Time of Day!\n"), std::string::npos) << out;
}

TEST_F(RequestsTest, TimeZoneFromTheDriverStationMovesTheLinkOnlyToAZoneFile) {
  tree.write("/usr/share/zoneinfo/Europe/Berlin", "TZif");
  tree.write("/usr/share/zoneinfo/UTC", "TZif");
  tree.makeDirs("/etc/vqsys/share");
  const std::string link = tree.path("/etc/vqsys/share/localtime");
  ASSERT_EQ(::symlink(tree.path("/usr/share/zoneinfo/UTC").c_str(), link.c_str()), 0);
  startLink();
  auto target = [&] {
    char buffer[4096];
    ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
    return n < 0 ? std::string() : std::string(buffer, static_cast<size_t>(n));
  };
  next(0, 0, {TimeZoneRecord("../../../../etc")});
  EXPECT_EQ(target(), tree.path("/usr/share/zoneinfo/UTC"));
  next(0, 0, {TimeZoneRecord("Europe/Berlin")});
  EXPECT_EQ(target(), tree.path("/usr/share/zoneinfo/Europe/Berlin"));
}

TEST_F(RequestsTest, VersionListWaitsForTheTcpStreamAndGoesOutOncePerRequest) {
  tree.write("/etc/vqsys/share/wvh_imagemetadata.ini",
             "[ImageMetadata]\nIMAGEVERSION = 2023_v3.1\n");
  tree.write("/tmp/qmt_versions/abc.txt", "1.2.3\n");
  startLink();
  const std::vector<VersionEntry> expected = {
      {0, "Kestrel Image", "2023_v3.1"}, {0, "abc", "1.2.3"}, {0, "", ""}};

  next(0, kRequestVersions);
  next(0, kRequestVersions);
  EXPECT_TRUE(TakeVersions().empty());
  gTcpConnected = true;
  next(0, kRequestVersions);
  EXPECT_EQ(TakeVersions(), expected);
  next(0, kRequestVersions);
  EXPECT_TRUE(TakeVersions().empty());
  // Dropping and raising the request sends it again.
  next();
  next(0, kRequestVersions);
  EXPECT_EQ(TakeVersions(), expected);
}

TEST_F(RequestsTest, VersionListGoesToTheNextDriverStationAfterALostLink) {
  gTcpConnected = true;
  startLink();
  FakeNow() = 5000.0;
  next(0, kRequestVersions);
  EXPECT_EQ(TakeVersions().size(), 2u);
  idlePassAt(5006.0);
  ASSERT_EQ(link->getCommProtocolVersion(), -1);
  // A new driver station asks at once: it must get the list although the request never dropped.
  seq = 0;
  next(0, kRequestVersions);
  EXPECT_EQ(TakeVersions().size(), 2u);
}

TEST_F(RequestsTest, EnableFollowsTheDriverStationAndEStopLatchesUntilReserved) {
  startLink();
  ::testing::internal::CaptureStdout();
  next(kControlEnabled);
  link->userProgramPing();
  EXPECT_EQ(controlWord() & kEnabledBit, kEnabledBit);
  next(0);
  EXPECT_EQ(controlWord() & kEnabledBit, 0);

  next(kControlEnabled | kControlEStop);
  next(kControlEnabled | kControlEStop);
  EXPECT_EQ(controlWord() & kEStoppedBit, kEStoppedBit);
  // The driver station clears the stop: it stays latched.
  next(kControlEnabled);
  EXPECT_EQ(controlWord() & kEStoppedBit, kEStoppedBit);
  EXPECT_EQ(controlWord() & kEnabledBit, 0);
  std::string out = ::testing::internal::GetCapturedStdout();
  size_t first = out.find("E-Stopped!\n");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(out.find("E-Stopped!\n", first + 1), std::string::npos);

  // A reserve while stopped, then a packet without the stop: released. The reserve also marks the
  // program as started and reaches the FPGA.
  next(kControlEnabled | kControlEStop);
  link->observeUserProgramReserve();
  EXPECT_EQ(fabriclink_sim::GetReserveCount(), 1u);
  Bytes reply = next(kControlEnabled | kControlEStop, kRequestBit4);
  EXPECT_EQ(reply[3] & 0x80, 0x00);  // the reply reports no stop while the release is pending
  EXPECT_EQ(reply[3] & 0x08, 0x08);  // user program started
  next(0, kRequestBit4);
  EXPECT_EQ(controlWord() & kEStoppedBit, 0);
  link->userProgramPing();
  next(kControlEnabled, kRequestBit4);
  EXPECT_EQ(controlWord() & kEnabledBit, kEnabledBit);
}

TEST_F(RequestsTest, SilentUserProgramDisablesTheRobotAfter50PacketsUnlessOnTheField) {
  struct Case {
    uint8_t field;
    bool stillEnabled;
  };
  for (Case c : {Case{0, false}, Case{kControlFieldAttached, true}}) {
    startLink();
    seq = 0;
    link->userProgramPing();
    next(kControlEnabled | c.field);
    ASSERT_EQ(controlWord() & kEnabledBit, kEnabledBit);
    // Packets 2 to 49 after the ping keep it alive; the 50th marks the program interrupted and the
    // next packet acts on it.
    for (int i = 0; i < 49; ++i) next(kControlEnabled | c.field);
    EXPECT_EQ(controlWord() & kEnabledBit, kEnabledBit);
    // The heartbeat is counted after the reply has left.
    EXPECT_TRUE(WaitFor([&] { return !link->isUserCodeAlive(); }));
    Bytes reply = next(kControlEnabled | c.field);
    EXPECT_EQ((controlWord() & kEnabledBit) != 0, c.stillEnabled) << int(c.field);
    EXPECT_EQ(reply[4] & 0x20, 0x00);  // user code no longer alive
    stopLink();
  }
}

TEST_F(RequestsTest, ControlWordKeepsTheCallersOtherBits) {
  startLink();
  int32_t word = static_cast<int32_t>(0xFFFFFFC0u);
  EXPECT_EQ(link->getControlWord(&word), 0);
  EXPECT_EQ(static_cast<uint32_t>(word), 0xFFFFFFC0u);
  EXPECT_EQ(link->getControlWord(nullptr), 0);
  next(kControlEnabled | kControlAutonomous | kControlFieldAttached);
  word = 0;
  link->getControlWord(&word);
  EXPECT_EQ(word, 0x01 | 0x02 | 0x10 | 0x20);
}

TEST_F(RequestsTest, ObservedModesGoOutOnceWithTheNextReply) {
  startLink();
  next();
  link->observeUserProgramTest();
  link->observeUserProgramTest();
  link->observeUserProgramDisabled();
  EXPECT_EQ(next()[4] & 0x0F, 0x08 | 0x01);
  EXPECT_EQ(next()[4] & 0x0F, 0x00);
}
