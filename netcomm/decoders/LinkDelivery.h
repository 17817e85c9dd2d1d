// What a link's network thread hands to its delivery thread: the TCP sends that follow an accepted
// packet. Shared by both link objects: the daemon marks all three kinds below, the desktop only the
// usage report.
//
// The network thread makes no TCP send. After each accepted packet it marks what fell due (the
// version list, the FPGA fault counters, the usage report) and, when there is something to offer
// (something due, queued lines and errors, waiting warnings; warnings that the decoder refused only
// every few packets), wakes the delivery thread, which,
// holding decoderLock as robot programs do, sends those, the queued console lines and errors, and
// the waiting warnings. A driver station's TCP client that stops reading can then delay these sends
// (until it is cut off, TCPConnection.h), never a status reply or the watchdog feed. The file reads
// of the version list and the usage report line are made on the delivery thread too, before it takes
// decoderLock, so robot programs that print wait only for the sends.
//
// No lock: the marks are atomics set by the network thread and taken by the delivery thread; the
// wake-up is an automatic-reset Event.
#pragma once

#include <atomic>
#include <cstdint>

#include "vq/zel/osdep/Event.h"

class LinkDelivery {
 public:
  struct Due {
    bool versionList = false;
    bool fpgaCounters = false;
    bool usageReport = false;
  };

  // Network thread.
  void markVersionList() { versionListDue_ = true; }
  // The link was lost before the list went out: the next driver station asks again.
  void cancelVersionList() { versionListDue_ = false; }
  void markFpgaCounters() { fpgaCountersDue_ = true; }
  void markUsageReport() { usageReportDue_ = true; }
  void packetAccepted() { ++acceptedPackets_; }
  void wake() {
    requestedPackets_.store(acceptedPackets_.load());
    signal_.Set();
  }
  bool anyDue() const { return versionListDue_ || fpgaCountersDue_ || usageReportDue_; }
  // After an accepted packet: wakes the delivery thread when something is due or `more` (queued
  // messages, waiting warnings) asks for a pass, else counts the packet as delivered (skipPass).
  void offer(bool more) {
    if (anyDue() || more) {
      wake();
    } else {
      skipPass();
    }
  }
  // Nothing for the delivery thread this time: the packet counts as delivered without waking it,
  // unless a pass asked for earlier has not ended yet (the packet then waits for a pass after it, so
  // that caughtUp still means every pass asked for has run). Network thread only.
  void skipPass() {
    if (deliveredPackets_.load() >= requestedPackets_.load()) {
      raiseDelivered(acceptedPackets_.load());
    } else {
      wake();
    }
  }
  // Whether the current decoder refused the last warning offered (a driver station of the current
  // generation without its TCP stream yet); cleared when the decoder changes.
  bool warningsRefused() const { return warningsRefused_; }
  void setWarningsRefused(bool refused) { warningsRefused_ = refused; }
  // Whether warnings waiting (waiting) call for a pass after this packet: yes, unless the decoder
  // refused the last one offered; then only every retryPackets packets (each link chooses how
  // often), so a station without its TCP stream does not cost a pass per packet.
  bool warningsDue(bool waiting, uint64_t retryPackets) const {
    return waiting && (!warningsRefused() || acceptedPackets() % retryPackets == 0);
  }

  // Delivery thread: waits up to ms for a wake-up.
  bool wait(uint32_t ms) { return signal_.Wait(ms); }
  // The count of accepted packets a pass starts from: read before taking the marks, so a packet
  // accepted during the pass wakes the thread for another one.
  uint64_t acceptedPackets() const { return acceptedPackets_.load(); }
  Due take() {
    Due due;
    due.versionList = versionListDue_.exchange(false);
    due.fpgaCounters = fpgaCountersDue_.exchange(false);
    due.usageReport = usageReportDue_.exchange(false);
    return due;
  }
  void passDone(uint64_t accepted) { raiseDelivered(accepted); }
  // The delivery thread's loop: a pass after each wake-up until running turns false (looked at
  // least every kStopCheckMs).
  static constexpr uint32_t kStopCheckMs = 1000;
  template <class Pass>
  void run(const std::atomic<bool>& running, Pass pass) {
    while (running) {
      if (!wait(kStopCheckMs) || !running) continue;
      const uint64_t accepted = acceptedPackets();
      pass();
      passDone(accepted);
    }
  }
  // Stops and joins the delivery thread (either link's thread class), when it runs.
  template <class ThreadPointer>
  void stop(std::atomic<bool>& running, ThreadPointer& thread) {
    if (!thread) return;
    running = false;
    wake();
    thread->Join();
    thread.reset();
  }

  // True once a pass has been made for every packet accepted so far.
  bool caughtUp() const { return deliveredPackets_.load() >= acceptedPackets_.load(); }

 private:
  // Both threads advance the count; it never goes back.
  void raiseDelivered(uint64_t accepted) {
    uint64_t seen = deliveredPackets_.load();
    while (seen < accepted && !deliveredPackets_.compare_exchange_weak(seen, accepted)) {
    }
  }

  std::atomic<bool> warningsRefused_{false};
  std::atomic<bool> versionListDue_{false};
  std::atomic<bool> fpgaCountersDue_{false};
  std::atomic<bool> usageReportDue_{false};
  std::atomic<uint64_t> acceptedPackets_{0};
  std::atomic<uint64_t> deliveredPackets_{0};
  std::atomic<uint64_t> requestedPackets_{0};
  vq::zel::osdep::Event signal_{false, false};  // automatic reset
};
