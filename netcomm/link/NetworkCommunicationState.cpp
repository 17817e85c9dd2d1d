// Robot state and driver-station requests of the link object.
//
// Enable rules: the robot becomes enabled when the driver station reports enabled, unless an
// emergency stop is latched or the user program was interrupted while no field is attached; it is
// disabled when the driver station reports disabled or the user program is interrupted without a
// field. An emergency stop latches until a user program reserves the robot and the driver station
// then stops reporting the stop.
#include <cstdio>
#include <string>
#include <vector>

#include "netcomm/link/FixedPaths.h"
#include "netcomm/link/NetworkCommunication.h"
#include "netcomm/link/SystemActions.h"
#include "netcomm/link/TimeZoneLink.h"

using vq::zel::osdep::MutexGuard;

void NetworkCommunication::handleRequests() {
  ProtocolDecoder* decoder = decoder_.get();
  {
    MutexGuard guard(stateLock_);
    if (decoder->isRebootRequest()) {
      std::printf("Rebooting!!!\n");
      actions_->reboot();
    }

    if (!decoder->isVersionRequest()) {
      versionsSent_ = false;
    } else if (!versionsSent_ && decoder->isTcpConnected()) {
      // Until the TCP stream is up the request waits for a later packet. The delivery thread sends.
      versionListDue_ = true;
      versionsSent_ = true;
    }

    bool restartRequest = decoder->isRestartCodeRequest();
    if (!previousRestartRequest_ && restartRequest) {
      std::printf("Restarting user program!!!\n");
      actions_->runScript(nFixedPaths::Rooted(nFixedPaths::kRestartScript), {"-r"});
    }
    previousRestartRequest_ = restartRequest;

    applyDateTimeAndZone(decoder);

    fieldAttached_ = decoder->isFieldAttached();
    bool dsEnabled = decoder->isEnabled();
    if (enabled_ && (!dsEnabled || (userCodeInterrupted_ && !fieldAttached_))) {
      killWatchdog();
      enabled_ = false;
    }
    if (userCodeInterrupted_ && (!dsEnabled || fieldAttached_)) userCodeInterrupted_ = false;
    if (userProgramStarted_ && !decoder->getRequestBit4()) userProgramStarted_ = false;

    bool dsEStopped = decoder->isEStopped();
    if (!eStopped_ && dsEStopped) {
      std::printf("E-Stopped!\n");
      killWatchdog();
      eStopped_ = true;
    }
    if (eStopReleasePending_ && !dsEStopped) {
      eStopReleasePending_ = false;
      eStopped_ = false;
    }

    if (!enabled_ && dsEnabled && !eStopped_ && !(userCodeInterrupted_ && !fieldAttached_)) {
      enabled_ = true;
      scheduleUsageReport();
    }

    autonomous_ = decoder->isAutonomous();
    test_ = decoder->isTest();
    if (enabled_ && !eStopped_) feedWatchdog();
  }
  signalNewDataEvents();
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
  MutexGuard guard(replyLock_);
  decoder->setUserProgramStarted(userProgramStarted_);
  decoder->setUserCodeInterrupted(userCodeInterrupted_);
  // While a release is pending the reply already reports no emergency stop.
  decoder->setEStopped(eStopReleasePending_ ? false : eStopped_.load());
  decoder->setWatchdogActive(readWatchdogActive());
  decoder->setStatusBit4(readStatusBit4());
  if (observedDisabled_.exchange(false)) decoder->observeDisabled();
  if (observedAutonomous_.exchange(false)) decoder->observeAutonomous();
  if (observedTeleop_.exchange(false)) decoder->observeTeleop();
  if (observedTest_.exchange(false)) decoder->observeTest();
}

void NetworkCommunication::updateUserCodeHeartbeat() {
  uint32_t count = userPingCounter_;
  if (count < kUserPingLimit) userPingCounter_ = ++count;
  decoder_->setUserCodeAlive(count < kUserPingLimit);
  if (count >= kUserPingLimit && enabled_) userCodeInterrupted_ = true;
}

int32_t NetworkCommunication::getControlWord(int32_t* word) {
  if (word == nullptr) return 0;
  uint32_t w = static_cast<uint32_t>(*word) & ~0x3Fu;
  w |= (enabled_ ? 0x01u : 0) | (autonomous_ ? 0x02u : 0) | (test_ ? 0x04u : 0) |
       (eStopped_ ? 0x08u : 0) | (fieldAttached_ ? 0x10u : 0) | (driverStationAttached_ ? 0x20u : 0);
  *word = static_cast<int32_t>(w);
  return 0;
}

void NetworkCommunication::observeUserProgramReserve() {
  userProgramStarted_ = true;
  // The robot is disabled at the next packet unless a field is attached, and enabled again only
  // after the driver station has disabled it.
  if (enabled_) userCodeInterrupted_ = true;
  if (eStopped_) eStopReleasePending_ = true;
  notifyReserve();
}
