/*
 * Works out one packet's effects as pure steps: each function takes the earlier state by
 * reference, changes a copy and returns it with the decisions the caller must carry out. In
 * StepRobotState the order of the checks matters, since later ones read flags that earlier ones
 * have just moved. Nothing is kept between calls, so the caller must pass the returned state back
 * in with the next packet.
 */
#include "netcomm/link/RobotStateRules.h"

namespace nRobotStateRules {

RequestStep StepRequests(const ControlSnapshot& packet, const RequestState& before) {
  RequestStep step;
  step.state = before;
  step.reboot = packet.rebootRequest;
  if (!packet.versionRequest) {
    // Forgetting the sending here is what lets the next request fetch the list again. A request
    // without TCP takes neither branch and stays open.
    step.state.versionsSent = false;
  } else if (!before.versionsSent && packet.tcpConnected) {
    step.sendVersionList = true;
    step.state.versionsSent = true;
  }
  step.restartUserProgram = !before.previousRestartRequest && packet.restartRequest;
  step.state.previousRestartRequest = packet.restartRequest;
  return step;
}

StateStep StepRobotState(const ControlSnapshot& packet, const RobotFlags& before) {
  StateStep step;
  RobotFlags& f = step.flags;
  f = before;
  f.fieldAttached = packet.fieldAttached;
  // Taken before the interruption can be cleared below, and with this packet's field state rather
  // than the previous one.
  const bool interruptedWithoutField = f.userCodeInterrupted && !f.fieldAttached;
  if (f.enabled && (!packet.enabled || interruptedWithoutField)) {
    step.killOnDisable = true;
    f.enabled = false;
  }
  // With a field attached the interruption is dropped without disabling. Without one it stays
  // while the packet says enabled, and so blocks the enabling check below.
  if (f.userCodeInterrupted && (!packet.enabled || f.fieldAttached)) f.userCodeInterrupted = false;
  if (f.userProgramStarted && !packet.requestBit4) f.userProgramStarted = false;

  if (!f.eStopped && packet.eStopped) {
    step.eStopLatched = true;
    f.eStopped = true;
  }
  // Needs a packet without the stop, so it can never undo a latch made by the same packet.
  if (f.eStopReleasePending && !packet.eStopped) {
    f.eStopReleasePending = false;
    f.eStopped = false;
  }

  if (!f.enabled && packet.enabled && !f.eStopped && !(f.userCodeInterrupted && !f.fieldAttached)) {
    f.enabled = true;
    step.scheduleUsageReport = f.fieldAttached;
  }
  f.autonomous = packet.autonomous;
  f.test = packet.test;
  step.feedWatchdog = f.enabled && !f.eStopped;
  return step;
}

RobotFlags ObserveReserve(const RobotFlags& before) {
  RobotFlags f = before;
  f.userProgramStarted = true;
  if (f.enabled) f.userCodeInterrupted = true;
  if (f.eStopped) f.eStopReleasePending = true;
  return f;
}

bool ReportedEStop(const RobotFlags& flags) {
  return flags.eStopReleasePending ? false : flags.eStopped;
}

HeartbeatStep StepHeartbeat(uint32_t counter, bool enabled) {
  HeartbeatStep step;
  // Stops at the limit instead of wrapping: 48 becomes 49 and is alive, 49 becomes 50 and is not,
  // 50 stays 50.
  step.counter = counter < kUserPingLimit ? counter + 1 : counter;
  step.alive = step.counter < kUserPingLimit;
  step.interrupt = !step.alive && enabled;
  return step;
}

int32_t ControlWord(int32_t word, const RobotFlags& flags, bool driverStationAttached) {
  // Clears the low six bits first, so flags that went false do not linger: 0x4A with only enabled
  // set and a station attached gives 0x61.
  uint32_t w = static_cast<uint32_t>(word) & ~0x3Fu;
  w |= (flags.enabled ? 0x01u : 0) | (flags.autonomous ? 0x02u : 0) | (flags.test ? 0x04u : 0) |
       (flags.eStopped ? 0x08u : 0) | (flags.fieldAttached ? 0x10u : 0) |
       (driverStationAttached ? 0x20u : 0);
  return static_cast<int32_t>(w);
}

}  // namespace nRobotStateRules
