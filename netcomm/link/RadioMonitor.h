// The radio monitor: watches the Ethernet carrier behind which the robot's radio sits, and holds the
// warnings for the driver station's operators until a decoder takes them.
//
// Radio ping (the link's thread "qmt_png_rdio" runs run()): while no driver station is attached the
// carrier is sampled every 500 ms; about a second after one attaches it is sampled once more and the
// drop-outs seen meanwhile go out as one 44008 warning, once per attachment and only after at least
// one unattached sample. A carrier file that cannot be read counts as down: on the controller the
// file refuses reads while the interface itself is down, and no radio is reachable then either.
// Drop-out times are kept newest first, two of each kind, 0 when empty.
//
// Warnings (44007 seconds since the link started, 44008 radio drop-outs) wait here until a decoder
// takes one (setErrorData result 0): a current-generation driver station has no TCP client yet when
// the link locks, and a text handed over then would be lost (mended). At most kMaxPendingWarnings wait (the
// oldest gives way); the link's loss drops them. Only the link's delivery thread offers them, with
// decoderLock held.
//
// Locks: warningLock guards the pending warnings; it is a leaf and never held across a decoder call.
// The carrier state and drop-out times belong to the radio thread alone.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "netcomm/decoders/ProtocolDecoder.h"
#include "netcomm/link/LinkClock.h"
#include "vq/zel/ThreadSafety.h"
#include "vq/zel/osdep/Mutex.h"

class RadioMonitor {
 public:
  static constexpr size_t kMaxPendingWarnings = 4;

  RadioMonitor(nLink::Clock clock, std::string carrierPath)
      : clock_(clock), carrierPath_(std::move(carrierPath)) {}
  RadioMonitor(const RadioMonitor&) = delete;
  RadioMonitor& operator=(const RadioMonitor&) = delete;

  // The radio thread's loop: runs while *running; *attached tells whether a driver station is
  // attached. Sleeps in slices, so clearing *running ends it within about 100 ms. Returns 0.
  int32_t run(const std::atomic<bool>& running, const std::atomic<bool>& attached);
  // One carrier sample (radio thread).
  void readRadioCarrier();
  // Posts the 44008 warning when a drop-out or a return was seen (radio thread).
  void sendRadioEvents();
  // Posts the 44007 warning with the seconds since startTime.
  void sendSecondsSinceReboot(double startTime);
  // Carrier samples taken so far.
  uint32_t radioSampleCount() const { return radioSamples_; }
  // Passes made while attached, each after its wait: the first of an attachment reports.
  uint32_t attachedPassCount() const { return attachedPasses_; }

  void postWarning(const std::string& text);
  // Offers the waiting texts, oldest first, until one is refused; true when one was. decoderLock
  // held.
  bool flushPendingWarnings(ProtocolDecoder* decoder);
  size_t pendingWarningCount();
  // The link was lost: texts for that driver station are no longer of use.
  void dropPendingWarnings();

 private:
  struct PendingWarning {
    uint64_t id;
    std::string text;
  };

  nLink::Clock clock_;
  const std::string carrierPath_;
  // Radio thread only.
  bool carrierWasUp_ = true;
  bool radioReportPending_ = true;
  double radioSeenTimes_[2] = {};
  double radioLostTimes_[2] = {};
  std::atomic<uint32_t> radioSamples_{0};
  std::atomic<uint32_t> attachedPasses_{0};

  vq::zel::osdep::MutexHandle warningLock_;
  std::deque<PendingWarning> pendingWarnings_ VQ_GUARDED_BY(warningLock_);
  uint64_t nextWarningId_ VQ_GUARDED_BY(warningLock_) = 0;
};
