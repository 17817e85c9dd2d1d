/*
 * Checks the simulated FabricLink blocks from both sides: the tests act as a client through
 * tSysWatchdog, tPower and tGlobal, and use the fabriclink_sim functions to set inputs, inject
 * failures and read back what was recorded. The simulator's state belongs to the process, not to
 * the objects, so the fixture resets it around each test. Status is passed by pointer and keeps
 * its first error, which is why tests set it back to 0 between expected failures. The last test
 * steers the same state through a control file and a state file named by environment variables.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "KestrelFabricLink.h"
#include "KestrelFabricLinkSim.h"

namespace {

using namespace nFPGA::nQMT_2023_23_0_0;
using fabriclink_sim::Block;

class FabricLinkTest : public ::testing::Test {
 protected:
  // The variables are cleared before the reset so that files named in the caller's environment do
  // not steer a test.
  void SetUp() override {
    unsetenv("KESTREL_FABRICLINK_CONTROL");
    unsetenv("KESTREL_FABRICLINK_STATE");
    fabriclink_sim::Reset();
  }
  // Runs even after a fatal assertion, so the variables set by the file test cannot reach a later
  // test in the same process.
  void TearDown() override { SetUp(); }
};

// Boots and feeds the way the controller's daemon does: command, then the answer to the challenge.
void Answer(tSysWatchdog* wd, uint8_t salt, int32_t* status) {
  // The challenge is read just before it is answered because it changes after an accepted answer;
  // an older one would be refused.
  wd->writeCommand(fabriclink_sim::WatchdogAnswer(wd->readChallenge(status), salt), status);
}

TEST_F(FabricLinkTest, Create_SucceedsByDefaultAndCountsLiveObjects) {
  int32_t status = 0;
  std::unique_ptr<tSysWatchdog> wd(tSysWatchdog::create(&status));
  std::unique_ptr<tPower> power(tPower::create(&status));
  std::unique_ptr<tGlobal> global(tGlobal::create(&status));
  ASSERT_TRUE(wd && power && global);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(fabriclink_sim::GetLiveCount(Block::kWatchdog), 1u);
  wd.reset();
  EXPECT_EQ(fabriclink_sim::GetLiveCount(Block::kWatchdog), 0u);
  // The create count keeps its value when the object is destroyed, unlike the live count.
  EXPECT_EQ(fabriclink_sim::GetCreateCount(Block::kWatchdog), 1u);
}

TEST_F(FabricLinkTest, Create_InjectedFailureReturnsNullAndKeepsFirstError) {
  fabriclink_sim::SetCreateStatus(Block::kPower, -63195);
  int32_t status = 0;
  EXPECT_EQ(tPower::create(&status), nullptr);
  EXPECT_EQ(status, -63195);
  status = -1;  // an earlier error stays
  EXPECT_EQ(tPower::create(&status), nullptr);
  EXPECT_EQ(status, -1);
  // Other blocks are unaffected; clearing the failure lets creation succeed again.
  status = 0;
  std::unique_ptr<tGlobal> global(tGlobal::create(&status));
  EXPECT_TRUE(global);
  // A create status of 0 removes the injected failure.
  fabriclink_sim::SetCreateStatus(Block::kPower, 0);
  std::unique_ptr<tPower> power(tPower::create(&status));
  EXPECT_TRUE(power);
  EXPECT_EQ(status, 0);
}

TEST_F(FabricLinkTest, InjectedCallStatus_AppliesToTheNextCallsOfItsBlockOnly) {
  int32_t status = 0;
  std::unique_ptr<tPower> power(tPower::create(&status));
  std::unique_ptr<tGlobal> global(tGlobal::create(&status));
  // The injected status covers two calls. The readVersion call belongs to another block and uses
  // none of them up, so the two power reads that follow both fail and the third succeeds.
  fabriclink_sim::InjectCallStatus(Block::kPower, -63195, 2);
  global->readVersion(&status);
  EXPECT_EQ(status, 0);
  power->readInputVoltage(&status);
  EXPECT_EQ(status, -63195);
  // An earlier error would stay in status, so without the reset the next check could not tell a
  // new failure from the old one.
  status = 0;
  power->readUserRailFaults(&status);
  EXPECT_EQ(status, -63195);
  status = 0;
  power->readUserRailFaults(&status);
  EXPECT_EQ(status, 0);
  power->readInputVoltage(nullptr);  // a null status is allowed
}

TEST_F(FabricLinkTest, Watchdog_BootFeedKillCycle) {
  fabriclink_sim::SetWatchdogTimeoutMs(0);
  int32_t status = 0;
  std::unique_ptr<tSysWatchdog> wd(tSysWatchdog::create(&status));
  // The top two bits of the status word hold the state: 1 means a boot is needed, 2 means booted.
  // A word of 0x40000000 shifted right by 30 gives 1.
  EXPECT_EQ(wd->readStatus(&status) >> 30, 1u);  // must be booted
  EXPECT_FALSE(wd->readAlive(&status));

  wd->writeCommand(fabriclink_sim::kWatchdogBoot, &status);
  Answer(wd.get(), 0x11, &status);
  EXPECT_EQ(wd->readStatus(&status) >> 30, 2u);
  EXPECT_FALSE(wd->readAlive(&status));  // booted, not yet fed

  wd->writeCommand(fabriclink_sim::kWatchdogFeed, &status);
  Answer(wd.get(), 0x42, &status);
  EXPECT_TRUE(wd->readAlive(&status));

  // A kill works at once, with no answer to a challenge.
  wd->writeCommand(fabriclink_sim::kWatchdogKill, &status);
  EXPECT_FALSE(wd->readAlive(&status));
  EXPECT_EQ(wd->readStatus(&status) >> 30, 1u);
  // A feed without a boot does nothing.
  wd->writeCommand(fabriclink_sim::kWatchdogFeed, &status);
  Answer(wd.get(), 0x42, &status);
  EXPECT_FALSE(wd->readAlive(&status));

  fabriclink_sim::WatchdogState s = fabriclink_sim::GetWatchdogState();
  EXPECT_EQ(s.boots, 1u);
  EXPECT_EQ(s.feeds, 1u);
  EXPECT_EQ(s.kills, 1u);
  // The one bad answer is the last one above, given to a feed while the watchdog was not booted;
  // it is not counted as a feed.
  EXPECT_EQ(s.badAnswers, 1u);
  EXPECT_EQ(status, 0);
}

TEST_F(FabricLinkTest, Watchdog_WrongAnswerOrStaleChallengeDoesNotBoot) {
  fabriclink_sim::SetWatchdogTimeoutMs(0);
  int32_t status = 0;
  std::unique_ptr<tSysWatchdog> wd(tSysWatchdog::create(&status));
  uint32_t challenge = wd->readChallenge(&status);
  wd->writeCommand(fabriclink_sim::kWatchdogBoot, &status);
  // Flipping the lowest bit spoils the answer but leaves bit 15 clear, so the word still has the
  // form of an answer.
  wd->writeCommand(static_cast<uint16_t>(fabriclink_sim::WatchdogAnswer(challenge, 5) ^ 1), &status);
  EXPECT_EQ(wd->readStatus(&status) >> 30, 1u);
  // Boot properly; the challenge then changes, so the old answer no longer feeds.
  wd->writeCommand(fabriclink_sim::kWatchdogBoot, &status);
  // The first challenge is still valid here: a wrong answer does not replace it, only an accepted
  // one does.
  wd->writeCommand(fabriclink_sim::WatchdogAnswer(challenge, 5), &status);
  EXPECT_EQ(wd->readStatus(&status) >> 30, 2u);
  EXPECT_NE(wd->readChallenge(&status), challenge);
  wd->writeCommand(fabriclink_sim::kWatchdogFeed, &status);
  wd->writeCommand(fabriclink_sim::WatchdogAnswer(challenge, 5), &status);
  EXPECT_FALSE(wd->readAlive(&status));
  // One is the flipped answer, the other the answer to the outdated challenge.
  EXPECT_EQ(fabriclink_sim::GetWatchdogState().badAnswers, 2u);
}

TEST_F(FabricLinkTest, Watchdog_ExpiresWithoutFeedAndCountsIt) {
  fabriclink_sim::SetWatchdogTimeoutMs(1);
  // Starting values that differ from each other and from 0 show which counter the expiry changes.
  fabriclink_sim::SetWatchdogCounters(3, 7);
  int32_t status = 0;
  std::unique_ptr<tSysWatchdog> wd(tSysWatchdog::create(&status));
  wd->writeCommand(fabriclink_sim::kWatchdogBoot, &status);
  Answer(wd.get(), 1, &status);
  wd->writeCommand(fabriclink_sim::kWatchdogFeed, &status);
  Answer(wd.get(), 2, &status);
  // Twenty times the timeout, so the feed has surely expired by the next read.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(wd->readAlive(&status));
  uint32_t word = wd->readStatus(&status);
  EXPECT_EQ(word >> 30, 1u);
  // Below the state lie two 15-bit counters. The expiry raises the upper one from 3 to 4 and
  // leaves the lower at 7, so the whole word is 0x40020007.
  EXPECT_EQ((word >> 15) & 0x7FFF, 4u);
  EXPECT_EQ(word & 0x7FFF, 7u);
}

TEST_F(FabricLinkTest, AnswersNeverLookLikeCommands) {
  for (uint32_t challenge : {0u, 0xFFFFFFFFu, 0xA5A5A5A5u, 0x12345678u}) {
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never
    // end.
    for (int salt = 0; salt < 256; ++salt) {
      uint16_t a = fabriclink_sim::WatchdogAnswer(challenge, static_cast<uint8_t>(salt));
      // Commands and answers go through the same writeCommand call, so an answer has to keep bit
      // 15 clear to be told apart.
      EXPECT_EQ(a & 0x8000, 0);
    }
  }
}

TEST_F(FabricLinkTest, InputsAndIdentityReadBackAsSet) {
  const uint32_t hw[4] = {1, 2, 3, 4};
  fabriclink_sim::SetInputVoltageRaw(1234);
  fabriclink_sim::SetUserRailFaults(0x01020304);
  // The top byte is set on purpose: the deltas read back with only their lower 24 bits,
  // 0x000A0B0C, while the faults keep all 32.
  fabriclink_sim::SetUserRailFaultDeltas(0xFF0A0B0C);
  fabriclink_sim::SetUserButton(true);
  fabriclink_sim::SetSecondaryAlive(false);
  fabriclink_sim::SetHardwareGuid(hw);
  fabriclink_sim::SetHardwareVersion(0x1234);
  fabriclink_sim::SetHardwareRevision(0x01701005);
  fabriclink_sim::SetBitfileName("test.bit");
  int32_t status = 0;
  std::unique_ptr<tPower> power(tPower::create(&status));
  std::unique_ptr<tGlobal> global(tGlobal::create(&status));
  std::unique_ptr<tSysWatchdog> wd(tSysWatchdog::create(&status));
  EXPECT_EQ(power->readInputVoltage(&status), 1234);
  EXPECT_EQ(power->readUserRailFaults(&status), 0x01020304u);
  EXPECT_EQ(power->readUserRailFaultDeltas(&status), 0x000A0B0Cu);
  EXPECT_TRUE(global->readUserButton(&status));
  EXPECT_FALSE(wd->readSecondaryAlive(&status));
  EXPECT_EQ(global->readVersion(&status), 0x1234);
  EXPECT_EQ(global->readRevision(&status), 0x01701005u);
  uint32_t words[4] = {};
  global->getSystemInterface()->getHardwareGuid(words, &status);
  EXPECT_EQ(words[3], 4u);
  EXPECT_NE(wd->getSystemInterface()->getSoftwareGuid(&status), nullptr);
  EXPECT_STREQ(wd->getSystemInterface()->getBitfileName(&status), "test.bit");
  wd->getSystemInterface()->notifyReserve(&status);
  EXPECT_EQ(fabriclink_sim::GetReserveCount(), 1u);
  EXPECT_EQ(status, 0);
}

TEST_F(FabricLinkTest, Lights_RecordWritesAndRefuseBadValues) {
  int32_t status = 0;
  std::unique_ptr<tGlobal> global(tGlobal::create(&status));
  global->writeCommLED(2, &status);
  global->writeModeLED(3, &status);
  global->writeStatusLight(1, &status);
  fabriclink_sim::Lights l = fabriclink_sim::GetLights();
  EXPECT_EQ(l.commLed, 2);
  EXPECT_EQ(l.modeLed, 3);
  EXPECT_EQ(l.statusLight, 1);
  EXPECT_EQ(status, 0);
  // 4 is refused, so the light keeps 3 and the refused write is missing from the record below.
  global->writeModeLED(4, &status);
  EXPECT_EQ(status, kStatusBadValue);
  EXPECT_EQ(fabriclink_sim::GetLights().modeLed, 3);

  // The record holds the accepted writes in order, repeats included, and taking it clears it.
  global->writeStatusLight(1, &status);
  using fabriclink_sim::Light;
  std::vector<fabriclink_sim::LightWrite> writes = fabriclink_sim::TakeLightWrites();
  // Three writes before the refused one and one after it. The last was made while status still
  // held kStatusBadValue, so an earlier error does not stop a write.
  ASSERT_EQ(writes.size(), 4u);
  const Light lights[] = {Light::kComm, Light::kMode, Light::kStatus, Light::kStatus};
  const int values[] = {2, 3, 1, 1};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(writes[i].light, lights[i]) << i;
    EXPECT_EQ(writes[i].value, values[i]) << i;
    if (i > 0) {
      // Two writes may carry the same time, so equality is allowed.
      EXPECT_GE(writes[i].seconds, writes[i - 1].seconds);
    }
  }
  EXPECT_TRUE(fabriclink_sim::TakeLightWrites().empty());
}

// A file that cannot be opened gives an empty string, so a search in the result fails instead of
// the read.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST_F(FabricLinkTest, ControlAndStateFiles_SteerABlackBoxProcess) {
  // An array rather than a pointer to a literal, because mkdtemp writes the final name over the X
  // characters.
  char dir[] = "/tmp/fabriclink_testXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string control = std::string(dir) + "/control";
  std::string state = std::string(dir) + "/state";
  {
    // The block closes the stream, which puts the text on disk before the simulator reads it.
    std::ofstream out(control);
    // Covers the forms the file accepts: hexadecimal numbers, spaces around the equals sign, a
    // line without meaning that is passed over, and an injected status followed by its number of
    // calls.
    out << "input_voltage_raw = 0x100\nuser_button=1\nbogus line\ncreate_status_watchdog=-5\n"
        << "inject_status_power=-63195 1\n";
  }
  setenv("KESTREL_FABRICLINK_CONTROL", control.c_str(), 1);
  setenv("KESTREL_FABRICLINK_STATE", state.c_str(), 1);

  int32_t status = 0;
  EXPECT_EQ(tSysWatchdog::create(&status), nullptr);
  EXPECT_EQ(status, -5);
  status = 0;
  std::unique_ptr<tPower> power(tPower::create(&status));
  std::unique_ptr<tGlobal> global(tGlobal::create(&status));
  // The value arrives although the call reports the injected error: 0x100 is returned and status
  // becomes -63195.
  EXPECT_EQ(power->readInputVoltage(&status), 0x100);
  EXPECT_EQ(status, -63195);
  EXPECT_TRUE(global->readUserButton(&status));

  global->writeCommLED(1, &status);
  // The state file is expected to be up to date as soon as the write returns.
  EXPECT_NE(ReadFile(state).find("comm_led=1\n"), std::string::npos);

  // A changed file is read again.
  {
    std::ofstream out(control);
    out << "input_voltage_raw=77\nuser_button=0\n";
  }
  // Make sure the change is visible even on coarse file-time granularity (the size differs too).
  EXPECT_EQ(power->readInputVoltage(&status), 77);
  EXPECT_FALSE(global->readUserButton(&status));

  // rmdir removes only an empty directory, so both files have to go first.
  std::remove(control.c_str());
  std::remove(state.c_str());
  rmdir(dir);
}

}  // namespace
