// The robot-state rules: what the link does with an accepted control packet, as pure functions from
// what the packet says and the robot's current flags to the new flags and the decisions the caller
// carries out (print, reboot, run the restart script, kill or feed the watchdog, schedule the usage
// report). Nothing here prints, touches the FPGA or the system, or reads a clock.
//
// Requests, on every accepted packet:
// - reboot while the packet asks for it;
// - the version list once per version request, as soon as the TCP stream is connected (until then
//   the request waits for a later packet); dropping and raising the request sends it again;
// - the restart script on the rising edge of the restart request only.
//
// Enable states: Disabled -> Enabled when the driver station reports enabled and neither an emergency
// stop nor an unacknowledged interruption (without field) stands; Enabled -> Disabled when the driver
// station reports disabled, or when the user program is interrupted while no field is attached (the
// watchdog is killed); any -> EStopped when the driver station reports an emergency stop (the watchdog
// is killed and no longer fed; enabled may stay true). EStopped is left only when a user program
// reserves the robot while it is stopped and the driver station then stops reporting the stop.
// An interruption is acknowledged (cleared) when the driver station reports disabled, or enabled with
// a field attached. The watchdog is fed on every packet that leaves the robot enabled and not stopped;
// the usage report is scheduled when the robot becomes enabled with a field attached.
//
// User-code heartbeat: the counter counts accepted packets since the user program last pinged, up to
// kUserPingLimit. The program is alive below the limit; at the limit while enabled it counts as
// interrupted, so the robot is disabled at that packet unless a field is attached.
#pragma once

#include <cstdint>

namespace nRobotStateRules {

constexpr uint32_t kUserPingLimit = 50;

// What the accepted packet says. The rules look at tcpConnected only while a version list is asked
// for and not yet sent, and at requestBit4 only while the user program counts as started; a caller
// may leave them false otherwise.
struct ControlSnapshot {
  bool rebootRequest = false;
  bool versionRequest = false;
  bool tcpConnected = false;
  bool restartRequest = false;
  bool fieldAttached = false;
  bool enabled = false;
  bool eStopped = false;
  bool requestBit4 = false;  // the driver station still sees the user program as started
  bool autonomous = false;
  bool test = false;
};

// The link's memory of earlier requests.
struct RequestState {
  bool versionsSent = false;
  bool previousRestartRequest = false;
};

struct RequestStep {
  RequestState state;
  bool reboot = false;              // print "Rebooting!!!" and reboot
  bool sendVersionList = false;     // hand the version list to the decoder
  bool restartUserProgram = false;  // print "Restarting user program!!!" and run the restart script
};

RequestStep StepRequests(const ControlSnapshot& packet, const RequestState& before);

// The robot's flags (all false at construction).
struct RobotFlags {
  bool enabled = false;
  bool eStopped = false;
  bool autonomous = false;
  bool test = false;
  bool fieldAttached = false;
  bool userCodeInterrupted = false;
  bool userProgramStarted = false;
  bool eStopReleasePending = false;

  bool operator==(const RobotFlags& o) const {
    return enabled == o.enabled && eStopped == o.eStopped && autonomous == o.autonomous &&
           test == o.test && fieldAttached == o.fieldAttached &&
           userCodeInterrupted == o.userCodeInterrupted &&
           userProgramStarted == o.userProgramStarted &&
           eStopReleasePending == o.eStopReleasePending;
  }
};

struct StateStep {
  RobotFlags flags;
  bool killOnDisable = false;        // the robot was disabled: kill the watchdog
  bool eStopLatched = false;         // print "E-Stopped!" and kill the watchdog
  bool scheduleUsageReport = false;  // enabled with a field attached, in the packet's mode
  bool feedWatchdog = false;
};

StateStep StepRobotState(const ControlSnapshot& packet, const RobotFlags& before);

// A user program reserved the robot: it counts as started; an enabled robot counts as interrupted
// (disabled at the next packet unless a field is attached, and enabled again only after the driver
// station has disabled it); an emergency stop may now be released.
RobotFlags ObserveReserve(const RobotFlags& before);

// The emergency stop the reply reports: none while a release is pending.
bool ReportedEStop(const RobotFlags& flags);

struct HeartbeatStep {
  uint32_t counter = 0;
  bool alive = false;
  bool interrupt = false;  // set userCodeInterrupted
};

HeartbeatStep StepHeartbeat(uint32_t counter, bool enabled);

// word with bits 0-5 replaced by enabled, autonomous, test, eStopped, fieldAttached and
// driverStationAttached; the other bits as they were.
int32_t ControlWord(int32_t word, const RobotFlags& flags, bool driverStationAttached);

}  // namespace nRobotStateRules
