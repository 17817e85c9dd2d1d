// NetworkCommunication: the desktop library's link object to the driver station.
//
// A robot program that runs on a PC loads the desktop library, which runs the driver-station decoders
// (netcomm/decoders) in this object instead of the controller's daemon. The object receives the
// control packets (UDP 1110 and 1115), chooses and feeds a decoder, derives the robot state, answers
// each packet (to the station's UDP 1150), queues the program's console lines and errors while no
// decoder takes them, and tells the programming environment of new data through an occurrence and a
// handle. There is no FPGA, watchdog, radio ping, status light, user button, RPC service, reboot or
// clock setting: version, reboot and restart requests go unanswered.
//
// Source files by concern:
//   NetworkCommunication.cpp          construction, the receive thread's loop, what a lock and a lost
//                                     link mean here, replies
//   NetworkCommunicationState.cpp     robot state, what is handed to the decoder, the new-data signals
//   NetworkCommunicationMessages.cpp  the send thread
//   DecoderOperations.h (decoders)    the program's operations on the decoder, its console lines and
//                                     errors (RobotMessages.h), shared with the daemon's link
//   UsageReporting.cpp                the process-wide usage table and its report
// The daemon's link shares the intake (StationIntake.h: sockets, the newest datagram, the decoder's
// choice, the lock to one station, link loss and the stray-decoder rules) and the message queues
// (RobotMessages.h); this object keeps what differs: its signals, the glue, the Windows thread and
// clock.
//
// Receive thread, one pass: the intake waits, drains, chooses the decoder and decodes the newest
// datagram. When the decoder accepts it: act on it, lock the link to its sender (first packet),
// answer it, count the program's heartbeat, and wake the send thread ("QMT NetworkCommunication Send
// Thread", LinkDelivery.h) for the usage report when due, the uptime warning and the queued
// messages. A pass without an accepted packet checks for a lost link (more than kLinkTimeout since
// the last accepted packet) and for a decoder that has accepted nothing for as long.
//
// Faults mended here, each guarded by a test:
// - the receive thread makes no TCP send and never takes decoderLock after a reply, so a program's
//   console send stalled by TCP clients that do not read never holds a reply;
// - a stray datagram that arrives before the station cannot keep it unanswered: while nothing was
//   accepted, a datagram of another generation replaces the decoder it chose (StationIntake.h);
// - time is the 64-bit millisecond tick count (DesktopClock.h), not the 32-bit one that wraps after
//   49.7 days;
// - the intake's mends (DriverStationSocket.h, StationIntake.h): short datagrams dropped, at most
//   kMaxDatagramsPerPass datagrams a pass with the ports alternating, the lock to the sender of the
//   decoded datagram;
// - the TCP streams serve the locked driver station only (setAllowedTcpPeer), not any host;
// - the uptime warning waits until a decoder takes it: a current-generation station has no TCP
//   client yet when the link locks, and the warning handed over then was always lost;
// - the usage report's delay follows the mode of the packet that enables the robot, not the
//   previous packet's;
// - the decoder's TCP callback never creates the object (ProcessLink.h).
//
// Locks (win::MutexHandle, recursive for their owner). A thread takes them only in this order:
//   1. decoderLock: guards the decoder pointer; held by every thread but the receive thread from
//      reading the pointer until its decoder call returns, and by the receive thread while it installs
//      or deletes a decoder, so a lost link cannot delete the decoder under an export (the receive
//      thread, the only writer, uses the decoder during its pass without it);
//   2. stateLock, replyLock, usageLock (UsageReporting.h), RobotMessages' queue locks: at most one at
//      a time (a flush holds decoderLock and one queue lock at a time, console first);
//   3. the decoder's own locks, inside its calls.
// RobotMessages' sequenceLock and warningLock are leaves. The occurrence is fired and the handle
// released after stateLock is left. The robot-state flags, battery voltage, packet counter, the handles and
// occurrence references are atomics read and written without a lock; readers accept a value one
// packet old.
#pragma once

// The Windows-API headers come before ACE's: on this platform ACE defines stand-ins of a few Windows
// names (LPSECURITY_ATTRIBUTES, MAXIMUM_WAIT_OBJECTS) unless they exist, which the Windows-API
// declarations could not follow. A source that includes this header includes it before any ACE
// header.
#include "discovery/winzel/WinMutex.h"
#include "discovery/winzel/WinThread.h"
#include "winapi_sync.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "netcomm/decoders/DecoderOperations.h"
#include "netcomm/decoders/ProtocolDecoder.h"
#include "netcomm/desktop/DesktopClock.h"
#include "netcomm/decoders/LinkDelivery.h"
#include "netcomm/decoders/RobotMessages.h"
#include "netcomm/decoders/StationIntake.h"

class NetworkCommunication final : public DecoderOperations<NetworkCommunication>,
                                   private StationIntake::Owner {
 public:
  using DecoderFactory = std::unique_ptr<ProtocolDecoder> (*)(const uint8_t* packet,
                                                              uint32_t length);
  // How an occurrence is fired: the environment's Occur, which the library binds through its glue.
  using OccurFunction = int32_t (*)(uint32_t occurrence);

  // Fixed ports of the product.
  static constexpr uint16_t kControlPort = 1110;
  static constexpr uint16_t kSecondaryControlPort = 1115;
  static constexpr uint16_t kReplyPort = 1150;
  static constexpr uint32_t kMaxDatagram = DriverStationSocket::kMaxDatagram;
  static constexpr int32_t kReplyCapacity = 1500;
  // Seconds without an accepted packet after which the link counts as lost.
  static constexpr double kLinkTimeout = StationIntake::kLinkTimeout;
  // Accepted packets after the program's last observe call after which user code counts as not
  // alive (and, while enabled, as stalled).
  static constexpr uint32_t kPacketCounterLimit = 50;
  static constexpr uint32_t kMaxDatagramsPerPass = DriverStationSocket::kMaxDatagramsPerPass;
  // kNoDecoder, the status of an operation that needs a decoder while none exists, and
  // kNameCapacity, the room of the name buffers of getJoystickDesc and getMatchInfo: DecoderReads.h.
  // Bounds of each message queue while no decoder takes its messages, as in the daemon: at most
  // kMaxQueuedMessages messages holding at most kMaxQueuedBytes of text; at the bound the oldest
  // are dropped and counted. A queued message's texts are cut to kMaxQueuedMessageBytes, more than
  // one driver-station message can carry.
  static constexpr size_t kMaxQueuedMessages = RobotMessages::kMaxQueuedMessages;
  static constexpr size_t kMaxQueuedBytes = RobotMessages::kMaxQueuedBytes;
  static constexpr size_t kMaxQueuedMessageBytes = RobotMessages::kMaxQueuedMessageBytes;

  // What an object is built with. The library uses the defaults with the environment's Occur;
  // in-process tests choose their own ports (0: the system picks a receive port, see
  // boundControlPort), clock and decoder factory.
  struct Settings {
    uint16_t controlPort = kControlPort;
    uint16_t secondaryControlPort = kSecondaryControlPort;
    uint16_t replyPort = kReplyPort;
    double (*clock)() = GetDesktopSeconds;
    DecoderFactory decoderFactory = ProtocolDecoder::create;
    OccurFunction occur = nullptr;  // null: occurrences are not fired
  };

  // Opens the sockets (a socket that cannot be opened stays invalid; nothing is reported) and starts
  // the receive thread "QMT NetworkCommunication Thread".
  explicit NetworkCommunication(const Settings& settings);
  // Stops and joins the receive thread, closes the sockets, deletes the decoder; queued messages are
  // dropped unsent.
  ~NetworkCommunication();
  NetworkCommunication(const NetworkCommunication&) = delete;
  NetworkCommunication& operator=(const NetworkCommunication&) = delete;

  // Receive ports actually bound; 0 when the socket could not be opened.
  uint16_t boundControlPort() const;
  uint16_t boundSecondaryControlPort() const;

  // ---- Receive thread ----
  uint32_t communicationLoop();
  // Passes the loop has completed (tests wait for one to know that what they sent was read).
  uint64_t passCount() const { return passes_.load(); }
  // Packets accepted so far (the send thread's count of them).
  uint64_t acceptedPacketCount() const { return delivery_.acceptedPackets(); }

  // ---- Robot state (exports) ----
  // Bits 0-5 of *word: enabled, autonomous, test, e-stopped, field attached, station attached; the
  // other bits are left as the caller set them. Null word: nothing. Returns 0.
  int32_t getControlWord(int32_t* word) const;
  // Enabled and not e-stopped.
  bool getWatchdogActive() const { return enabled_ && !eStopped_; }
  // The observe calls are the program's heartbeat: each resets the packet counter and sets a
  // one-shot flag that the next reply carries.
  void observeUserProgramDisabled();
  void observeUserProgramAutonomous();
  void observeUserProgramTeleop();
  void observeUserProgramTest();
  void setBatteryVoltage(float volts) { batteryVoltage_ = volts; }
  bool isStationAttached() const { return stationAttached_; }
  bool isProgramStalled() const { return programStalled_; }
  // The locked driver station (host byte order); 0 when none.
  uint32_t stationAddress() const { return intake_->address(); }
  uint16_t stationPort() const { return intake_->port(); }

  // ---- Signals to the environment ----
  void setNewDataHandle(HANDLE handle) { newDataHandle_ = handle; }
  void setTcpDataHandle(HANDLE handle) { tcpDataHandle_ = handle; }
  void setNewDataOccurrence(uint32_t occurrence) { newDataOccurrence_ = occurrence; }
  void setTcpDataOccurrence(uint32_t occurrence) { tcpDataOccurrence_ = occurrence; }
  // The kinds of TCP data received since the last call (the decoder's mask bits); clears them.
  uint32_t takeTcpReceiveMask() { return tcpReceiveMask_.exchange(0); }
  // The decoder's TCP thread: new TCP data of the kinds in mask.
  void onTcpData(uint32_t mask);

  // ---- Operations on the decoder (exports; kNoDecoder without one) ----
  // The alliance station, match time and info, joysticks, PDP type, error data: DecoderOperations.h,
  // shared with the daemon's link. Each holds decoderLock for its decoder call (withDecoder).
  // Outputs given as null are skipped; the neutral outputs without a decoder are DecoderReads.h.

  // Runs f(decoder) with decoderLock held (decoder null when there is none); f's result. The
  // operations above run through it; tests and diagnostics use it too.
  template <class F>
  auto withDecoder(F f) -> decltype(f(static_cast<ProtocolDecoder*>(nullptr))) {
    std::lock_guard<vq::zel::osdep::win::MutexHandle> guard(decoderLock_);
    return f(decoder_.get());
  }

  // ---- Console lines and errors ----
  // sendConsoleLine, sendError and flushMessageQueues: DecoderOperations.h, decoderLock held.
  size_t queuedConsoleLines() { return messages_.queuedConsoleLines(); }
  size_t queuedErrors() { return messages_.queuedErrors(); }
  uint64_t droppedConsoleLines() { return messages_.droppedConsoleLines(); }
  uint64_t droppedErrors() { return messages_.droppedErrors(); }
  // True once the send thread has made its pass for every packet accepted so far.
  bool deliveryCaughtUp() const { return delivery_.caughtUp(); }

 private:
  // One of the link's threads: runs the given loop of the link object.
  class LinkThread : public vq::zel::osdep::win::Thread {
   public:
    using Loop = uint32_t (NetworkCommunication::*)();
    LinkThread(NetworkCommunication* link, Loop loop) : link_(link), loop_(loop) {}

   protected:
    uint32_t Run() override { return (link_->*loop_)(); }

   private:
    NetworkCommunication* link_;
    Loop loop_;
  };

  // The shared operations reach messages_.
  friend class DecoderOperations<NetworkCommunication>;

  double now() const { return settings_.clock(); }
  void afterAcceptedPacket(bool firstPacket);
  void lockStation(uint32_t address);
  // What the intake asks of this link (StationIntake::Owner).
  ProtocolDecoder* decoder() override { return decoder_.get(); }
  void installDecoder(std::unique_ptr<ProtocolDecoder> decoder) override;
  void linkLost() override;
  void deleteDecoder() { installDecoder(nullptr); }
  void sendReply();
  // Acts on the accepted packet (stateLock held), then fires the new-data occurrence and releases
  // the new-data handle.
  void handleRequests();
  // Hands the robot state to the decoder (replyLock held).
  void updateDecoderState();
  void countPacketForHeartbeat();
  void signal(uint32_t occurrence, HANDLE handle);
  // The uptime warning waits in pendingWarning_ until the decoder takes it (the send thread offers
  // it; true when the decoder refused it).
  void postUptimeWarning();
  bool offerPendingWarning(ProtocolDecoder* decoder);
  // Usage reporting (UsageReporting.cpp): the receive thread marks the report due, the send thread
  // sends it.
  void scheduleUsageReport(bool autonomous);
  bool usageReportDue();
  // The send thread's loop, and one pass of it: every TCP send that follows an accepted packet.
  uint32_t deliveryLoop();
  void deliverPending();

  Settings settings_;

  std::unique_ptr<ProtocolDecoder> decoder_;
  vq::zel::osdep::win::MutexHandle decoderLock_;
  std::unique_ptr<LinkThread> thread_;
  std::atomic<bool> running_{true};
  std::unique_ptr<LinkThread> deliveryThread_;
  std::atomic<bool> deliveryRunning_{true};
  vq::zel::osdep::win::MutexHandle stateLock_;
  vq::zel::osdep::win::MutexHandle replyLock_;
  std::atomic<HANDLE> newDataHandle_{nullptr};
  std::atomic<HANDLE> tcpDataHandle_{nullptr};
  std::atomic<uint32_t> newDataOccurrence_{0};
  std::atomic<uint32_t> tcpDataOccurrence_{0};
  std::unique_ptr<StationIntake> intake_;
  std::atomic<uint32_t> packetCounter_{kPacketCounterLimit};
  std::atomic<float> batteryVoltage_{0};
  std::atomic<bool> eStopped_{false};
  std::atomic<bool> enabled_{false};
  std::atomic<bool> autonomous_{false};
  std::atomic<bool> test_{false};
  std::atomic<bool> programStalled_{false};
  std::atomic<bool> userProgramStarted_{false};
  std::atomic<bool> observedDisabled_{false};
  std::atomic<bool> observedAutonomous_{false};
  std::atomic<bool> observedTeleop_{false};
  std::atomic<bool> observedTest_{false};
  std::atomic<bool> stationAttached_{false};
  std::atomic<bool> fieldAttached_{false};
  double startTime_ = 0;
  std::atomic<uint32_t> tcpReceiveMask_{0};
  std::atomic<uint64_t> passes_{0};
  // The uptime warning not yet taken by a decoder (empty: none); warningLock_ is a leaf.
  std::mutex warningLock_;
  std::string pendingWarning_;

  RobotMessages messages_;
  LinkDelivery delivery_;
};

// The event callback registered with every new decoder: new TCP data with its mask, for the
// process-wide object (ProcessLink.h) when one exists.
void DecoderEventCallback(uint32_t mask);
