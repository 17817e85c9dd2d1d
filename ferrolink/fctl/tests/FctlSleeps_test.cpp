// A storm of signals during the pauses between runs and the waits of a mode switch shortens no
// sleep: an interrupted sleep resumes with the time that remains.
#include <gtest/gtest.h>
#include <sys/time.h>

#include <atomic>
#include <chrono>
#include <csignal>

#include "ActionExecutor.h"
#include "FieldUpgrade.h"
#include "SimulatedAdapters.h"

namespace nFctl {
namespace {

using testing::SimulatedAdapters;

std::atomic<int> gAlarms{0};
void CountAlarm(int) { gAlarms.fetch_add(1); }

// SIGALRM every millisecond while it lives, through a handler installed without SA_RESTART.
class AlarmStorm {
 public:
  AlarmStorm() {
    struct sigaction action {};
    action.sa_handler = CountAlarm;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, &previous_);
    itimerval every{{0, 1000}, {0, 1000}};
    setitimer(ITIMER_REAL, &every, nullptr);
  }
  ~AlarmStorm() {
    itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &previous_, nullptr);
  }

 private:
  struct sigaction previous_ {};
};

double ElapsedMs(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

class FctlSleeps : public ::testing::Test {
 protected:
  void SetUp() override {
    adapter_ = sim_.Add(SimulatedAdapters::Serial(3), "Arm");
    env_.sysfsRoot = sim_.SysfsRoot();
    env_.system = &sim_.System();  // the real, whole-time sleep stays
    gAlarms = 0;
  }
  SimulatedAdapters sim_;
  int adapter_ = 0;
  DeviceEnvironment env_;
};

TEST_F(FctlSleeps, PausesBetweenRunsLastTheirWholeTime) {
  ParsedOptions options;
  options.device = "Arm";
  options.count = 3;
  options.delayMs = 150;
  const auto start = std::chrono::steady_clock::now();
  {
    AlarmStorm storm;
    ASSERT_EQ(ExecuteAction(kActionBlink, options, env_), 0);
  }
  EXPECT_GE(ElapsedMs(start), 300.0);
  EXPECT_GT(gAlarms.load(), 0);
  EXPECT_EQ(ferrolink_sim::GetAdapter(adapter_).blinks, 3u);
}

TEST_F(FctlSleeps, ModeSwitchWaitsLastTheirWholeTime) {
  ferrolink_sim::ModifyAdapter(adapter_, [](ferrolink_sim::Adapter& a) { a.reenumerationPolls = 2; });
  DeviceList list(sim_.SysfsRoot());
  ASSERT_EQ(list.Refresh(), 0);
  AdapterLink link(SimulatedAdapters::Serial(3), false, sim_.System());
  ASSERT_EQ(link.Open(list), 0);
  const auto start = std::chrono::steady_clock::now();
  {
    AlarmStorm storm;
    ASSERT_EQ(SwitchDeviceMode(list, link, false), 0);
  }
  EXPECT_GE(ElapsedMs(start), 800.0 + 2 * 100.0);  // the settling wait and two failed reopens
  EXPECT_GT(gAlarms.load(), 0);
  EXPECT_EQ(ferrolink_sim::GetAdapter(adapter_).spec.mode, ferrolink_sim::Mode::kBootloader);
}

}  // namespace
}  // namespace nFctl
