// Carrying out the robot-state rules (RobotStateRules.h) for an accepted packet: the snapshot of what
// the decoder accepted, the prints, reboot, restart script, clock and time zone, the watchdog kills
// and feed, and the state handed back to the decoder for the reply.
#include <cerrno>
#include <cstdio>
#include <string>

#include "netcomm/link/FixedPaths.h"
#include "netcomm/link/NetworkCommunication.h"
#include "netcomm/link/SystemActions.h"
#include "netcomm/link/TimeZoneLink.h"

using vq::zel::osdep::MutexGuard;

void NetworkCommunication::handleRequests() {
  ProtocolDecoder* decoder = decoder_.get();
  {
    MutexGuard guard(state_.stateLock);
    // The decoder is asked what the rules will look at, in their order, and no more: each answer
    // takes the decoder's lock.
    nRobotStateRules::ControlSnapshot packet;
    packet.rebootRequest = decoder->isRebootRequest();
    packet.versionRequest = decoder->isVersionRequest();
    packet.tcpConnected =
        packet.versionRequest && !state_.requests.versionsSent && decoder->isTcpConnected();
    packet.restartRequest = decoder->isRestartCodeRequest();

    const nRobotStateRules::RequestStep requests =
        nRobotStateRules::StepRequests(packet, state_.requests);
    state_.requests = requests.state;
    if (requests.reboot) {
      std::printf("Rebooting!!!\n");
      actions_->reboot();
    }
    // The delivery thread sends the list.
    if (requests.sendVersionList) delivery_.markVersionList();
    if (requests.restartUserProgram) {
      std::printf("Restarting user program!!!\n");
      actions_->runScript(nFixedPaths::Rooted(nFixedPaths::kRestartScript), {"-r"});
    }
    applyDateTimeAndZone(decoder);

    // Read after the script: a robot program's report made while it ran counts for this packet.
    const RobotState::Flags before = state_.flags();
    packet.fieldAttached = decoder->isFieldAttached();
    packet.enabled = decoder->isEnabled();
    packet.requestBit4 = before.userProgramStarted && decoder->getRequestBit4();
    packet.eStopped = decoder->isEStopped();
    packet.autonomous = decoder->isAutonomous();
    packet.test = decoder->isTest();
    const nRobotStateRules::StateStep step = nRobotStateRules::StepRobotState(packet, before);
    if (step.killOnDisable) fpga_.killWatchdog();
    if (step.eStopLatched) {
      std::printf("E-Stopped!\n");
      fpga_.killWatchdog();
    }
    state_.store(before, step.flags);
    // The mode of the packet that enables the robot: the recorded mode is still the previous
    // packet's at this point of the rules, and a packet that enables in autonomous straight from
    // teleoperated must get the autonomous delay.
    if (step.scheduleUsageReport) usage_.schedule(packet.autonomous);
    if (step.feedWatchdog) fpga_.feedWatchdog();
  }
  events_.signalNewDataEvents();
}

void NetworkCommunication::applyDateTimeAndZone(ProtocolDecoder* decoder) {
  uint32_t seconds = 0;
  uint32_t microseconds = 0;
  bool haveDateTime = decoder->getDateTime(&seconds, &microseconds);
  if (haveDateTime && actions_->setTimeOfDay(seconds, microseconds) == EPERM) {
    std::printf("No permission to set Time of Day!\n");
  }
  std::string zone;
  // The name comes from the network: the link checks it and replaces the link atomically.
  if (decoder->getTimeZone(zone)) nTimeZoneLink::Apply(zone);
  if (haveDateTime) decoder->setRequestDateTime(false);
}

void NetworkCommunication::pushStateToDecoder() {
  ProtocolDecoder* decoder = decoder_.get();
  MutexGuard guard(state_.replyLock);
  const RobotState::Flags flags = state_.flags();
  decoder->setUserProgramStarted(flags.userProgramStarted);
  decoder->setUserCodeInterrupted(flags.userCodeInterrupted);
  // While a release is pending the reply already reports no emergency stop.
  decoder->setEStopped(nRobotStateRules::ReportedEStop(flags));
  decoder->setWatchdogActive(fpga_.readWatchdogActive());
  decoder->setStatusBit4(fpga_.readStatusBit4());
  if (state_.observedDisabled.exchange(false)) decoder->observeDisabled();
  if (state_.observedAutonomous.exchange(false)) decoder->observeAutonomous();
  if (state_.observedTeleop.exchange(false)) decoder->observeTeleop();
  if (state_.observedTest.exchange(false)) decoder->observeTest();
}

void NetworkCommunication::updateUserCodeHeartbeat() {
  const uint32_t counter = state_.userPingCounter();
  const nRobotStateRules::HeartbeatStep step =
      nRobotStateRules::StepHeartbeat(counter, state_.enabled());
  if (step.counter != counter) state_.setUserPingCounter(step.counter);
  decoder_->setUserCodeAlive(step.alive);
  if (step.interrupt) state_.setUserCodeInterrupted();
}

int32_t NetworkCommunication::getControlWord(int32_t* word) {
  if (word == nullptr) return 0;
  *word = nRobotStateRules::ControlWord(*word, state_.flags(), state_.driverStationAttached());
  return 0;
}

void NetworkCommunication::observeUserProgramReserve() {
  const RobotState::Flags before = state_.flags();
  state_.store(before, nRobotStateRules::ObserveReserve(before));
  fpga_.notifyReserve();
}

void NetworkCommunication::updateStatusData() {
  if (status_.update(decoder_.get())) delivery_.markFpgaCounters();
}

void NetworkCommunication::updateBatteryVoltage() {
  status_.updateBatteryVoltage(fpga_.readInputVoltageRaw(), decoder_.get());
}
