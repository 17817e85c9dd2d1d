/*
 * Keeps the values that replies report in one status record, reached under one lock through a
 * pointer to this decoder's own state or to another decoder's. The plain setters share a helper
 * that locks, stores one field and unlocks. Setters with more to do take the lock themselves, so
 * that their fields change together.
 */
#include "netcomm/decoders/ProtocolDecoderBase.h"

using vq::zel::osdep::MutexGuard;

// own_ is declared before state_ and so is already built when state_ takes its address.
ProtocolDecoderBase::ProtocolDecoderBase() : own_(std::make_unique<State>()), state_(own_.get()) {}

ProtocolDecoderBase::ProtocolDecoderBase(ProtocolDecoderBase& other) : state_(other.state_) {}

ProtocolDecoderBase::~ProtocolDecoderBase() = default;

template <class T>
void ProtocolDecoderBase::record(T ReplyStatus::*field, T value) {
  MutexGuard guard(statusLock());
  status().*field = value;
}

void ProtocolDecoderBase::setWatchdogActive(bool active) {
  record(&ReplyStatus::watchdogActive, active);
}

void ProtocolDecoderBase::setStatusBit4(bool value) { record(&ReplyStatus::statusBit4, value); }

void ProtocolDecoderBase::setEStopped(bool stopped) { record(&ReplyStatus::eStopped, stopped); }

void ProtocolDecoderBase::setUserProgramStarted(bool started) {
  record(&ReplyStatus::userProgramStarted, started);
}

void ProtocolDecoderBase::observeDisabled() { record(&ReplyStatus::observedDisabled, true); }

void ProtocolDecoderBase::observeAutonomous() { record(&ReplyStatus::observedAutonomous, true); }

void ProtocolDecoderBase::observeTeleop() { record(&ReplyStatus::observedTeleop, true); }

void ProtocolDecoderBase::observeTest() { record(&ReplyStatus::observedTest, true); }

void ProtocolDecoderBase::setUserCodeAlive(bool alive) {
  bool stopped;
  {
    MutexGuard guard(statusLock());
    // The old value is read and the new one stored under one lock, so a stop is reported once:
    // true, false, false gives a single userCodeStopped call.
    stopped = status().userCodeAlive && !alive;
    status().userCodeAlive = alive;
  }
  if (stopped) userCodeStopped();
}

void ProtocolDecoderBase::setBatteryVoltage(float volts) {
  record(&ReplyStatus::batteryVoltage, volts);
}

void ProtocolDecoderBase::setRequestDateTime(bool request) {
  record(&ReplyStatus::requestDateTime, request);
}

void ProtocolDecoderBase::setUserCodeInterrupted(bool interrupted) {
  record(&ReplyStatus::userCodeInterrupted, interrupted);
}

void ProtocolDecoderBase::setDiskSpace(uint64_t bytes) {
  MutexGuard guard(statusLock());
  status().diskBytes = bytes;
  // Set under the same lock as the figure, so a reader holding the lock cannot see the mark
  // without its value.
  status().diskPending = true;
}

void ProtocolDecoderBase::setFreeMemory(uint32_t first, uint32_t second) {
  MutexGuard guard(statusLock());
  status().memoryFirst = first;
  status().memorySecond = second;
  status().memoryPending = true;
}

void ProtocolDecoderBase::getJoystickPOVs(uint8_t /*joystick*/, int16_t* povs,
                                          uint8_t /*maxCount*/) {
  // Written whatever maxCount says, so povs needs room for one element.
  if (povs != nullptr) povs[0] = 0;
}
