// Robot state from decoded packets, what the replies carry, the new-data signals, and the program's
// operations on the current decoder.
#include "netcomm/desktop/NetworkCommunication.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "netcomm/desktop/ProcessLink.h"
#include "netcomm/desktop/RobotStateRules.h"

namespace {

using Guard = std::lock_guard<vq::zel::osdep::win::MutexHandle>;

}  // namespace

void NetworkCommunication::handleRequests() {
  {
    Guard guard(stateLock_);
    decoder_->setRequestDateTime(false);
    PacketBits packet;
    packet.fieldAttached = decoder_->isFieldAttached();
    packet.enabled = decoder_->isEnabled();
    packet.eStopped = decoder_->isEStopped();
    packet.autonomous = decoder_->isAutonomous();
    packet.test = decoder_->isTest();
    packet.requestBit4 = decoder_->getRequestBit4();
    RobotFlags before;
    before.enabled = enabled_;
    before.eStopped = eStopped_;
    before.programStalled = programStalled_;
    before.userProgramStarted = userProgramStarted_;
    const RobotStateStep step = NextRobotState(before, packet);
    fieldAttached_ = step.fieldAttached;
    enabled_ = step.flags.enabled;
    eStopped_ = step.flags.eStopped;
    programStalled_ = step.flags.programStalled;
    userProgramStarted_ = step.flags.userProgramStarted;
    if (step.eStopSeen) std::printf("E-Stopped!\n");
    if (step.becameEnabled) scheduleUsageReport(packet.autonomous);
    autonomous_ = step.autonomous;
    test_ = step.test;
  }
  signal(newDataOccurrence_, newDataHandle_);
}

void NetworkCommunication::updateDecoderState() {
  Guard guard(replyLock_);
  decoder_->setUserProgramStarted(userProgramStarted_);
  decoder_->setUserCodeInterrupted(programStalled_);
  decoder_->setEStopped(eStopped_);
  decoder_->setWatchdogActive(enabled_ && !eStopped_);
  decoder_->setStatusBit4(false);
  if (observedDisabled_.exchange(false)) decoder_->observeDisabled();
  if (observedAutonomous_.exchange(false)) decoder_->observeAutonomous();
  if (observedTeleop_.exchange(false)) decoder_->observeTeleop();
  if (observedTest_.exchange(false)) decoder_->observeTest();
}

void NetworkCommunication::countPacketForHeartbeat() {
  uint32_t counter = packetCounter_;
  if (counter < kPacketCounterLimit) {
    // An observe call in between resets the counter; it wins over this increment.
    packetCounter_.compare_exchange_strong(counter, counter + 1);
    counter = packetCounter_;
  }
  decoder_->setUserCodeAlive(counter < kPacketCounterLimit);
  if (counter >= kPacketCounterLimit && enabled_) programStalled_ = true;
}

void NetworkCommunication::signal(uint32_t occurrence, HANDLE handle) {
  if (occurrence != 0 && settings_.occur != nullptr) settings_.occur(occurrence);
  // Whether the release succeeds depends on what the environment handed over; it is not examined.
  if (handle != nullptr) ReleaseMutex(handle);
}

void NetworkCommunication::onTcpData(uint32_t mask) {
  tcpReceiveMask_.fetch_or(mask);
  // A station's TCP stream is up: a warning the decoder refused for want of it is offered after the
  // next packet.
  delivery_.setWarningsRefused(false);
  signal(tcpDataOccurrence_, tcpDataHandle_);
}

void DecoderEventCallback(uint32_t mask) {
  LinkUse link = ProcessLink::Use(nullptr);
  if (link) link->onTcpData(mask);
}

int32_t NetworkCommunication::getControlWord(int32_t* word) const {
  if (word == nullptr) return 0;
  uint32_t bits = static_cast<uint32_t>(*word) & ~0x3Fu;
  if (enabled_) bits |= 0x01;
  if (autonomous_) bits |= 0x02;
  if (test_) bits |= 0x04;
  if (eStopped_) bits |= 0x08;
  if (fieldAttached_) bits |= 0x10;
  if (stationAttached_) bits |= 0x20;
  *word = static_cast<int32_t>(bits);
  return 0;
}

void NetworkCommunication::observeUserProgramDisabled() {
  observedDisabled_ = true;
  packetCounter_ = 0;
}

void NetworkCommunication::observeUserProgramAutonomous() {
  observedAutonomous_ = true;
  packetCounter_ = 0;
}

void NetworkCommunication::observeUserProgramTeleop() {
  observedTeleop_ = true;
  packetCounter_ = 0;
}

void NetworkCommunication::observeUserProgramTest() {
  observedTest_ = true;
  packetCounter_ = 0;
}

int32_t NetworkCommunication::getAllianceStation(int32_t* station) {
  Guard guard(decoderLock_);
  if (!decoder_ || station == nullptr) return kNoDecoder;
  *station = decoder_->getAllianceStation();
  return 0;
}

int32_t NetworkCommunication::getMatchTime(float* seconds) {
  Guard guard(decoderLock_);
  const float value = decoder_ ? decoder_->getMatchTime() : -1.0f;
  if (seconds != nullptr) *seconds = value;
  return decoder_ ? 0 : kNoDecoder;
}

int32_t NetworkCommunication::getJoystickAxes(uint8_t joystick, int16_t* axes, uint8_t maxCount) {
  Guard guard(decoderLock_);
  if (!decoder_) {
    if (axes != nullptr) axes[0] = 0;
    return kNoDecoder;
  }
  if (axes != nullptr) decoder_->getJoystickAxes(joystick, axes, maxCount);
  return 0;
}

int32_t NetworkCommunication::getJoystickButtons(uint8_t joystick, uint32_t* buttons,
                                                 uint8_t* count) {
  Guard guard(decoderLock_);
  if (!decoder_) {
    if (count != nullptr) *count = 0;
    return kNoDecoder;
  }
  if (buttons == nullptr) return 0;
  uint8_t ignored = 0;
  *buttons = decoder_->getJoystickButtons(joystick, count != nullptr ? count : &ignored);
  return 0;
}

int32_t NetworkCommunication::getJoystickPOVs(uint8_t joystick, int16_t* povs, uint8_t maxCount) {
  Guard guard(decoderLock_);
  if (!decoder_) {
    if (povs != nullptr) povs[0] = 0;
    return kNoDecoder;
  }
  if (povs != nullptr) decoder_->getJoystickPOVs(joystick, povs, maxCount);
  return 0;
}

int32_t NetworkCommunication::setJoystickOutputs(uint8_t joystick, uint32_t outputs,
                                                 uint16_t leftRumble, uint16_t rightRumble) {
  Guard guard(decoderLock_);
  if (!decoder_) return kNoDecoder;
  decoder_->setJoystickOutputs(joystick, outputs, leftRumble, rightRumble);
  return 0;
}

int32_t NetworkCommunication::getJoystickDesc(uint8_t joystick, uint8_t* isXbox, uint8_t* type,
                                              char* name, uint8_t* axisCount, uint8_t* axisTypes,
                                              uint8_t* buttonCount, uint8_t* povCount) {
  Guard guard(decoderLock_);
  if (!decoder_) {
    if (isXbox != nullptr) *isXbox = 0;
    if (type != nullptr) *type = 0;
    if (name != nullptr) name[0] = '\0';
    if (axisCount != nullptr) *axisCount = 0;
    if (buttonCount != nullptr) *buttonCount = 0;
    if (povCount != nullptr) *povCount = 0;
    return kNoDecoder;
  }
  return decoder_->getJoystickDesc(joystick, isXbox, type, name, axisCount, axisTypes, buttonCount,
                                   povCount)
             ? 0
             : kNoDecoder;
}

int32_t NetworkCommunication::getPDPType(uint8_t* type) {
  Guard guard(decoderLock_);
  const uint8_t value = decoder_ ? decoder_->getPDPType() : 0;
  if (type != nullptr) *type = value;
  return decoder_ ? 0 : kNoDecoder;
}

int32_t NetworkCommunication::getMatchInfo(char* eventName, int32_t* matchType,
                                           uint16_t* matchNumber, uint8_t* replayNumber,
                                           std::vector<uint8_t>& gameData) {
  Guard guard(decoderLock_);
  if (!decoder_) return kNoDecoder;
  std::string name;
  int32_t type = 0;
  uint16_t number = 0;
  uint8_t replay = 0;
  decoder_->getMatchInfo(name, &type, &number, &replay);
  if (eventName != nullptr) {
    const size_t length = std::min(name.size(), kNameCapacity - 1);
    std::memcpy(eventName, name.data(), length);
    eventName[length] = '\0';
  }
  if (matchType != nullptr) *matchType = type;
  if (matchNumber != nullptr) *matchNumber = number;
  if (replayNumber != nullptr) *replayNumber = replay;
  gameData = decoder_->getGameSpecificData();
  return 0;
}

int32_t NetworkCommunication::setErrorData(const char* data, int32_t length) {
  Guard guard(decoderLock_);
  if (!decoder_) return 1;
  return decoder_->setErrorData(data, length);
}
