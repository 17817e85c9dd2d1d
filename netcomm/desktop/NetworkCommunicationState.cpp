// Robot state from decoded packets, what the replies carry, and the new-data signals. The program's
// operations on the current decoder are DecoderOperations.h, shared with the daemon's link.
#include "netcomm/desktop/NetworkCommunication.h"

#include <cstdio>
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
