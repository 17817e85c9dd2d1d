// The robot state the link keeps: the flags the robot-state rules (RobotStateRules.h) move, the
// attachment of a driver station, the user-code heartbeat counter, the one-shot mode reports of the
// user program, and the memory of earlier requests.
//
// The flags are written by the network thread and by robot-program calls without a common lock; they
// are atomics (one byte each, as on the controller), and readers accept a value
// one packet old. A rule's result is stored field by field and only where it changed, so that a
// robot program's write made while the network thread worked on a packet is not undone by it; such
// a write takes effect at the next accepted packet.
//
// Locks: stateLock is held by the network thread while it acts on a packet's requests and moves the
// flags, and guards the request memory (versionsSent, previousRestartRequest). replyLock serialises
// handing the state to the decoder with building the reply. Neither is taken while the other is
// held, and each comes after decoderLock when both are held; inside them only fpgaLock, the decoder's
// own locks and the system actions' lock are taken.
#pragma once

#include <atomic>
#include <cstdint>

#include "netcomm/link/RobotStateRules.h"
#include "vq/zel/osdep/Mutex.h"

class RobotState {
 public:
  using Flags = nRobotStateRules::RobotFlags;

  Flags flags() const {
    Flags f;
    f.enabled = enabled_.load();
    f.eStopped = eStopped_.load();
    f.autonomous = autonomous_.load();
    f.test = test_.load();
    f.fieldAttached = fieldAttached_.load();
    f.userCodeInterrupted = userCodeInterrupted_.load();
    f.userProgramStarted = userProgramStarted_.load();
    f.eStopReleasePending = eStopReleasePending_.load();
    return f;
  }
  // Stores the fields in which after differs from before.
  void store(const Flags& before, const Flags& after) {
    Put(enabled_, before.enabled, after.enabled);
    Put(eStopped_, before.eStopped, after.eStopped);
    Put(autonomous_, before.autonomous, after.autonomous);
    Put(test_, before.test, after.test);
    Put(fieldAttached_, before.fieldAttached, after.fieldAttached);
    Put(userCodeInterrupted_, before.userCodeInterrupted, after.userCodeInterrupted);
    Put(userProgramStarted_, before.userProgramStarted, after.userProgramStarted);
    Put(eStopReleasePending_, before.eStopReleasePending, after.eStopReleasePending);
  }

  bool enabled() const { return enabled_.load(); }
  bool eStopped() const { return eStopped_.load(); }
  bool autonomous() const { return autonomous_.load(); }
  bool test() const { return test_.load(); }
  bool fieldAttached() const { return fieldAttached_.load(); }
  void setUserCodeInterrupted() { userCodeInterrupted_.store(true); }

  // A driver station is attached from the link's locking until its loss.
  bool driverStationAttached() const { return driverStationAttached_.load(); }
  void setDriverStationAttached(bool attached) { driverStationAttached_.store(attached); }
  // The radio thread waits on it.
  const std::atomic<bool>& driverStationAttachedFlag() const { return driverStationAttached_; }

  // Accepted packets since the user program last pinged; starts at the limit (not alive).
  uint32_t userPingCounter() const { return userPingCounter_.load(); }
  void setUserPingCounter(uint32_t count) { userPingCounter_.store(count); }
  bool isUserCodeAlive() const { return userPingCounter() < nRobotStateRules::kUserPingLimit; }

  // One-shot reports of the user program's mode, delivered with the next reply.
  std::atomic<bool> observedDisabled{false};
  std::atomic<bool> observedAutonomous{false};
  std::atomic<bool> observedTeleop{false};
  std::atomic<bool> observedTest{false};

  vq::zel::osdep::MutexHandle stateLock;
  vq::zel::osdep::MutexHandle replyLock;
  nRobotStateRules::RequestState requests;  // stateLock

 private:
  static void Put(std::atomic<bool>& field, bool before, bool after) {
    if (before != after) field.store(after);
  }

  std::atomic<bool> enabled_{false};
  std::atomic<bool> eStopped_{false};
  std::atomic<bool> autonomous_{false};
  std::atomic<bool> test_{false};
  std::atomic<bool> fieldAttached_{false};
  std::atomic<bool> userCodeInterrupted_{false};
  std::atomic<bool> userProgramStarted_{false};
  std::atomic<bool> eStopReleasePending_{false};
  std::atomic<bool> driverStationAttached_{false};
  std::atomic<uint32_t> userPingCounter_{nRobotStateRules::kUserPingLimit};
};
