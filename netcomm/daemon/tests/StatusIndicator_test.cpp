// The status lights as a driver station moves the link object's state, observed through the
// simulated FPGA. The indicator's sleep is replaced by one that records each blink step (its time and
// the lights at that moment) and returns almost at once, so passes run fast and no timing is measured.
#include <mutex>

#include "netcomm/link/tests/LinkTestSupport.h"
#include "netcomm/daemon/StatusIndicator.h"
#include "netcomm/testsupport/ThreadNames.h"

using namespace linktest;
using fabriclink_sim::Block;
using fabriclink_sim::Lights;

namespace {

struct Step {
  uint32_t ms;
  Lights lights;  // comm LED and status light of this pass, mode LED of the pass before
};

std::mutex gStepsLock;
std::vector<Step> gSteps;

void RecordingSleep(uint32_t ms) {
  Lights lights = fabriclink_sim::GetLights();
  {
    std::lock_guard<std::mutex> guard(gStepsLock);
    gSteps.push_back({ms, lights});
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Boots and feeds the simulated watchdog as the link does for an enabled robot, through an object of
// the test's own, so that these tests see an alive watchdog whatever the link's feeding does.
void FeedWatchdog() {
  using namespace nFPGA::nQMT_2023_23_0_0;
  int32_t status = 0;
  std::unique_ptr<tSysWatchdog> watchdog(tSysWatchdog::create(&status));
  ASSERT_TRUE(watchdog);
  for (uint16_t command : {fabriclink_sim::kWatchdogBoot, fabriclink_sim::kWatchdogFeed}) {
    watchdog->writeCommand(command, &status);
    uint32_t challenge = watchdog->readChallenge(&status);
    uint8_t salt = 1;
    while (fabriclink_sim::WatchdogAnswer(challenge, salt) == 0) ++salt;
    watchdog->writeCommand(fabriclink_sim::WatchdogAnswer(challenge, salt), &status);
  }
  ASSERT_EQ(status, 0);
}

size_t StepCount() {
  std::lock_guard<std::mutex> guard(gStepsLock);
  return gSteps.size();
}

void ClearSteps() {
  std::lock_guard<std::mutex> guard(gStepsLock);
  gSteps.clear();
}

}  // namespace

class StatusIndicatorTest : public LinkFixture {
 protected:
  void SetUp() override {
    LinkFixture::SetUp();
    ClearSteps();
    // A fed watchdog stays alive between packets, however slowly the test sends them.
    fabriclink_sim::SetWatchdogTimeoutMs(0);
    StatusIndicator::Settings s;
    s.sleepMs = RecordingSleep;
    StatusIndicator::setSettings(s);
  }

  void TearDown() override {
    // The indicator reads the link object: it goes first, as in the daemon's shut-down.
    if (StatusIndicator::hasInstance()) delete StatusIndicator::getInstance();
    StatusIndicator::setSettings(StatusIndicator::Settings());
    LinkFixture::TearDown();
  }

  uint16_t seq = 0;
  void next(uint8_t control) { ASSERT_FALSE(exchange(ControlPacket(++seq, control)).empty()); }

  // n blink steps of passes that all began after this call. The pass under way may have read the
  // flags before the change, and the mode LED trails by one pass: two steps are skipped.
  std::vector<Step> nextSteps(size_t n) {
    size_t from = StepCount() + 2;
    EXPECT_TRUE(WaitFor([&] { return StepCount() >= from + n; }, 10000));
    std::lock_guard<std::mutex> guard(gStepsLock);
    if (gSteps.size() < from + n) return {};
    return std::vector<Step>(gSteps.begin() + from, gSteps.begin() + from + n);
  }
};

TEST_F(StatusIndicatorTest, WithoutActiveWatchdogTheLightIsSteadyAndCommShowsTheUserProgram) {
  struct Case {
    const char* name;
    bool link;
    bool driverStation;
    bool ping;
    int comm;
  };
  const Case cases[] = {
      {"no link object", false, false, false, 0},
      {"no driver station", true, false, false, 0},
      {"user program not pinging", true, true, false, 2},
      {"user program pinging", true, true, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.link) startLink();
    if (c.ping) link->userProgramPing();
    if (c.driverStation) next(0);
    StatusIndicator::getInstance();
    for (const Step& s : nextSteps(4)) {
      EXPECT_EQ(s.ms, 500u);
      EXPECT_EQ(s.lights.statusLight, 1);
      EXPECT_EQ(s.lights.commLed, c.comm);
      EXPECT_EQ(s.lights.modeLed, 0);
    }
    delete StatusIndicator::getInstance();
    stopLink();
    seq = 0;
  }
}

TEST_F(StatusIndicatorTest, EnabledRobotBlinksAndShowsItsModeTestWinning) {
  startLink();
  link->userProgramPing();
  StatusIndicator::getInstance();
  EXPECT_TRUE(WaitFor([] { return ProcessHasThreadNamed("qmt_stat_ind"); }));
  struct Case {
    const char* name;
    uint8_t control;
    int mode;
  };
  const Case cases[] = {
      {"teleoperated", kControlEnabled, 1},
      {"autonomous", kControlEnabled | kControlAutonomous, 3},
      {"test", kControlEnabled | kControlTest, 2},
      {"test and autonomous", kControlEnabled | kControlTest | kControlAutonomous, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    next(c.control);
    FeedWatchdog();
    ASSERT_TRUE(link->readWatchdogActive());
    std::vector<Step> steps = nextSteps(6);
    ASSERT_EQ(steps.size(), 6u);
    for (size_t i = 0; i < steps.size(); ++i) {
      EXPECT_EQ(steps[i].ms, 200u);
      EXPECT_EQ(steps[i].lights.commLed, 1);
      EXPECT_EQ(steps[i].lights.modeLed, c.mode);
      if (i > 0) {
        EXPECT_NE(steps[i].lights.statusLight, steps[i - 1].lights.statusLight) << i;
      }
    }
  }

  // Shut down in the middle of blinking: the light is left on, and that is the last write.
  fabriclink_sim::TakeLightWrites();
  delete StatusIndicator::getInstance();
  EXPECT_FALSE(StatusIndicator::hasInstance());
  // A joined thread can still be leaving the system's list for a moment.
  EXPECT_TRUE(WaitFor([] { return !ProcessHasThreadNamed("qmt_stat_ind"); }));
  EXPECT_EQ(fabriclink_sim::GetLights().statusLight, 1);
  std::vector<fabriclink_sim::LightWrite> writes = fabriclink_sim::TakeLightWrites();
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.back().light, fabriclink_sim::Light::kStatus);
  EXPECT_EQ(writes.back().value, 1);
  EXPECT_EQ(fabriclink_sim::GetLiveCount(Block::kGlobal), 0u);
}

TEST_F(StatusIndicatorTest, EmergencyStopFlashesCommWhileTheLightStaysSteady) {
  startLink();
  link->userProgramPing();
  next(kControlEnabled);
  FeedWatchdog();
  ASSERT_TRUE(link->readWatchdogActive());
  StatusIndicator::getInstance();
  ::testing::internal::CaptureStdout();
  next(kControlEnabled | kControlEStop);
  ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(link->isEStopped());
  ASSERT_FALSE(link->readWatchdogActive());
  std::vector<Step> steps = nextSteps(6);
  ASSERT_EQ(steps.size(), 6u);
  for (size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(steps[i].ms, 500u);
    EXPECT_EQ(steps[i].lights.statusLight, 1);
    EXPECT_EQ(steps[i].lights.modeLed, 0);
    EXPECT_TRUE(steps[i].lights.commLed == 2 || steps[i].lights.commLed == 0);
    if (i > 0) {
      EXPECT_NE(steps[i].lights.commLed, steps[i - 1].lights.commLed) << i;
    }
  }
}

TEST_F(StatusIndicatorTest, FailedFpgaObjectLeavesTheIndicatorWithoutThreadOrLights) {
  fabriclink_sim::SetCreateStatus(Block::kGlobal, -52001);
  ::testing::internal::CaptureStdout();
  StatusIndicator* indicator = StatusIndicator::getInstance();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "StatusIndicator FPGA Error: -52001\n");
  EXPECT_TRUE(StatusIndicator::hasInstance());
  EXPECT_FALSE(ProcessHasThreadNamed("qmt_stat_ind"));
  EXPECT_EQ(fabriclink_sim::GetLiveCount(Block::kGlobal), 0u);

  // No thread: nothing blinks. Blink steps called directly still keep the table's times.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(StepCount(), 0u);
  struct Case {
    int32_t pattern;
    std::vector<uint32_t> sleeps;  // of an on step followed by an off step
  };
  const Case cases[] = {{2, {900, 900}}, {3, {200, 200}}, {4, {500}}, {6, {500, 500}}};
  for (const Case& c : cases) {
    ClearSteps();
    indicator->blink(c.pattern);
    indicator->blink(c.pattern);
    std::vector<uint32_t> sleeps;
    for (const Step& s : gSteps) sleeps.push_back(s.ms);
    EXPECT_EQ(sleeps, c.sleeps) << "pattern " << c.pattern;
  }

  delete indicator;
  EXPECT_FALSE(StatusIndicator::hasInstance());
  EXPECT_TRUE(fabriclink_sim::TakeLightWrites().empty());
}
