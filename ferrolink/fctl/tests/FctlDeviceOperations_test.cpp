// Device operations: each a complete open-work-close sequence against the simulated adapters.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <stdexcept>

#include "DeviceOperations.h"
#include "SimulatedAdapters.h"
#include "StatusReporter.h"

namespace nFctl {
namespace {

using testing::SimulatedAdapters;

// Calls the device operations through their public functions, with the environment pointing at
// simulated adapters, and checks result codes, effects on the adapter and open sockets. SetUp
// wires the simulated sysfs root, the simulated system calls and a sleep that returns at once into
// the environment that the operations receive. A test adds adapters, runs operations by selector,
// then inspects the simulator's state. Operations() supplies one uniform call for each operation
// except the list, so that shared rules such as closing the link are checked in a loop.
class FctlDeviceOperations : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.sysfsRoot = sim_.SysfsRoot();
    env_.system = &sim_.System();
    env_.sleep = [](uint32_t) {};
  }
  SimulatedAdapters sim_;
  DeviceEnvironment env_;
};

// Every operation but the list, on one selector.
std::vector<std::pair<const char*, std::function<int32_t(const char*, const DeviceEnvironment&)>>> Operations() {
  // Each entry drops the operation's output and returns only its code. The labels also matter to
  // the tests: "setup" and "erase" are picked out by name below for their different result or
  // starting mode.
  return {
      {"record", [](const char* s, const DeviceEnvironment& e) { DeviceRecord r; return ReadSelectedDeviceRecord(s, r, e); }},
      {"setup", [](const char* s, const DeviceEnvironment& e) { return SetupDevice(s, e); }},
      {"info", [](const char* s, const DeviceEnvironment& e) { DeviceInfo i; return ReadDeviceInfo(s, i, e); }},
      {"status", [](const char* s, const DeviceEnvironment& e) { DeviceStatus t; return ReadDeviceStatus(s, t, e); }},
      {"blink", [](const char* s, const DeviceEnvironment& e) { return BlinkDevice(s, 1, e); }},
      {"name", [](const char* s, const DeviceEnvironment& e) { return SetDeviceName(s, "n", e); }},
      {"reset", [](const char* s, const DeviceEnvironment& e) { return ResetDevice(s, e); }},
      {"validate", [](const char* s, const DeviceEnvironment& e) { bool v; return ValidateApplication(s, v, false, e); }},
      {"run", [](const char* s, const DeviceEnvironment& e) { return RunApplication(s, e); }},
      {"bootloader", [](const char* s, const DeviceEnvironment& e) { return EnterBootloader(s, e); }},
      {"erase", [](const char* s, const DeviceEnvironment& e) { return EraseDevice(s, 1, e); }},
      {"termination", [](const char* s, const DeviceEnvironment& e) { return SetTermination(s, true, e); }},
      {"esp32", [](const char* s, const DeviceEnvironment& e) { return SetEsp32Enable(s, true, e); }},
      {"can", [](const char* s, const DeviceEnvironment& e) { return SetCanEnable(s, true, e); }},
      {"scd", [](const char* s, const DeviceEnvironment& e) { return SetShortCircuitDetection(s, true, e); }},
      {"scd read", [](const char* s, const DeviceEnvironment& e) { uint8_t v; return GetShortCircuitDetection(s, v, e); }},
  };
}

TEST_F(FctlDeviceOperations, WithoutAdaptersOnlyTheListSucceeds) {
  for (const auto& op : Operations()) {
    // -102 is the code when the selector leads to no device.
    EXPECT_EQ(op.second("*", env_), -102) << op.first;
  }
  std::vector<DeviceRecord> records(3);
  // Having no adapters is a valid answer for the list: it succeeds and clears the three records
  // that the vector held before.
  EXPECT_EQ(ListDevices(records, env_), 0);
  EXPECT_TRUE(records.empty());
  EXPECT_EQ(ferrolink_sim::OpenSocketCount(), 0);
}

TEST_F(FctlDeviceOperations, WithoutSysfsEveryOperationFailsWithTheRefresh) {
  sim_.Add(SimulatedAdapters::Serial(1), "Arm");
  env_.sysfsRoot = sim_.Directory().File("absent");
  for (const auto& op : Operations()) {
    // A failed refresh gives -1 from the operations, except that setup reports its failures to
    // reach a device as -102.
    EXPECT_EQ(op.second("*", env_), std::string(op.first) == "setup" ? -102 : -1) << op.first;
  }
  std::vector<DeviceRecord> records(2);
  EXPECT_EQ(ListDevices(records, env_), -1);
  // When the refresh fails, the caller's vector stays as it was, in contrast to the successful
  // empty list.
  EXPECT_EQ(records.size(), 2u);
}

TEST_F(FctlDeviceOperations, EveryOperationClosesItsLink) {
  sim_.Add(SimulatedAdapters::Serial(1), "Arm");
  const std::string ok = sim_.Directory().Write("setup.sh", "#!/bin/sh\nexit 0\n");
  ::chmod(ok.c_str(), 0755);
  // Setup runs an external program, so it needs an executable that exits with 0 to succeed in this
  // loop.
  env_.setupProgram = ok;
  for (const auto& op : Operations()) {
    // Operations such as the bootloader entry change the mode, so each round starts again from the
    // application. Without this, the result would depend on the order of the table.
    ferrolink_sim::ModifyAdapter(0, [](ferrolink_sim::Adapter& a) {
      a.spec.mode = ferrolink_sim::Mode::kApplication;
    });
    if (std::string(op.first) == "erase") {
      // Erase is run with the adapter in its bootloader, which replaces the mode just set.
      ferrolink_sim::ModifyAdapter(0, [](ferrolink_sim::Adapter& a) { a.spec.mode = ferrolink_sim::Mode::kBootloader; });
    }
    EXPECT_EQ(op.second(SimulatedAdapters::Serial(1).c_str(), env_), 0) << op.first;
    // Checking inside the loop ties a socket left open to the operation that left it.
    EXPECT_EQ(ferrolink_sim::OpenSocketCount(), 0) << op.first;
  }
  EXPECT_THROW(ResetDevice(nullptr, env_), std::logic_error);
  EXPECT_THROW(SetDeviceName("*", nullptr, env_), std::logic_error);
  // The byte C3 opens a two-byte UTF-8 sequence, and "(" cannot continue it, so the name is
  // rejected as invalid text.
  EXPECT_THROW(SetDeviceName("*", "\xC3(", env_), std::range_error);
  EXPECT_EQ(ferrolink_sim::OpenSocketCount(), 0);
}

TEST_F(FctlDeviceOperations, AnySelectorTakesTheFirstListed) {
  sim_.Add(SimulatedAdapters::Serial(1), "One");
  sim_.Add(SimulatedAdapters::Serial(2), "Two");
  std::vector<DeviceRecord> records;
  ASSERT_EQ(ListDevices(records, env_), 0);
  ASSERT_EQ(records.size(), 2u);
  DeviceRecord record;
  ASSERT_EQ(ReadSelectedDeviceRecord("*", record, env_), 0);
  EXPECT_STREQ(record.serialNumber, records[0].serialNumber);
  ASSERT_EQ(BlinkDevice("*", 7, env_), 0);
  // The list may not follow the order in which the adapters were added. The name of the first
  // record tells which simulator index should have blinked, and 1 - first is then the other one.
  const int first = std::string(records[0].name) == "One" ? 0 : 1;
  EXPECT_EQ(ferrolink_sim::GetAdapter(first).blinks, 1u);
  EXPECT_EQ(ferrolink_sim::GetAdapter(first).lastBlinkLength, 7u);
  EXPECT_EQ(ferrolink_sim::GetAdapter(1 - first).blinks, 0u);
}

TEST_F(FctlDeviceOperations, BootloaderEntryDoesNotWait) {
  const int a = sim_.Add(SimulatedAdapters::Serial(1), "Arm");
  // The adapter stays away for two polls after the switch, long enough for the next operation to
  // miss it.
  ferrolink_sim::ModifyAdapter(a, [](ferrolink_sim::Adapter& x) { x.reenumerationPolls = 2; });
  // Success here means that the request was accepted, not that the adapter is back in its new
  // mode.
  EXPECT_EQ(EnterBootloader("Arm", env_), 0);
  EXPECT_EQ(ResetDevice("Arm", env_), -102);  // still re-enumerating
}

TEST_F(FctlDeviceOperations, ValidationReportsOnlyAConfirmedApplication) {
  const int a = sim_.Add(SimulatedAdapters::Serial(1), "Arm");
  // The reporter is a single shared instance. This marker text shows later whether the unconfirmed
  // validation wrote a status.
  StatusReporter::Instance().SetText("before");
  ferrolink_sim::ModifyAdapter(a, [](ferrolink_sim::Adapter& x) { x.validateReply = 0; });
  // Starting from true proves that the call stores the negative answer. The return code stays 0
  // because the exchange itself worked; only the flag carries the verdict.
  bool valid = true;
  EXPECT_EQ(ValidateApplication("Arm", valid, false, env_), 0);
  EXPECT_FALSE(valid);
  std::string text;
  float value;
  StatusReporter::Instance().GetStatus(text, value);
  EXPECT_EQ(text, "before");

  ferrolink_sim::ModifyAdapter(a, [](ferrolink_sim::Adapter& x) { x.validateReply = 1; });
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(ValidateApplication("Arm", valid, true, env_), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "  Application Successfully Validated\n");
  // The verbose setting lives in the shared reporter, so it is switched off again for the tests
  // that follow in this process.
  StatusReporter::Instance().SetVerbose(false);
  EXPECT_TRUE(valid);
}

TEST_F(FctlDeviceOperations, SetupRunsTheProgramOrFailsAsCouldNotOpen) {
  sim_.Add(SimulatedAdapters::Serial(1), "Arm");
  const std::string log = sim_.Directory().File("setup.log");
  // The script appends its first argument to the log and exits with the number found in the ".rc"
  // file, so one script can play both success and failure.
  const std::string script = sim_.Directory().Write("setup.sh", "#!/bin/sh\necho \"$1\" >> '" + log + "'\nexit \"$(cat '" + log + ".rc')\"\n");
  ::chmod(script.c_str(), 0755);
  env_.setupProgram = script;
  sim_.Directory().Write("setup.log.rc", "0");
  EXPECT_EQ(SetupDevice("Arm", env_), 0);
  sim_.Directory().Write("setup.log.rc", "4");
  // The program's own exit code 4 does not reach the caller, who sees -102.
  EXPECT_EQ(SetupDevice("Arm", env_), -102);
  // Two lines prove that the program ran both times, with the interface name "can0" as its
  // argument, so the second failure came from its exit code.
  EXPECT_EQ(vq::zel::testing::TempDir::Read(log), "can0\ncan0\n");
}

TEST_F(FctlDeviceOperations, SettingsReachTheAdapter) {
  const int a = sim_.Add(SimulatedAdapters::Serial(1), "Arm");
  ASSERT_EQ(SetTermination("Arm", false, env_), 0);
  ASSERT_EQ(SetEsp32Enable("Arm", true, env_), 0);
  ASSERT_EQ(SetCanEnable("Arm", false, env_), 0);
  ASSERT_EQ(SetShortCircuitDetection("Arm", true, env_), 0);
  // 9 is neither off nor on, so a read that stored nothing would be noticed.
  uint8_t scd = 9;
  ASSERT_EQ(GetShortCircuitDetection("Arm", scd, env_), 0);
  EXPECT_EQ(scd, 1);
  DeviceInfo info;
  ASSERT_EQ(ReadDeviceInfo("Arm", info, env_), 0);
  EXPECT_FALSE(info.TerminationOn());
  EXPECT_TRUE(info.Esp32Enabled());
  DeviceStatus status;
  ASSERT_EQ(ReadDeviceStatus("Arm", status, env_), 0);
  EXPECT_FALSE(status.CanBusEnabled());
  // The surrounding spaces are trimmed before the name is stored.
  ASSERT_EQ(SetDeviceName("Arm", "  Elbow  ", env_), 0);
  // The device is still found as "Arm" after the rename. The lookup as "Elbow" comes only after
  // this reset.
  ASSERT_EQ(ResetDevice("Arm", env_), 0);
  EXPECT_EQ(ferrolink_sim::GetAdapter(a).spec.name, "Elbow");
  DeviceRecord record;
  ASSERT_EQ(ReadSelectedDeviceRecord("Elbow", record, env_), 0);
  EXPECT_STREQ(record.name, "Elbow");
}

}  // namespace
}  // namespace nFctl
