// The user button through the simulated FPGA, with the product's command line under a temporary root
// prefix: the action script is a real child process that leaves marks in the tree. The button thread's
// clock and sleep are replaced: each sleep advances the fake clock by its time and sets the button as
// the test's schedule says for the new time, so presses are exact to the sample and tests run fast.
#include <sys/stat.h>

#include <algorithm>
#include <mutex>

#include "netcomm/link/tests/LinkTestSupport.h"
#include "netcomm/testsupport/ThreadNames.h"
#include "netcomm/daemon/UserButtonAction.h"

using namespace linktest;
using fabriclink_sim::Block;

namespace {

constexpr const char* kScript = "/usr/local/qmt/bin/qmtUserButtonAction.sh";
constexpr uint64_t kStart = 1000;

struct Press {
  uint64_t from;  // pressed while from <= now < to
  uint64_t to;
};

std::atomic<uint64_t> gNow{kStart};
std::atomic<uint32_t> gSleeps{0};
std::mutex gPressesLock;
std::vector<Press> gPresses;

void ApplyButton() {
  std::lock_guard<std::mutex> guard(gPressesLock);
  bool pressed = false;
  for (const Press& p : gPresses) pressed = pressed || (gNow >= p.from && gNow < p.to);
  fabriclink_sim::SetUserButton(pressed);
}

uint64_t FakeTicks() { return gNow; }

void FakeSleep(uint32_t ms) {
  gNow += ms;
  ApplyButton();
  ++gSleeps;
  std::this_thread::sleep_for(std::chrono::microseconds(200));
}

}  // namespace

class UserButtonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fabriclink_sim::Reset();
    nFixedPaths::SetRootPrefix(tree.root());
    nUserButtonAction::Settings s;
    s.ticksMs = FakeTicks;
    s.sleepMs = FakeSleep;
    nUserButtonAction::setSettings(s);
    // Each run appends a line; the script's own signal mask must not carry the thread's.
    writeScript("echo run >> '" + tree.path("/runs") + "'\n");
  }

  void TearDown() override {
    nUserButtonAction::stop();
    nUserButtonAction::setSettings(nUserButtonAction::Settings());
    nFixedPaths::SetRootPrefix("");
  }

  void writeScript(const std::string& body) {
    tree.write(kScript, "#!/bin/bash\n" + body);
    ::chmod(tree.path(kScript).c_str(), 0755);
  }

  void schedule(std::vector<Press> presses) {
    gNow = kStart;
    gSleeps = 0;
    {
      std::lock_guard<std::mutex> guard(gPressesLock);
      gPresses = std::move(presses);
    }
    ApplyButton();
  }

  // Runs the button thread until the fake clock reaches `until`, then stops it (which waits for a
  // running script), and counts the script's runs.
  size_t runUntil(uint64_t until) {
    ::unlink(tree.path("/runs").c_str());
    nUserButtonAction::start();
    EXPECT_TRUE(WaitFor([&] { return gNow >= until; }, 30000));
    nUserButtonAction::stop();
    std::string runs = tree.read("/runs");
    return static_cast<size_t>(std::count(runs.begin(), runs.end(), '\n'));
  }

  TempTree tree;
};

TEST_F(UserButtonTest, APressSampledLongerThanThreeSecondsRunsTheScriptOnce) {
  struct Case {
    uint64_t holdMs;  // samples at 0, 100, ... hold - 100 see the button down
    size_t runs;
  };
  // 3100 ms down: the last sample is 3000 ms after the first, not more. 3200: 3100, more.
  const Case cases[] = {{2900, 0}, {3100, 0}, {3200, 1}, {10000, 1}};
  for (const Case& c : cases) {
    schedule({{kStart, kStart + c.holdMs}});
    EXPECT_EQ(runUntil(kStart + c.holdMs + 1000), c.runs) << "held " << c.holdMs << " ms";
  }
}

TEST_F(UserButtonTest, EachLongPressRunsTheScriptAgain) {
  schedule(
      {{kStart, kStart + 5000}, {kStart + 6000, kStart + 6500}, {kStart + 7000, kStart + 11000}});
  EXPECT_EQ(runUntil(kStart + 12000), 2u);
}

TEST_F(UserButtonTest, StopWaitsForARunningScript) {
  writeScript("touch '" + tree.path("/started") + "'\nsleep 0.3\ntouch '" + tree.path("/done") +
              "'\n");
  schedule({{kStart, kStart + 10000}});
  nUserButtonAction::start();
  ASSERT_TRUE(WaitFor([&] { return ::access(tree.path("/started").c_str(), F_OK) == 0; }, 10000));
  EXPECT_TRUE(ProcessHasThreadNamed("usr_bttn"));
  nUserButtonAction::stop();
  EXPECT_EQ(::access(tree.path("/done").c_str(), F_OK), 0);
  // A joined thread can still be leaving the system's list for a moment.
  EXPECT_TRUE(WaitFor([] { return !ProcessHasThreadNamed("usr_bttn"); }));
  // Stopped: the clock no longer moves.
  uint32_t sleeps = gSleeps;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(gSleeps, sleeps);
}

TEST_F(UserButtonTest, FailedFpgaObjectStartsNoThreadAndRunsNothing) {
  fabriclink_sim::SetCreateStatus(Block::kGlobal, -52001);
  schedule({{0, ~uint64_t(0)}});
  ::testing::internal::CaptureStdout();
  nUserButtonAction::start();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "UserButtonAction FPGA Error: -52001\n");
  EXPECT_FALSE(ProcessHasThreadNamed("usr_bttn"));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(gSleeps, 0u);
  EXPECT_EQ(fabriclink_sim::GetLiveCount(Block::kGlobal), 0u);
  nUserButtonAction::stop();
  EXPECT_EQ(::access(tree.path("/runs").c_str(), F_OK), -1);

  // Once the FPGA object can be made, a new start watches the button again.
  fabriclink_sim::SetCreateStatus(Block::kGlobal, 0);
  schedule({{kStart, kStart + 4000}});
  EXPECT_EQ(runUntil(kStart + 5000), 1u);
}

TEST_F(UserButtonTest, CommandLineRunsBashOnTheScriptUnderTheRootPrefix) {
  EXPECT_EQ(nUserButtonAction::actionCommandLine(),
            L"/bin/bash -c " + std::wstring(tree.root().begin(), tree.root().end()) +
                L"/usr/local/qmt/bin/qmtUserButtonAction.sh");
  nFixedPaths::SetRootPrefix("");
  EXPECT_EQ(nUserButtonAction::actionCommandLine(),
            L"/bin/bash -c /usr/local/qmt/bin/qmtUserButtonAction.sh");
  // A prefix that the word split or bash would read as more than a path runs nothing.
  for (const char* prefix : {"/tmp/a b", "/tmp/x;reboot", "/tmp/$(id)", "/tmp/a\tb"}) {
    nFixedPaths::SetRootPrefix(prefix);
    EXPECT_EQ(nUserButtonAction::actionCommandLine(), L"") << prefix;
  }
}
