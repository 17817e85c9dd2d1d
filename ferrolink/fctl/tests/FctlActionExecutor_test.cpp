// The action executor: runs, count and delay, the printouts, and the switch values.
#include <gtest/gtest.h>

#include <cstring>

#include "ActionExecutor.h"
#include "SimulatedAdapters.h"

namespace nFctl {
namespace {

using ferrolink_sim::Fault;
using ferrolink_sim::FaultKind;
using testing::SimulatedAdapters;

// Runs ExecuteAction against one simulated adapter named "Arm", recording sleeps instead of
// waiting. A test sets options_, calls Run, then compares the result, output_ and the simulator's
// own state. Each test gets a new fixture, but options_ and the adapter's state carry over between
// Run calls within one test.
class FctlActionExecutor : public ::testing::Test {
 protected:
  void SetUp() override {
    adapter_ = sim_.Add(SimulatedAdapters::Serial(5), "Arm");
    env_.sysfsRoot = sim_.SysfsRoot();
    env_.system = &sim_.System();
    // sleeps_ grows across Run calls until a test clears it.
    env_.sleep = [this](uint32_t ms) { sleeps_.push_back(ms); };
    options_.device = "Arm";
  }
  // Captures standard output around the action, so output_ holds the text of the latest run alone.
  int32_t Run(int32_t code) {
    ::testing::internal::CaptureStdout();
    int32_t result = ExecuteAction(code, options_, env_);
    output_ = ::testing::internal::GetCapturedStdout();
    return result;
  }
  // Returns a copy taken at the moment of the call; changes to the simulated adapter go through
  // ModifyAdapter instead.
  ferrolink_sim::Adapter Adapter() { return ferrolink_sim::GetAdapter(adapter_); }

  SimulatedAdapters sim_;
  int adapter_ = 0;
  DeviceEnvironment env_;
  ParsedOptions options_;
  std::vector<uint32_t> sleeps_;
  std::string output_;
};

// A count of 0 or -5 still runs once, whereas -1 repeats until a run fails. Sleeps fall between
// runs only, so three runs give two. A delay of 2147483648, one above the int32 maximum, gives no
// sleep at all. A failing run ends the sequence, and its code becomes the result.
TEST_F(FctlActionExecutor, RunsCountAndDelay) {
  struct Case {
    int32_t count;
    uint32_t delay;
    uint32_t failingRun;  // 0: none
    int32_t result;
    uint32_t runs;
    std::vector<uint32_t> sleeps;
  } cases[] = {
      {0, 0, 0, 0, 1, {}},
      {-5, 0, 0, 0, 1, {}},
      {3, 500, 0, 0, 3, {500, 500}},
      {1, 500, 0, 0, 1, {}},
      {2, 2147483648u, 0, 0, 2, {}},
      {3, 500, 2, 250, 2, {500}},
      {-1, 7, 5, 250, 5, {7, 7, 7, 7}},
  };
  for (const Case& c : cases) {
    // Request counts and faults left by the previous case are cleared, so c.runs can be compared
    // as an absolute number.
    ferrolink_sim::ModifyAdapter(adapter_, [](ferrolink_sim::Adapter& a) {
      a.requests.clear();
      a.faults.clear();
    });
    if (c.failingRun != 0) {
      Fault refuse;
      refuse.kind = FaultKind::kNegativeReply;
      refuse.serviceId = 0xBD;
      // skip lets the earlier runs pass: failingRun 5 skips four requests and refuses the fifth.
      refuse.skip = c.failingRun - 1;
      refuse.code = 250;
      ferrolink_sim::InjectFault(adapter_, refuse);
    }
    sleeps_.clear();
    options_.count = c.count;
    options_.delayMs = c.delay;
    EXPECT_EQ(Run(kActionBlink), c.result) << c.count;
    EXPECT_EQ(Adapter().requests[0xBD], c.runs) << c.count;
    EXPECT_EQ(sleeps_, c.sleeps) << c.count;
  }
}

// For this action the count is the number of sectors and not of runs, so two cases make two erase
// requests and the delay of 10 is never slept. The request carries 16 bits: 70000 - 65536 = 4464.
TEST_F(FctlActionExecutor, EraseRunsOnceWithTheLowSixteenBitsOfTheCount) {
  ferrolink_sim::ModifyAdapter(adapter_, [](ferrolink_sim::Adapter& a) { a.spec.mode = ferrolink_sim::Mode::kBootloader; });
  struct Case {
    int32_t count;
    uint32_t erased;
  } cases[] = {{300, 300}, {70000, 4464}};
  for (const Case& c : cases) {
    options_.count = c.count;
    options_.delayMs = 10;
    EXPECT_EQ(Run(kActionErase), 0);
    EXPECT_EQ(Adapter().flash.erasedSectors, c.erased);
  }
  EXPECT_EQ(Adapter().flash.eraseRequests, 2u);
  EXPECT_TRUE(sleeps_.empty());
}

// The refusal must come before any traffic, which the empty request map confirms.
TEST_F(FctlActionExecutor, CodesWithoutAnActionAreRefused) {
  for (int32_t code : {0, 12, 17, -1}) EXPECT_EQ(Run(code), -116) << code;
  EXPECT_TRUE(Adapter().requests.empty());
}

// Only lower-case "true" or a non-zero number switches on, and leading space is accepted. Other
// words, "on" and "yes" included, count as false.
TEST_F(FctlActionExecutor, SwitchValuesParseAsBooleans) {
  struct Case {
    const char* text;
    bool on;
  } cases[] = {{"true", true}, {"false", false}, {"1", true}, {"2", true}, {"-1", true}, {"0", false},
               {"on", false},  {"off", false},   {"yes", false}, {"True", false}, {"", false}, {" true", true}};
  for (const Case& c : cases) EXPECT_EQ(ParseOnOff(c.text), c.on) << "'" << c.text << "'";

  options_.switchValue = "on";  // switches the resistor off
  ASSERT_EQ(Run(kActionTermination), 0);
  // Bit 0 of the option flags is inverted: set means the termination resistor is off.
  EXPECT_EQ(Adapter().info.optionFlags & 1, 1);
  options_.switchValue = "1";
  ASSERT_EQ(Run(kActionTermination), 0);
  EXPECT_EQ(Adapter().info.optionFlags & 1, 0);
  options_.switchValue = "true";
  ASSERT_EQ(Run(kActionEsp32), 0);
  // Mask 6 selects bits 1 and 2, where the value 2 stands for enabled.
  EXPECT_EQ(Adapter().info.optionFlags & 6, 2);
  options_.switchValue = "0";
  ASSERT_EQ(Run(kActionCanEnable), 0);
  EXPECT_FALSE(Adapter().status.canEnabled);
}

// "r" only reads, while the other values set first and then read back what is printed. The journal
// is not cleared between cases, so sets is a running total: it stays at 1 for "r", then rises to 2
// for "reset" and 3 for the empty value.
TEST_F(FctlActionExecutor, ShortCircuitDetectionSetsThenReads) {
  struct Case {
    const char* value;
    uint32_t sets;
    const char* printed;
  } cases[] = {{"1", 1, "1"}, {"r", 1, "1"}, {"reset", 2, "0"}, {"", 3, "0"}};
  for (const Case& c : cases) {
    options_.switchValue = c.value;
    ASSERT_EQ(Run(kActionShortCircuitDetection), 0) << c.value;
    EXPECT_EQ(output_, "\tUSB Short Circuit Det:        " + std::string(c.printed) + "\n") << c.value;
    uint32_t sets = 0;
    for (const ferrolink_sim::Request& r : ferrolink_sim::Journal()) sets += r.bytes[10] == 0xC6 && r.bytes[11] == 11;
    EXPECT_EQ(sets, c.sets) << c.value;
  }
}

// An adapter that answers 0 has completed the exchange, yet the action must still fail, here with
// -107.
TEST_F(FctlActionExecutor, ValidationMustConfirm) {
  ferrolink_sim::ModifyAdapter(adapter_, [](ferrolink_sim::Adapter& a) { a.validateReply = 0; });
  EXPECT_EQ(Run(kActionValidate), -107);
  ferrolink_sim::ModifyAdapter(adapter_, [](ferrolink_sim::Adapter& a) { a.validateReply = 1; });
  EXPECT_EQ(Run(kActionValidate), 0);
}

// Zeroes the whole record first, so fields not given here read as empty. strcpy checks no bounds:
// each text must fit its field with its NUL.
DeviceRecord Record(const char* serial, const char* name, const char* status, const char* version) {
  DeviceRecord r;
  std::memset(&r, 0, sizeof r);
  std::strcpy(r.serialNumber, serial);
  std::strcpy(r.name, name);
  std::strcpy(r.status, status);
  std::strcpy(r.version, version);
  return r;
}

// A column is as wide as its longest text plus two spaces, but at least 20. The 25-character name
// gives 27 and the 32-character serial number 34, while the other two columns stay at 20. An empty
// list still prints the header.
TEST(FctlDeviceTable, ColumnsGrowWithTheirLongestText) {
  EXPECT_EQ(FormatDeviceTable({}), "Serial Num          Name                Status              Application Vers    \n");
  const std::string name25(25, 'N');
  std::vector<DeviceRecord> records = {Record("0123", name25.c_str(), "Application", "01.0.0"),
                                       Record("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", "x", "Bootloader", "02.1.3")};
  EXPECT_EQ(FormatDeviceTable(records),
            "Serial Num                        Name                       Status              Application Vers    \n"
            "0123                              " + name25 + "  Application         01.0.0              \n"
            "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345  x                          Bootloader          02.1.3              \n");
}

TEST_F(FctlActionExecutor, ListPrintsTheTable) {
  sim_.Add(SimulatedAdapters::Serial(6), "Leg");
  ASSERT_EQ(Run(kActionList), 0);
  EXPECT_EQ(output_.substr(0, 20), "Serial Num          ");
  EXPECT_NE(output_.find(SimulatedAdapters::Serial(5) + "  Arm"), std::string::npos) << output_;
  EXPECT_NE(output_.find(SimulatedAdapters::Serial(6) + "  Leg"), std::string::npos) << output_;
  // With a root that does not exist the action fails and prints nothing, not even the header that
  // an empty list would get.
  env_.sysfsRoot = sim_.Directory().File("absent");
  EXPECT_EQ(Run(kActionList), -1);
  EXPECT_EQ(output_, "");
}

TEST_F(FctlActionExecutor, InfoPrintoutMatchesTheGoldenText) {
  ferrolink_sim::ModifyAdapter(adapter_, [](ferrolink_sim::Adapter& a) {
    // The values are chosen for their formatting: 4.98765432 prints with six significant digits as
    // 4.98765, 12.0 without a decimal point, a negative utilisation with its sign, and the reset
    // flags as lower-case hex.
    a.status.supply5V = 4.98765432f;
    a.status.supplyVPlus = 12.0f;
    a.status.busUtilisation = -3;
    a.status.resetFlags = 0x1F0;
    // Bit 0 clear prints termination as true, and bits 1 and 2 holding 2 print the ESP32 as
    // enabled.
    a.info.optionFlags = 0x0002;
  });
  ASSERT_EQ(Run(kActionInfo), 0);
  const std::string serial = SimulatedAdapters::Serial(5);
  EXPECT_EQ(output_,
            "\tUSB Serial Number:            " + serial + "\n"
            "\tUSB Firmware Vers:            01.0.0\n"
            "\tUSB Status:                   Application\n"
            "\tUSB Name:                     Arm\n"
            "\tUSB Discovery Status:         \n"
            "\t\n"
            "\tApplication Firmware:         2.1.0.7\n"
            "\tBootloader Firmware:          1.3\n"
            "\tManufacture Date:             Mar 14, 2023\n"
            "\tManufacture Revision:         1.0\n"
            "\tESP32 Enable:                 true\n"
            "\tCAN Bus Termination:          true\n"
            "\t                              \n"
            "\tV+ Supply (V):                12\n"
            "\t5V Supply (V):                4.98765\n"
            "\tCAN Bus Util (%):             -3\n"
            "\tCAN Bus Enable:               true\n"
            "\tReset Flags:                  0x1f0\n");
}

// The two reads differ in weight. A failed status read only drops the lines after the termination
// line, and the action still returns 0. A refusal of service 0xB0 fails the action with its code,
// 17, and leaves the output empty.
TEST_F(FctlActionExecutor, InfoPrintoutShortensWithWhatWasNotRead) {
  Fault fault;
  fault.kind = FaultKind::kCutReply;
  fault.serviceId = 0xC6;
  fault.code = 10;
  ferrolink_sim::InjectFault(adapter_, fault);  // the status reply is too short: no status lines
  ASSERT_EQ(Run(kActionInfo), 0);
  const std::string last = "\tCAN Bus Termination:          true\n";
  ASSERT_GT(output_.size(), last.size());
  EXPECT_EQ(output_.substr(output_.size() - last.size()), last);

  fault.kind = FaultKind::kNegativeReply;
  fault.serviceId = 0xB0;
  fault.code = 17;
  ferrolink_sim::InjectFault(adapter_, fault);
  EXPECT_EQ(Run(kActionInfo), 17);
  EXPECT_EQ(output_, "");
}

// Calls the formatter directly with records that the simulated adapter does not supply: months
// outside 1 to 12, which print as numbers, and a missing USB record, which is replaced by an error
// line.
TEST(FctlInfoPrintout, DatesFlagsAndMissingRecord) {
  DeviceInfo info;
  std::memset(&info, 0, sizeof info);
  info.manufactureMonth = 13;
  info.manufactureDay = 2;
  // The year is stored low byte first: 0x07 * 256 + 0xE8 = 1792 + 232 = 2024.
  info.manufactureYear[0] = 0xE8;  // 2024
  info.manufactureYear[1] = 0x07;
  // All three low bits are set, so bits 1 and 2 hold 3 rather than 2 and the ESP32 prints as
  // false.
  info.optionFlags[0] = 0x07;  // termination off, ESP32 bits 3
  DeviceStatus status;
  std::memset(&status, 0, sizeof status);
  DeviceRecord record;
  std::memset(&record, 0, sizeof record);
  const std::string out = FormatDeviceInfo(false, record, info, true, status);
  // 39 is the length of the error line with its tab and newline, so this also checks that the line
  // comes first.
  EXPECT_EQ(out.substr(0, 39), "\tError: could not find USB device info\n");
  EXPECT_NE(out.find("\tManufacture Date:             13/2/2024\n"), std::string::npos);
  EXPECT_NE(out.find("\tESP32 Enable:                 false\n"), std::string::npos);
  EXPECT_NE(out.find("\tCAN Bus Termination:          false\n"), std::string::npos);
  EXPECT_NE(out.find("\tReset Flags:                  0x0\n"), std::string::npos);
  EXPECT_NE(out.find("\tCAN Bus Enable:               false\n"), std::string::npos);
  info.manufactureMonth = 9;
  EXPECT_NE(FormatDeviceInfo(true, record, info, false, status).find("Sept 2, 2024"), std::string::npos);
  info.manufactureMonth = 0;
  EXPECT_NE(FormatDeviceInfo(true, record, info, false, status).find("0/2/2024"), std::string::npos);
  // Labels are padded to 30 characters; a longer one is neither cut nor separated from its value.
  EXPECT_EQ(LabelLine(std::string(33, 'L'), "v"), "\t" + std::string(33, 'L') + "v\n");
}

}  // namespace
}  // namespace nFctl
