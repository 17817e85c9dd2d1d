// The field upgrade and mode switches against the simulated adapter, with the sleeps recorded
// instead of slept.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include "ChildWithDeadline.h"
#include "FieldUpgrade.h"
#include "PkfBuilder.h"
#include "ServiceRequests.h"
#include "SimulatedAdapters.h"

namespace nFctl {
namespace {

using ferrolink_sim::Fault;
using ferrolink_sim::FaultKind;
using ferrolink_sim::Mode;
using testing::BuildPkf;
using testing::PkfSectorSpec;
using testing::SectorData;
using testing::SimulatedAdapters;

// Drives FieldUpgrade through its whole path: read and check the file, switch the adapter to its
// bootloader, erase, flash, validate, and start the application. The fixture adds one simulated
// adapter, writes firmware files built from sector lists, and records each requested sleep instead
// of waiting. Tests compare the result code, the requests counted by service number, the flash
// state and the exact list of sleeps. Faults and adapter settings are put in place before the
// upgrade starts, since they steer how the simulator answers during it.
class FctlFieldUpgrade : public ::testing::Test {
 protected:
  void SetUp() override {
    adapter_ = sim_.Add(serial_, "Arm");
    env_.sysfsRoot = sim_.SysfsRoot();
    env_.system = &sim_.System();
    env_.sleep = [this](uint32_t ms) { sleeps_.push_back(ms); };
    // The gap between sectors 1 and 5 makes the number of sectors erased differ from the number
    // written.
    sectors_ = {{0, SectorData(0, 64)}, {1, SectorData(1, 64)}, {5, SectorData(5, 64)}};
  }
  std::string WritePkf(const std::vector<PkfSectorSpec>& sectors, uint8_t product = 27) {
    std::vector<uint8_t> bytes = BuildPkf(product, "fw", sectors);
    // The counter gives each file its own name. Tables build several files before using the first,
    // and a shared name would leave them all with the last content.
    const std::string name = "fw" + std::to_string(++files_) + ".pkf";
    return sim_.Directory().Write(name, std::string(bytes.begin(), bytes.end()));
  }
  int32_t Upgrade(const std::string& path, bool verbose = false) {
    return FieldUpgrade(serial_.c_str(), path, verbose, env_);
  }
  uint32_t Requests(int service) { return ferrolink_sim::GetAdapter(adapter_).requests[service]; }
  // One poll for the returning adapter is a sleep of 100 ms, so n polls appear as n equal entries.
  std::vector<uint32_t> Polls(size_t n) { return std::vector<uint32_t>(n, 100); }
  static std::vector<uint32_t> Join(std::vector<uint32_t> a, const std::vector<uint32_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }

  SimulatedAdapters sim_;
  std::string serial_ = SimulatedAdapters::Serial(4);
  int adapter_ = 0;
  DeviceEnvironment env_;
  std::vector<uint32_t> sleeps_;
  std::vector<PkfSectorSpec> sectors_;
  int files_ = 0;
};

TEST_F(FctlFieldUpgrade, FlashesFromTheApplicationAndRunsIt) {
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(Upgrade(WritePkf(sectors_), true), 0);
  // Progress is printed before each sector as whole percent of the sectors done: 0 of 3, 1 of 3
  // and 2 of 3 give 0, 33 and 66. No 100% line appears, because validation follows the last
  // sector.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "  Opening PKF...\n  Checking PKF...\n  Checking Device...\n  Erasing...\n  Flashing...  0%\n"
            "  Flashing...  33%\n  Flashing...  66%\n  Validating...\n  Running Application...\n");
  ferrolink_sim::Adapter a = ferrolink_sim::GetAdapter(adapter_);
  EXPECT_EQ(a.spec.mode, Mode::kApplication);
  // The erase covers the range from 0 up to the highest address, so address 5 means 5 + 1 = 6
  // sectors, unused ones included.
  EXPECT_EQ(a.flash.erasedSectors, 6u);  // sectors 0, 1 and 5
  EXPECT_EQ(a.flash.sectorsWritten, 3u);
  EXPECT_EQ(a.flash.checksum, testing::FlashChecksum(sectors_));
  // One re-enumeration enters the bootloader and one returns to the application, each after a
  // fixed 800 ms wait.
  EXPECT_EQ(a.reenumerations, 2u);
  EXPECT_EQ(sleeps_, (std::vector<uint32_t>{800, 800}));
  EXPECT_EQ(ferrolink_sim::OpenSocketCount(), 0);
}

TEST_F(FctlFieldUpgrade, BootloaderAdapterSkipsTheSwitch) {
  ferrolink_sim::ModifyAdapter(adapter_, [](ferrolink_sim::Adapter& a) { a.spec.mode = Mode::kBootloader; });
  EXPECT_EQ(Upgrade(WritePkf(sectors_)), 0);
  // 0xB9 asks for the bootloader and 0xB7 for the erase. An adapter already in its bootloader gets
  // the erase without the switch, so the single 800 ms wait belongs to the start of the
  // application.
  EXPECT_EQ(Requests(0xB9), 0u);
  EXPECT_EQ(Requests(0xB7), 1u);
  EXPECT_EQ(sleeps_, (std::vector<uint32_t>{800}));
}

TEST_F(FctlFieldUpgrade, RefusedSectorLeavesTheBootloader) {
  Fault refuse;
  refuse.kind = FaultKind::kNegativeReply;
  refuse.serviceId = 0xB1;
  // The first sector passes and the second is refused, hence two 0xB1 requests for three sectors.
  // The adapter's own code 250 is replaced by -203, and the validation request 0xB5 is not sent.
  refuse.skip = 1;
  refuse.code = 250;
  ferrolink_sim::InjectFault(adapter_, refuse);
  EXPECT_EQ(Upgrade(WritePkf(sectors_)), -203);
  EXPECT_EQ(Requests(0xB1), 2u);
  EXPECT_EQ(Requests(0xB5), 0u);
  EXPECT_EQ(ferrolink_sim::GetAdapter(adapter_).spec.mode, Mode::kBootloader);
  // Run again from the bootloader: no switch, and it completes.
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(Upgrade(WritePkf(sectors_), true), 0);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("  Checking Device...\n  Erasing...\n"), std::string::npos) << out;
  // The counter runs across both upgrades, so a total of 1 means that the second one sent no
  // switch request.
  EXPECT_EQ(Requests(0xB9), 1u);
}

TEST_F(FctlFieldUpgrade, AdapterThatNeverReturns) {
  ferrolink_sim::ModifyAdapter(adapter_, [](ferrolink_sim::Adapter& a) { a.reenumerationPolls = -1; });
  EXPECT_EQ(Upgrade(WritePkf(sectors_)), -103);
  EXPECT_EQ(sleeps_, Join({800}, Polls(25)));  // about 3.3 seconds after the request
  // Nothing is erased unless the adapter has come back in its bootloader, so the existing firmware
  // is not touched on this path.
  EXPECT_EQ(Requests(0xB7), 0u);
}

TEST_F(FctlFieldUpgrade, AdapterAwayForSomePollsComesBack) {
  ferrolink_sim::ModifyAdapter(adapter_, [](ferrolink_sim::Adapter& a) { a.reenumerationPolls = 3; });
  EXPECT_EQ(Upgrade(WritePkf(sectors_)), 0);
  // Three failed reopens for each switch: the third poll brings the adapter back, after the list
  // of that try was read.
  EXPECT_EQ(sleeps_, Join(Join({800}, Polls(3)), Join({800}, Polls(3))));
}

TEST_F(FctlFieldUpgrade, WrongStatusLetterFallsBackToTheModeStatus) {
  ferrolink_sim::ModifyAdapter(adapter_, [](ferrolink_sim::Adapter& a) { a.sysfsLetter = 'X'; });
  EXPECT_EQ(Upgrade(WritePkf(sectors_)), 0);
  // The list never shows the expected letter, so each switch uses up its 25 polls. Only then is
  // the adapter asked for its mode, and that answer lets the upgrade go on.
  EXPECT_EQ(sleeps_, Join(Join({800}, Polls(25)), Join({800}, Polls(25))));
  EXPECT_EQ(ferrolink_sim::GetAdapter(adapter_).spec.mode, Mode::kApplication);
}

TEST_F(FctlFieldUpgrade, FileProblemsStopBeforeTheAdapter) {
  std::vector<PkfSectorSpec> bit31 = sectors_;
  // Addresses are handled as signed numbers, so 0xFFFFFFFF reads as -1, the same value that marks
  // the end of the sector walk. The file has to be refused, not taken as ending early.
  bit31.insert(bit31.begin() + 1, {0xFFFFFFFFu, SectorData(9, 64)});
  std::vector<PkfSectorSpec> negative = sectors_;
  negative.push_back({0x80000000u, SectorData(9, 64)});
  std::vector<PkfSectorSpec> tooMany = sectors_;
  // The erase count is the highest address plus one: 0xFFFF + 1 = 0x10000, which no longer fits in
  // 16 bits.
  tooMany.push_back({0xFFFF, SectorData(9, 64)});  // erase count 0x10000
  std::vector<PkfSectorSpec> badHeader = sectors_;
  // The data keeps its 64 bytes, so the file length is still right and only the sector's own
  // header gives the problem away.
  badHeader[2].declaredSize = 63;
  struct Case {
    const char* what;
    std::string path;
    int32_t result;
    const char* lastText;
  } cases[] = {
      {"missing file", sim_.Directory().File("absent.pkf"), -206, "  Opening PKF...\n"},
      {"directory", sim_.Directory().Path(), -206, "  Opening PKF...\n"},
      {"wrong product", WritePkf(sectors_, 28), -202, "  Checking PKF...\n"},
      {"0xFFFFFFFF in the middle", WritePkf(bit31), -203, "  Checking Device...\n"},
      {"address with bit 31 last", WritePkf(negative), -203, "  Checking Device...\n"},
      {"erase count above 16 bits", WritePkf(tooMany), -203, "  Checking Device...\n"},
      {"bad sector header", WritePkf(badHeader), -203, "  Checking Device...\n"},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(Upgrade(c.path, true), c.result) << c.what;
    const std::string out = ::testing::internal::GetCapturedStdout();
    // Guards the subtraction below, which would wrap around if the output were shorter than the
    // expected text.
    ASSERT_GE(out.size(), std::string(c.lastText).size());
    // Only the end of the output is compared, since the last message tells how far the upgrade got
    // before it stopped.
    EXPECT_EQ(out.substr(out.size() - std::string(c.lastText).size()), c.lastText) << c.what;
  }
  // Even the cases that reach "Checking Device..." stop before a single request is sent, so a bad
  // file cannot cost the adapter its firmware.
  EXPECT_TRUE(ferrolink_sim::GetAdapter(adapter_).requests.empty());
}

// A FIFO used to block the open for good, before the regular-file check; it is refused at once now.
// The upgrade runs in a child so a regression fails at the deadline instead of hanging.
TEST_F(FctlFieldUpgrade, FifoAsFirmwareFileIsRefusedWithoutWaiting) {
  const std::string fifo = sim_.Directory().File("fw.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // An exit status cannot carry a negative number, so the result is negated: -206 arrives as 206,
  // while -1 remains free for the deadline.
  const int status = testing::RunInChildWithDeadline([&] { return -Upgrade(fifo); });
  EXPECT_EQ(status, 206) << "the open of the FIFO blocked (-1) or gave another result";
  EXPECT_TRUE(ferrolink_sim::GetAdapter(adapter_).requests.empty());
}

TEST_F(FctlFieldUpgrade, HighestSixteenBitCountIsErased) {
  // 0xFFFE + 1 = 0xFFFF is the largest erase count that fits in 16 bits, the accepted neighbour of
  // the refused 0xFFFF address.
  std::vector<PkfSectorSpec> top = {{0xFFFE, SectorData(1, 16)}};
  ferrolink_sim::ModifyAdapter(adapter_, [](ferrolink_sim::Adapter& a) { a.spec.mode = Mode::kBootloader; });
  EXPECT_EQ(Upgrade(WritePkf(top)), 0);
  EXPECT_EQ(ferrolink_sim::GetAdapter(adapter_).flash.erasedSectors, 0xFFFFu);
}

TEST_F(FctlFieldUpgrade, DeviceFailuresEndWithACode) {
  // A loss of the device while flashing gives -203, however it happens. Codes that the adapter
  // itself sends for a refused switch, erase or validation, such as 0x22 or 17, are returned
  // unchanged.
  struct Case {
    const char* what;
    Fault fault;
    int32_t result;
  } cases[] = {
      {"vanishes mid-flash", {FaultKind::kIoctlFails, -1, 6, -1, 0, ENODEV}, -203},
      {"gone mid-flash", {FaultKind::kIoctlFails, 0xB1, 2, -1, 0, ENXIO}, -203},
      {"gone before validation", {FaultKind::kIoctlFails, 0xB5, 0, -1, 0, ENXIO}, -1007},
      {"send fails mid-flash", {FaultKind::kSendFailed, 0xB1, 1, -1}, -203},
      {"refuses the erase", {FaultKind::kNegativeReply, 0xB7, 0, 1, 0x22}, 0x22},
      {"does not validate", {FaultKind::kNegativeReply, 0xB5, 0, 1, 17}, 17},
      {"mode status lost", {FaultKind::kReceiveFailed, 0xBB, 0, 1}, -1009},
      {"bootloader request refused", {FaultKind::kNegativeReply, 0xB9, 0, 1, 0x22}, 0x22},
  };
  for (const Case& c : cases) {
    // Each row needs a fresh simulator, or the fault and mode of the previous row would carry
    // over. The sysfs root is set again before the adapter is added, and the new index is kept for
    // the fault.
    ferrolink_sim::Reset();
    ferrolink_sim::SetSysfsRoot(sim_.SysfsRoot());
    adapter_ = sim_.Add(serial_, "Arm");
    ferrolink_sim::InjectFault(adapter_, c.fault);
    EXPECT_EQ(Upgrade(WritePkf(sectors_)), c.result) << c.what;
    EXPECT_EQ(ferrolink_sim::OpenSocketCount(), 0) << c.what;
  }
}

TEST_F(FctlFieldUpgrade, UnconfirmedApplicationIsNotRun) {
  ferrolink_sim::ModifyAdapter(adapter_, [](ferrolink_sim::Adapter& a) { a.validateReply = 0; });
  // The adapter answered the validation but did not confirm the application. That gives -107,
  // unlike a refusal, whose code is passed through, and the start request 0xB8 is held back.
  EXPECT_EQ(Upgrade(WritePkf(sectors_)), -107);
  EXPECT_EQ(Requests(0xB8), 0u);
}

TEST_F(FctlFieldUpgrade, NoAdapterOrNoSysfs) {
  EXPECT_EQ(FieldUpgrade(SimulatedAdapters::Serial(9).c_str(), WritePkf(sectors_), false, env_), -102);
  // With no sysfs tree the refresh fails first, so the result is -1 and not the -102 of an unknown
  // serial.
  env_.sysfsRoot = sim_.Directory().File("absent");
  EXPECT_EQ(Upgrade(WritePkf(sectors_)), -1);
  EXPECT_THROW(FieldUpgrade(nullptr, WritePkf(sectors_), false, env_), std::logic_error);
}

TEST_F(FctlFieldUpgrade, SwitchToTheApplicationAcceptsTheModeStatusBit) {
  DeviceList list(sim_.SysfsRoot());
  ASSERT_EQ(list.Refresh(), 0);
  ferrolink_sim::ModifyAdapter(adapter_, [](ferrolink_sim::Adapter& a) {
    a.spec.mode = Mode::kBootloader;
    a.sysfsLetter = 'B';  // comes back showing the wrong letter
  });
  // The list was first read in application mode, so it is read again to match the adapter's new
  // state before the link opens.
  ASSERT_EQ(list.Refresh(), 0);
  AdapterLink link(serial_, false, sim_.System());
  ASSERT_EQ(link.Open(list), 0);
  // The argument true selects the application as the target. The listed letter stays "B" through
  // all 25 polls, so success rests on the mode status alone.
  EXPECT_EQ(SwitchDeviceMode(list, link, true, env_.sleep), 0);
  EXPECT_EQ(sleeps_, Join({800}, Polls(25)));
  uint8_t first = 0, second = 0;
  // The request also shows that the link is open and usable after the switch.
  ASSERT_EQ(RequestModeStatus(link, first, second), 0);
  EXPECT_EQ(first & 1, 1);
}

}  // namespace
}  // namespace nFctl
