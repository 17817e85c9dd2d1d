// The FPGA supervisor: the link's FPGA system-watchdog and power objects, the watchdog's commands,
// feeding and challenge answers, the battery reading, the fault counters forwarded to the driver
// station, and the FPGA's identity.
//
// Every FPGA call gets the supervisor's status word: a call never clears it and stores a negative
// code when it fails. Each call works on a copy that is stored back afterwards, under fpgaLock. The
// network thread reads the status after each accepted packet: -63195 (the FPGA was reloaded)
// creates the objects again, any other negative status is cleared. A re-creation that fails leaves
// no half set of objects and is tried again after later packets instead of leaving the link without
// watchdog and battery for good (mended: a failed re-creation was forgotten).
//
// Watchdog, as the robot-state rules drive it: not booted -> (enabled packet) boot command and first
// answer -> fed with the feed command and an answer on every enabled packet -> kill command on
// disable or emergency stop -> booted again at the next enabled packet when its run state asks for
// it. Without a watchdog object the commands do nothing and every feed prints
// "Failed to boot watchdog!!!".
//
// Identity: the first creation of the objects in the process reads the hardware version and
// revision and prints the GUID, version and revision lines; later creations, and later link objects,
// print nothing and report the values of that first reading (0 when it failed). That state is the
// process's (FpgaIdentity::process()), as is the seeding of the C library's generator that the
// challenge answers draw from.
//
// Locks: fpgaLock guards the objects, their replacement, the status word's read-modify-write and the
// recreate flag. The status-light thread (readWatchdogActive) and RPC workers (getWatchdogActive,
// getFPGAFileName, the reserve notification) use the objects while the network thread may replace
// them; without the lock they could read through a deleted object (mended). fpgaLock is a leaf toward the
// link's other locks: it may be taken inside stateLock and replyLock, and decoder calls are made
// only after it is released; FpgaIdentity's lock is taken inside it. The fault counters last
// delivered belong to the delivery thread alone; a set counts as delivered only when the decoder
// took it (mended: a current-generation driver station without a TCP client yet lost them).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "KestrelFabricLink.h"
#include "netcomm/decoders/ProtocolDecoder.h"
#include "vq/zel/ThreadSafety.h"
#include "vq/zel/osdep/Mutex.h"

// What the process learned from the FPGA once: whether the identity lines were printed, the hardware
// version and revision they read, and whether the C library's generator was seeded. One per process
// (process()); a supervisor may be given another (tests).
class FpgaIdentity {
 public:
  static FpgaIdentity& process();

  // Under the identity's lock, the first call per identity: reads and prints the identity through a
  // tGlobal created with *status. Later calls do nothing.
  void readOnce(int32_t* status);
  int16_t hardwareVersion() const { return hardwareVersion_; }
  uint32_t hardwareRevision() const { return hardwareRevision_; }
  // Seeds the C library's generator from the calendar time, the first time only.
  void seedRandomOnce();

 private:
  vq::zel::osdep::MutexHandle lock_;
  bool printed_ VQ_GUARDED_BY(lock_) = false;
  bool randomSeeded_ VQ_GUARDED_BY(lock_) = false;
  std::atomic<int16_t> hardwareVersion_{0};
  std::atomic<uint32_t> hardwareRevision_{0};
};

class FpgaSupervisor {
 public:
  explicit FpgaSupervisor(FpgaIdentity& identity = FpgaIdentity::process()) : identity_(identity) {}
  ~FpgaSupervisor() { releaseFpgaObjects(); }
  FpgaSupervisor(const FpgaSupervisor&) = delete;
  FpgaSupervisor& operator=(const FpgaSupervisor&) = delete;

  // Creates the watchdog and power objects (replacing any), and reads the identity the first time.
  void createFpgaObjects();
  void releaseFpgaObjects();
  // After an accepted packet: re-creates the objects after status -63195 (and after a failed
  // re-creation), clears any other negative status.
  void recoverFpgaStatus();
  int32_t getFpgaStatus() const { return fpgaStatus_; }

  void writeWatchdogCommand(uint16_t value);
  void killWatchdog();
  // False without a watchdog object or while its run state asks for a boot.
  bool isWatchdogBooted();
  // The alive state; false without a watchdog object.
  bool readWatchdogActive();
  // The inverse of the second health state; false without a watchdog object.
  bool readStatusBit4();
  // Boots when needed, feeds and answers, all on one object.
  void feedWatchdog();
  // Reads the challenge and writes the answer (a salt from the C library's generator, drawn again
  // while the answer would be 0).
  void answerWatchdogChallenge();
  // The power object's raw input-voltage reading; 0 without one.
  int32_t readInputVoltageRaw();
  // Tells the FPGA that a user program reserved the outputs (nothing without a watchdog object).
  void notifyReserve();

  // Delivery thread, decoderLock held: hands the decoder the disable and rail fault counters that
  // changed since they were last taken (decoder result 0); counters that stay 0 are never sent.
  void sendFpgaCounters(ProtocolDecoder* decoder);

  // The version and revision of the process's first reading (0 when it failed).
  void getFPGAHardwareVersion(int16_t* version, int32_t* revision) const;
  // The loaded bitfile's name with its NUL, cut to size bytes; empty without a watchdog object.
  void getFPGAFileName(char* buffer, size_t size);

 private:
  // f(object, &status) under the lock, on the supervisor's status word; fallback without the
  // object.
  template <class R, class F>
  R withWatchdog(R fallback, F f);
  template <class R, class F>
  R withPower(R fallback, F f);

  FpgaIdentity& identity_;
  vq::zel::osdep::MutexHandle fpgaLock_;
  std::atomic<int32_t> fpgaStatus_{0};  // written under fpgaLock_
  bool fpgaRecreatePending_ VQ_GUARDED_BY(fpgaLock_) = false;
  std::unique_ptr<nFPGA::nQMT_2023_23_0_0::tSysWatchdog> sysWatchdog_ VQ_GUARDED_BY(fpgaLock_);
  std::unique_ptr<nFPGA::nQMT_2023_23_0_0::tPower> power_ VQ_GUARDED_BY(fpgaLock_);
  // Counters last taken by the decoder. Delivery thread only.
  uint16_t lastDisableCounts_[2] = {};
  uint16_t lastRailFaultCounts_[3] = {};
  uint8_t lastRailFaultDelta_[4] = {};
};
