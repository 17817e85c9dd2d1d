// The robot's status as the link object and robot programs record it for the driver station: one
// value that every generation's reply is encoded from.
//
// Setters only record a value (ProtocolDecoderBase holds the status under its lock). Which fields a
// generation's reply carries, and in which bits, is that generation's business: the previous and
// legacy generations carry neither status bit 4 nor the request byte, and the legacy one sends its
// disk and memory figures with every reply instead of once per setter call.
#pragma once

#include <cstdint>

struct ReplyStatus {
  bool watchdogActive = false;
  bool statusBit4 = false;
  bool eStopped = false;
  bool userProgramStarted = false;
  // One-shot: set when the user program ran that mode's code, cleared by the reply that carries it.
  bool observedDisabled = false;
  bool observedAutonomous = false;
  bool observedTeleop = false;
  bool observedTest = false;
  bool userCodeAlive = false;
  float batteryVoltage = 37.37f;
  // A new decoder asks the driver station for the date and time in its first reply.
  bool requestDateTime = true;
  bool userCodeInterrupted = false;
  // Disk and memory figures; pending until a reply carries them.
  bool diskPending = false;
  uint64_t diskBytes = 0;
  bool memoryPending = false;
  uint32_t memoryFirst = 0;
  uint32_t memorySecond = 0;

  // The four observed flags as trace bits at the given masks, which the generations order
  // differently; the flags are cleared.
  uint8_t takeObserved(uint8_t disabled, uint8_t autonomous, uint8_t teleop, uint8_t test) {
    const uint8_t bits = static_cast<uint8_t>(
        (observedDisabled ? disabled : 0) | (observedAutonomous ? autonomous : 0) |
        (observedTeleop ? teleop : 0) | (observedTest ? test : 0));
    observedDisabled = observedAutonomous = observedTeleop = observedTest = false;
    return bits;
  }
};
