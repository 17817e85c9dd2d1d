// The robot-state rule for one decoded packet, as a table.
#include "netcomm/desktop/RobotStateRules.h"

#include <gtest/gtest.h>

namespace {

// Feeds hand-built flags and one packet to NextRobotState and checks the step that comes back: the
// new flags, whether a stop was seen, whether this packet did the enabling, and the field and
// autonomous bits. Flags and Packet build the inputs from a few bools, so a row spells out just
// the bits it is about. No state passes from row to row, since each row brings its own flags from
// before the packet. The user-program flag has its own test, because the table does not check it.
RobotFlags Flags(bool enabled, bool eStopped, bool stalled, bool started = false) {
  RobotFlags f;
  f.enabled = enabled;
  f.eStopped = eStopped;
  f.programStalled = stalled;
  f.userProgramStarted = started;
  return f;
}

PacketBits Packet(bool enabled, bool field = false, bool eStop = false, bool bit4 = false) {
  PacketBits p;
  p.enabled = enabled;
  p.fieldAttached = field;
  p.eStopped = eStop;
  p.requestBit4 = bit4;
  p.autonomous = true;
  p.test = false;
  return p;
}

TEST(RobotStateRules, OnePacketMovesTheState) {
  // The five bools are the expected results. eStopped is the latched state and eStopSeen tells of
  // this packet alone: with a stop latched earlier and none in the packet, they are true and
  // false.
  struct Case {
    const char* name;
    RobotFlags before;
    PacketBits packet;
    bool enabled, eStopped, stalled, eStopSeen, becameEnabled;
  };
  // A stall shows how the rules combine. Enabled and stalled, an enabling packet without field
  // gives disabled and still stalled; the same packet with field gives enabled and no stall.
  // becameEnabled stays false there, since the robot was enabled before, but is true when the same
  // packet meets a disabled robot.
  const Case cases[] = {
      {"station enables", Flags(false, false, false), Packet(true), true, false, false, false,
       true},
      {"station disables", Flags(true, false, false), Packet(false), false, false, false, false,
       false},
      {"stays enabled: no new enabling", Flags(true, false, false), Packet(true), true, false,
       false, false, false},
      {"stop latches and blocks enabling", Flags(false, false, false), Packet(true, false, true),
       false, true, false, true, false},
      {"latched stop outlives packets without it", Flags(false, true, false), Packet(true), false,
       true, false, false, false},
      {"a stop while enabled does not disable by itself", Flags(true, false, false),
       Packet(true, false, true), true, true, false, true, false},
      {"stalled program is disabled without field", Flags(true, false, true), Packet(true), false,
       false, true, false, false},
      {"stalled program cannot be enabled without field", Flags(false, false, true), Packet(true),
       false, false, true, false, false},
      {"field clears the stall and keeps enabled", Flags(true, false, true), Packet(true, true),
       true, false, false, false, false},
      {"a disabling packet clears the stall", Flags(false, false, true), Packet(false), false,
       false, false, false, false},
      {"field enables a stalled program", Flags(false, false, true), Packet(true, true), true,
       false, false, false, true},
  };
  for (const Case& c : cases) {
    const RobotStateStep step = NextRobotState(c.before, c.packet);
    EXPECT_EQ(c.enabled, step.flags.enabled) << c.name;
    EXPECT_EQ(c.eStopped, step.flags.eStopped) << c.name;
    EXPECT_EQ(c.stalled, step.flags.programStalled) << c.name;
    EXPECT_EQ(c.eStopSeen, step.eStopSeen) << c.name;
    EXPECT_EQ(c.becameEnabled, step.becameEnabled) << c.name;
    EXPECT_EQ(c.packet.fieldAttached, step.fieldAttached) << c.name;
    EXPECT_TRUE(step.autonomous) << c.name;
  }
}

TEST(RobotStateRules, UserProgramStartedLastsWhileRequestBit4IsSet) {
  // Flag and bit are both needed: set with the bit stays set, set without it is cleared, and the
  // bit alone does not set it.
  EXPECT_TRUE(NextRobotState(Flags(false, false, false, true), Packet(false, false, false, true))
                  .flags.userProgramStarted);
  EXPECT_FALSE(
      NextRobotState(Flags(false, false, false, true), Packet(false)).flags.userProgramStarted);
  EXPECT_FALSE(NextRobotState(Flags(false, false, false, false), Packet(false, false, false, true))
                   .flags.userProgramStarted);
}

}  // namespace
