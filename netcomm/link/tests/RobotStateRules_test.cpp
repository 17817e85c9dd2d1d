// The robot-state rules as tables: a control snapshot and the flags before, the flags and decisions
// after. No sockets: the rules decide, the link carries out.
#include "netcomm/link/RobotStateRules.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using nRobotStateRules::ControlSnapshot;
using nRobotStateRules::RequestState;
using nRobotStateRules::RobotFlags;

// Flags and snapshots written as letters, so a table row reads at a glance.
// Flags: E enabled, S e-stopped, A autonomous, T test, F field attached, I user code interrupted,
// U user program started, R e-stop release pending.
RobotFlags Flags(const std::string& letters) {
  // Letters only switch flags on, so a flag that is not named keeps the default of RobotFlags. The
  // tables count on those defaults being false.
  RobotFlags f;
  for (char c : letters) {
    // clang-format off
    switch (c) {
      case 'E': f.enabled = true; break;
      case 'S': f.eStopped = true; break;
      case 'A': f.autonomous = true; break;
      case 'T': f.test = true; break;
      case 'F': f.fieldAttached = true; break;
      case 'I': f.userCodeInterrupted = true; break;
      case 'U': f.userProgramStarted = true; break;
      case 'R': f.eStopReleasePending = true; break;
      // A mistyped letter fails the test that uses the row, but the loop goes on and the remaining
      // letters still take effect.
      default: ADD_FAILURE() << "flag " << c;
    }
    // clang-format on
  }
  return f;
}

// Writes the flags back in one fixed order, E S A T F I U R. Flags() accepts letters in any order,
// but an expected string has to follow this one: stopped, started and release pending must be
// written "SUR", since "SRU" would never match.
std::string Letters(const RobotFlags& f) {
  std::string s;
  if (f.enabled) s += 'E';
  if (f.eStopped) s += 'S';
  if (f.autonomous) s += 'A';
  if (f.test) s += 'T';
  if (f.fieldAttached) s += 'F';
  if (f.userCodeInterrupted) s += 'I';
  if (f.userProgramStarted) s += 'U';
  if (f.eStopReleasePending) s += 'R';
  return s;
}

// Packet: E enabled, S e-stop, A autonomous, T test, F field attached, 4 request bit 4, B reboot,
// V version request, C TCP connected, X restart request.
ControlSnapshot Packet(const std::string& letters) {
  // Shares the letters E, S, A, T and F with Flags(), but here they are what one packet asks for,
  // not what the robot has taken over. I, U and R belong to the robot's own state and are rejected
  // below.
  ControlSnapshot p;
  for (char c : letters) {
    // clang-format off
    switch (c) {
      case 'E': p.enabled = true; break;
      case 'S': p.eStopped = true; break;
      case 'A': p.autonomous = true; break;
      case 'T': p.test = true; break;
      case 'F': p.fieldAttached = true; break;
      // Keeps a started flag standing but does not raise it: "U" with packet "4" stays "U", while
      // "U" with an empty packet loses it.
      case '4': p.requestBit4 = true; break;
      case 'B': p.rebootRequest = true; break;
      case 'V': p.versionRequest = true; break;
      case 'C': p.tcpConnected = true; break;
      case 'X': p.restartRequest = true; break;
      default: ADD_FAILURE() << "packet " << c;
    }
    // clang-format on
  }
  return p;
}

// One row is one step: flags before, one packet, flags after, and the decisions of that step
// alone. A sequence is tested by using the "after" of one row as the "before" of another.
struct StateCase {
  const char* name;
  const char* before;
  const char* packet;
  // Compared with the output of Letters(), so it must be written in that function's order.
  const char* after;
  // Expected when enabled goes from set to clear in this step. A new e-stop alone does not raise
  // it: "E" with packet "ES" stays enabled and gives false, "E" with packet "S" gives true.
  bool killOnDisable;
  // True for the step in which the stop is first taken, not for as long as the S flag stands.
  bool eStopLatched;
  // Belongs to the change to enabled with the field attached; "EF" with packet "EF" does not
  // schedule a second report.
  bool scheduleUsageReport;
  // Needs enabled without an e-stop after the step, so "ES" gives false although E is still set.
  bool feedWatchdog;
};

class RobotStateStep : public ::testing::TestWithParam<StateCase> {};

TEST_P(RobotStateStep, MovesTheFlagsAndDecides) {
  const StateCase& c = GetParam();
  const nRobotStateRules::StateStep step =
      nRobotStateRules::StepRobotState(Packet(c.packet), Flags(c.before));
  // Compares the whole flag set as text, so a flag that changes unexpectedly fails the row as well
  // as one that fails to change.
  EXPECT_EQ(Letters(step.flags), c.after);
  EXPECT_EQ(step.killOnDisable, c.killOnDisable);
  EXPECT_EQ(step.eStopLatched, c.eStopLatched);
  EXPECT_EQ(step.scheduleUsageReport, c.scheduleUsageReport);
  EXPECT_EQ(step.feedWatchdog, c.feedWatchdog);
}

// The interrupt rows form a chain. "EI" with packet "E" and no field drops to "I" and kills; "I"
// with "E" stays off; an empty packet clears I, after which "E" enables again. The release rows
// work alike: "SR" with packet "S" keeps waiting, and "SR" with "E" clears both flags, enables and
// feeds in one step. The last argument turns each row's name into the test name, so names must be
// unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Table, RobotStateStep,
    // clang-format off
    ::testing::Values(
        //         name                                  before  packet  after   kill   estop  usage  feed
        StateCase{"StaysDisabled",                        "",     "",     "",     false, false, false, false},
        StateCase{"EnablesAndFeeds",                      "",     "E",    "E",    false, false, false, true},
        StateCase{"EnablesOnTheFieldSchedulesTheReport",  "",     "EAF",  "EAF",  false, false, true,  true},
        StateCase{"StaysEnabledFeedsWithoutRescheduling", "EF",   "EF",   "EF",   false, false, false, true},
        StateCase{"DisablesAndKills",                     "E",    "",     "",     true,  false, false, false},
        StateCase{"ModeFollowsThePacket",                 "EA",   "ET",   "ET",   false, false, false, true},
        StateCase{"InterruptedWithoutFieldDisables",      "EI",   "E",    "I",    true,  false, false, false},
        StateCase{"InterruptedStaysOffWhileEnabled",      "I",    "E",    "I",    false, false, false, false},
        StateCase{"InterruptAcknowledgedByDisabling",     "I",    "",     "",     false, false, false, false},
        StateCase{"InterruptedOnFieldStaysEnabled",       "EFI",  "EF",   "EF",   false, false, false, true},
        StateCase{"EStopLatchesAndKills",                 "E",    "ES",   "ES",   false, true,  false, false},
        StateCase{"EStopStaysLatchedWhenCleared",         "ES",   "E",    "ES",   false, false, false, false},
        StateCase{"EStopLatchesOnlyOnce",                 "ES",   "ES",   "ES",   false, false, false, false},
        StateCase{"DisabledEStopNeverEnables",            "S",    "E",    "S",    false, false, false, false},
        StateCase{"ReleasePendingWaitsForTheStopToEnd",   "SR",   "S",    "SR",   false, false, false, false},
        StateCase{"ReleaseAfterTheStopEndsEnables",       "SR",   "E",    "E",    false, false, false, true},
        StateCase{"EStopAndDisableInOnePacket",           "E",    "S",    "S",    true,  true,  false, false},
        StateCase{"StartedKeptWhileBit4Stands",           "U",    "4",    "U",    false, false, false, false},
        StateCase{"StartedClearedWhenBit4Drops",          "U",    "",     "",     false, false, false, false},
        StateCase{"FieldFollowsThePacket",                "F",    "",     "",     false, false, false, false}),
    // clang-format on
    [](const ::testing::TestParamInfo<StateCase>& info) { return std::string(info.param.name); });

// The two bools of RequestState are, in order, versionsSent and previousRestartRequest. They are
// the memory carried from packet to packet that turns a held request into one action.
struct RequestCase {
  const char* name;
  RequestState before;
  const char* packet;
  bool reboot;
  bool sendVersionList;
  bool restart;
  RequestState after;
};

class RequestStep : public ::testing::TestWithParam<RequestCase> {};

TEST_P(RequestStep, DecidesOnceForEachRequest) {
  const RequestCase& c = GetParam();
  // The step returns the new memory instead of changing its argument, so a caller has to pass
  // step.state into the next call.
  const nRobotStateRules::RequestStep step =
      nRobotStateRules::StepRequests(Packet(c.packet), c.before);
  EXPECT_EQ(step.reboot, c.reboot);
  EXPECT_EQ(step.sendVersionList, c.sendVersionList);
  EXPECT_EQ(step.restartUserProgram, c.restart);
  EXPECT_EQ(step.state.versionsSent, c.after.versionsSent);
  EXPECT_EQ(step.state.previousRestartRequest, c.after.previousRestartRequest);
}

// Reboot keeps no memory, so a held B asks again with each packet. "V" without "C" leaves
// versionsSent false, which lets a later "VC" still send the list; once sent, it takes a packet
// without V to rearm. Restart fires when X is set and the previous packet had none.
INSTANTIATE_TEST_SUITE_P(
    Table, RequestStep,
    // clang-format off
    ::testing::Values(
        //           name                           before {sent, restart}  packet reboot versions restart after
        RequestCase{"Nothing",                      {false, false},         "",    false, false,  false, {false, false}},
        RequestCase{"RebootOnEveryAskingPacket",    {false, false},         "B",   true,  false,  false, {false, false}},
        RequestCase{"VersionsWaitForTheStream",     {false, false},         "V",   false, false,  false, {false, false}},
        RequestCase{"VersionsOnceTheStreamIsUp",    {false, false},         "VC",  false, true,   false, {true, false}},
        RequestCase{"VersionsNotAgainWhileAsked",   {true, false},          "VC",  false, false,  false, {true, false}},
        RequestCase{"DroppingTheRequestRearms",     {true, false},          "C",   false, false,  false, {false, false}},
        RequestCase{"RestartOnTheRisingEdge",       {false, false},         "X",   false, false,  true,  {false, true}},
        RequestCase{"RestartHeldRunsNoMore",        {false, true},          "X",   false, false,  false, {false, true}},
        RequestCase{"RestartDroppedRearms",         {false, true},          "",    false, false,  false, {false, false}}),
    // clang-format on
    [](const ::testing::TestParamInfo<RequestCase>& info) { return std::string(info.param.name); });

// Started is set in each case, the interrupt is added only to an enabled robot and the pending
// release only to a stopped one. "ES" meets both conditions and becomes "ESIUR"; "U" stays "U", so
// repeating the call on an idle robot changes nothing.
TEST(RobotStateRules, ReserveMarksStartedInterruptsAnEnabledRobotAndArmsTheRelease) {
  struct {
    const char* before;
    const char* after;
  } cases[] = {{"", "U"}, {"E", "EIU"}, {"S", "SUR"}, {"ES", "ESIUR"}, {"U", "U"}};
  for (const auto& c : cases) {
    EXPECT_EQ(Letters(nRobotStateRules::ObserveReserve(Flags(c.before))), c.after) << c.before;
  }
}

// With "SR" the stop is still latched in the flags; only the reported value is already false.
TEST(RobotStateRules, ReplyReportsNoEStopWhileAReleaseIsPending) {
  EXPECT_FALSE(nRobotStateRules::ReportedEStop(Flags("")));
  EXPECT_TRUE(nRobotStateRules::ReportedEStop(Flags("S")));
  EXPECT_FALSE(nRobotStateRules::ReportedEStop(Flags("SR")));
}

// The limit is 50. From 48 the counter goes to 49 and is still alive; from 49 it reaches 50 and is
// not. At 50 it stays there instead of counting on, and the interrupt is decided again on each
// step while the robot is enabled.
TEST(RobotStateRules, HeartbeatCountsToTheLimitAndInterruptsOnlyAnEnabledRobot) {
  struct {
    uint32_t counter;
    bool enabled;
    uint32_t after;
    bool alive;
    bool interrupt;
  } cases[] = {{0, true, 1, true, false},     {48, true, 49, true, false},
               {49, false, 50, false, false}, {49, true, 50, false, true},
               {50, true, 50, false, true},   {50, false, 50, false, false}};
  for (const auto& c : cases) {
    const nRobotStateRules::HeartbeatStep step =
        nRobotStateRules::StepHeartbeat(c.counter, c.enabled);
    EXPECT_EQ(step.counter, c.after) << c.counter;
    EXPECT_EQ(step.alive, c.alive) << c.counter;
    // Counters 49 and 50 each occur with both values of enabled, so the message prints both to
    // identify the case.
    EXPECT_EQ(step.interrupt, c.interrupt) << c.counter << " " << c.enabled;
  }
}

// Starting from -1 with nothing set shows that bits 0 to 5 are cleared and the upper 26 kept. Five
// flags plus the third argument fill the six bits, giving 0x3F. Autonomous is bit 1, so 0x40
// becomes 0x42 with bit 6 untouched.
TEST(RobotStateRules, ControlWordReplacesBitsZeroToFiveOnly) {
  EXPECT_EQ(nRobotStateRules::ControlWord(-1, Flags(""), false), static_cast<int32_t>(0xFFFFFFC0u));
  EXPECT_EQ(nRobotStateRules::ControlWord(0, Flags("EATSF"), true), 0x3F);
  EXPECT_EQ(nRobotStateRules::ControlWord(0x40, Flags("A"), false), 0x42);
}

}  // namespace
