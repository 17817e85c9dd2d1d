/*
 * Folds one packet into the flags carried over from the last one. The order matters: disabling and
 * clearing a stall come first, then the e-stop latch, so the enabling test at the end sees the
 * flags as this packet leaves them.
 */
#include "netcomm/desktop/RobotStateRules.h"

RobotStateStep NextRobotState(const RobotFlags& before, const PacketBits& packet) {
  RobotStateStep step;
  RobotFlags& f = step.flags;
  f = before;
  step.fieldAttached = packet.fieldAttached;
  // This reads programStalled before the next step can clear it. A stalled robot without a field
  // stays stalled while the packet says enabled, so the last test cannot enable it again.
  if (f.enabled && (!packet.enabled || (f.programStalled && !packet.fieldAttached))) {
    f.enabled = false;
  }
  if (f.programStalled && (!packet.enabled || packet.fieldAttached)) f.programStalled = false;
  if (f.userProgramStarted && !packet.requestBit4) f.userProgramStarted = false;
  if (!f.eStopped && packet.eStopped) {
    f.eStopped = true;
    step.eStopSeen = true;
  }
  if (!f.enabled && packet.enabled && !f.eStopped && (!f.programStalled || packet.fieldAttached)) {
    f.enabled = true;
    step.becameEnabled = true;
  }
  step.autonomous = packet.autonomous;
  step.test = packet.test;
  return step;
}
