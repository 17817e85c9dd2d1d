// What every decoder generation shares: the reply status with its setters under one lock, and the
// fixed answers of the operations a generation does not support.
//
// A generation derives from this base and keeps only what differs: reading its packets and answering
// questions about them, encoding its reply from the status, its CPU figures, and sending texts (TCP
// messages, error data inside the reply, usage datagrams). The status setters below are the base's
// alone; no generation overrides them, so that a decoder standing in front of another (a test double,
// which shares the other's status) records exactly what the other's replies carry.
//
// Lock: statusLock() guards the status and every value a generation keeps beside it for its reply
// (the older generations also keep their stored packet under it). It is recursive, and it is never
// held while a generation calls out of the decoder (callbacks, sends).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "netcomm/decoders/ProtocolDecoder.h"
#include "netcomm/decoders/ReplyStatus.h"
#include "vq/zel/osdep/Mutex.h"

class ProtocolDecoderBase : public ProtocolDecoder {
 public:
  ~ProtocolDecoderBase() override;

  // Status setters: each records its value (the observe operations set their one-shot flag).
  void setWatchdogActive(bool active) override;
  void setStatusBit4(bool value) override;
  void setEStopped(bool stopped) override;
  void setUserProgramStarted(bool started) override;
  void observeDisabled() override;
  void observeAutonomous() override;
  void observeTeleop() override;
  void observeTest() override;
  // A change from alive to not alive also calls userCodeStopped, after the lock is released.
  void setUserCodeAlive(bool alive) override;
  void setBatteryVoltage(float volts) override;
  void setRequestDateTime(bool request) override;
  void setUserCodeInterrupted(bool interrupted) override;
  // Record the figures and mark them pending.
  void setDiskSpace(uint64_t bytes) override;
  void setFreeMemory(uint32_t first, uint32_t second) override;

  // The fixed answers of a generation without TCP, match data, date, time or time zone, power
  // distribution, CAN figures or joystick outputs. Sending operations it cannot carry answer 0
  // (nothing to deliver), except console lines and errors: -1, so that the link object keeps them
  // queued for the next driver station that takes them.
  bool isTcpConnected() override { return false; }
  void setEventCallback(EventCallback) override {}
  bool isVersionRequest() override { return false; }
  bool isRestartCodeRequest() override { return false; }
  bool getDateTime(uint32_t*, uint32_t*) override { return false; }
  bool getTimeZone(std::string&) override { return false; }
  float getMatchTime() override { return -1.0f; }
  bool getRequestBit4() override { return false; }
  void getMatchInfo(std::string&, int32_t*, uint16_t*, uint8_t*) override {}
  int32_t setErrorData(const char*, int32_t) override { return 0; }
  void setPDPStatus(uint8_t, const uint8_t*, uint8_t) override {}
  void setPDPEnergy(uint8_t, const uint8_t*) override {}
  uint8_t getPDPType() override { return 0; }
  void setCANStats(float, uint32_t, uint32_t, uint8_t, uint8_t) override {}
  int32_t setDisableCount(uint16_t, uint16_t) override { return 0; }
  int32_t setUserRailFaultCount(uint16_t, uint16_t, uint16_t) override { return 0; }
  int32_t setUserRailFaultDelta(uint16_t, uint8_t, uint8_t, uint8_t) override { return 0; }
  int32_t setVersion(uint32_t, const std::string&, const std::string&) override { return 0; }
  int32_t sendConsoleLine(double, uint16_t, const std::string&) override { return -1; }
  int32_t sendError(double, uint16_t, uint8_t, int32_t, bool, const std::string&,
                    const std::string&, const std::string&) override {
    return -1;
  }
  int32_t sendUsage(uint32_t, uint16_t, const char*, uint32_t) override { return 0; }
  // No POVs: povs[0] = 0 when povs is given.
  void getJoystickPOVs(uint8_t joystick, int16_t* povs, uint8_t maxCount) override;
  void setJoystickOutputs(uint8_t, uint32_t, uint16_t, uint16_t) override {}

  // Called when the user code stops being alive (see setUserCodeAlive); the current generation
  // restarts the time base of its message stamps.
  virtual void userCodeStopped() {}

 protected:
  ProtocolDecoderBase();
  // A decoder in front of `other` (a test double) that shares its status and lock: what the front
  // records is what the other's replies carry. `other` must outlive this decoder.
  explicit ProtocolDecoderBase(ProtocolDecoderBase& other);

  vq::zel::osdep::MutexHandle& statusLock() { return state_->lock; }
  // The caller holds statusLock().
  ReplyStatus& status() { return state_->status; }

 private:
  struct State {
    vq::zel::osdep::MutexHandle lock;
    ReplyStatus status;
  };

  // Records one status field under the lock.
  template <class T>
  void record(T ReplyStatus::*field, T value);

  std::unique_ptr<State> own_;  // null when the state is shared
  State* const state_;
};
