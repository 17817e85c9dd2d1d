// NetworkCommunication: the daemon's one link object to the driver station, the façade that robot
// programs (through the RPC handler and the flat functions), the status light and the daemon's
// start-up use.
//
// It is built from parts that each own their state and lock:
//   StationIntake        shared with the desktop link: the UDP sockets (receive, keep the newest
//                        datagram, send replies), the decoder's choice, the lock to one driver
//                        station, link loss and the stray-decoder rules
//   RobotState           the robot's flags, heartbeat counter and request memory, moved by the
//                        pure rules of RobotStateRules.h
//   FpgaSupervisor       watchdog, power, fault counters and the FPGA's identity
//   StatusFigures        battery, memory, disk and CPU figures for the reply
//   RobotMessages        robot programs' console lines and errors: sequence numbers and queues
//   EventRegistry        the events robot programs wait on
//   RadioMonitor         the carrier watch and the warnings waiting for a decoder
//   UsageReporter        when the usage report is due, and what it holds
//   LinkDelivery         what the network thread hands to the delivery thread
// The façade owns the current decoder (the intake chooses it and holds the lock to one driver
// station; the desktop link shares the intake and RobotMessages, LinkDelivery), and three threads:
// the network thread ("qmt_net_comm", 20000-byte stack), which receives, decodes and answers control
// packets and watches for the loss of the link; the delivery thread ("qmt_net_send"), which makes the
// TCP sends that follow an accepted packet (LinkDelivery.h); and the radio-ping thread
// ("qmt_png_rdio", RadioMonitor.h).
//
// Network thread, one pass: the intake waits for a receive socket, drains it, keeps the newest
// datagram and chooses the decoder (StationIntake.h). When the decoder accepts the
// kept datagram: act on its requests and move the robot state (RobotStateRules.h, carried out here),
// lock the link to its sender (first packet), hand the state to the decoder, collect status data, send
// the reply, then the heartbeat, battery and FPGA status, and wake the delivery thread. A pass
// without an accepted packet checks for a lost link: more than kLinkTimeout seconds since the last
// accepted packet deletes the decoder and unlocks the link; before the first accepted packet the link
// never times out. When the FPGA status is negative or a receive socket failed to open, the thread
// prints "ERROR: Network communication failed to initialize!" after 1 s and idles until it is stopped.
//
// Faults mended here, each guarded by a test:
// - the intake's (StationIntake.h): the lock to the sender of the decoded datagram; a decoder that
//   has accepted nothing is replaced by a datagram of another generation, and deleted kLinkTimeout
//   after its creation, so one stray datagram cannot hold the link in the wrong generation;
// - versionsSent is cleared when the link is lost, so the next driver station gets the version list;
// - TCP sends (message flushes, warnings, versions, counters, usage report) left the network thread,
//   so neither a stalled TCP client nor robot programs holding decoderLock through their own sends
//   delay a reply.
// Others are described with the part that mends them.
//
// Locks. One hierarchy; a thread takes them only in this order:
//   1. decoderLock (the façade's): guards the decoder pointer and every use of the decoder from other
//      threads than the network thread;
//   2. RobotState's stateLock and replyLock, the usage table's usageLock, RobotMessages' queue locks:
//      at most one of them at a time, always after decoderLock when both are held;
//   3. the decoder's own locks, taken inside its calls;
//   4. the locks of the decoder's TCP connections, taken inside the decoder's send lock.
// Leaves, held with no other of these taken inside them: RobotMessages' sequenceLock, EventRegistry's
// eventLock (and the Event's own mutex), RadioMonitor's warningLock, and FpgaSupervisor's fpgaLock
// (taken also inside stateLock and replyLock; decoder calls come only after it is released). The
// network thread uses the decoder during its pass without decoderLock (it is the only thread that
// creates or deletes it, and takes the lock to do so); every other thread holds decoderLock from
// reading the decoder pointer until its decoder call returns (withDecoder). Every lock is a recursive
// MutexHandle.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "NetCommRPC_types.h"
#include "netcomm/decoders/DecoderOperations.h"
#include "netcomm/decoders/MonotonicClock.h"
#include "netcomm/decoders/ProtocolDecoder.h"
#include "netcomm/link/EventRegistry.h"
#include "netcomm/link/FpgaSupervisor.h"
#include "netcomm/decoders/LinkDelivery.h"
#include "netcomm/link/RadioMonitor.h"
#include "netcomm/decoders/RobotMessages.h"
#include "netcomm/decoders/StationIntake.h"
#include "netcomm/link/RobotState.h"
#include "netcomm/link/StatusFigures.h"
#include "netcomm/link/UsageReporting.h"
#include "vq/zel/osdep/Mutex.h"
#include "vq/zel/osdep/Thread.h"

class SystemActions;

class NetworkCommunication final : public DecoderOperations<NetworkCommunication>,
                                   private StationIntake::Owner {
 public:
  using DecoderFactory = std::unique_ptr<ProtocolDecoder> (*)(const uint8_t* packet,
                                                              uint32_t length);

  // Fixed ports of the product.
  static constexpr uint16_t kControlPort = 1110;
  static constexpr uint16_t kSecondaryControlPort = 1115;
  static constexpr uint16_t kReplyPort = 1150;
  static constexpr uint32_t kMaxDatagram = 1024;
  static constexpr int32_t kReplyCapacity = 1500;
  // Seconds without an accepted packet after which the link counts as lost.
  static constexpr double kLinkTimeout = StationIntake::kLinkTimeout;
  static constexpr uint32_t kUserPingLimit = nRobotStateRules::kUserPingLimit;
  // Datagrams read from one socket in one pass, at most.
  static constexpr uint32_t kMaxDatagramsPerPass = 64;

  // What the process's link object is built with. The product uses the defaults; in-process tests
  // choose their own ports (0 lets the system pick a receive port: see boundControlPort), clock,
  // system actions, decoder factory, host name and files.
  struct Settings {
    uint16_t controlPort = kControlPort;
    uint16_t secondaryControlPort = kSecondaryControlPort;
    uint16_t replyPort = kReplyPort;
    double (*clock)() = GetMonotonicSeconds;
    SystemActions* actions = nullptr;  // null: GetDefaultSystemActions()
    DecoderFactory decoderFactory = ProtocolDecoder::create;
    std::string memInfoPath = "/proc/meminfo";
    // The Ethernet carrier the radio-ping thread samples ("1" up; anything else, or a file that
    // cannot be read, down).
    std::string carrierPath = "/sys/class/net/eth0/carrier";
    // The host name the usage report's team number comes from; null: gethostname.
    nUsageReporting::HostNameSource hostNameSource = nullptr;
  };

  // Settings for the next construction of the process-wide object; call while none exists.
  static void setSettings(const Settings& settings);

  // The process-wide object, constructed on first use. Takes no lock: the first call is made before
  // any other daemon thread exists.
  static NetworkCommunication* getInstance();
  static bool hasInstance();

  // Stops and joins the threads, closes the sockets, deletes the decoder and the FPGA objects, and
  // clears the process-wide pointer.
  ~NetworkCommunication();
  NetworkCommunication(const NetworkCommunication&) = delete;
  NetworkCommunication& operator=(const NetworkCommunication&) = delete;

  // Receive ports actually bound (the settings' ports, or the system's choice for 0); 0 when the
  // socket could not be opened.
  uint16_t boundControlPort() const;
  uint16_t boundSecondaryControlPort() const;

  // ---- Network thread ----
  int32_t communicationLoop();
  // The clock reading of the last completed link-loss check (for tests and diagnostics: a pass that
  // accepted nothing is otherwise invisible from outside).
  double lastLinkCheckTime() const { return lastLinkCheckTime_; }
  // Replies go to the driver station's address on the reply port; starts usage reporting.
  void setReplyAddress();
  // Builds the reply (replyLock held) and sends it; failures are ignored.
  void sendReply();

  // ---- Robot state and requests ----
  // Acts on the accepted packet's requests and moves the robot state (stateLock held), then fires the
  // new-data events.
  void handleRequests();
  // Hands the robot state to the decoder for the reply (replyLock held).
  void pushStateToDecoder();
  // The user-code heartbeat after an accepted packet.
  void updateUserCodeHeartbeat();
  // Bits 0-5 of *word: enabled, autonomous, test, eStopped, fieldAttached, driverStationAttached;
  // the other bits are left as they are. Null word: nothing. Returns 0; takes no lock.
  int32_t getControlWord(int32_t* word);
  void observeUserProgramReserve();
  int32_t observeUserProgramStarting() { return 0; }
  void observeUserProgramDisabled() { state_.observedDisabled = true; }
  void observeUserProgramAutonomous() { state_.observedAutonomous = true; }
  void observeUserProgramTeleop() { state_.observedTeleop = true; }
  void observeUserProgramTest() { state_.observedTest = true; }
  void userProgramPing() { state_.setUserPingCounter(0); }
  bool isFieldAttached() const { return state_.fieldAttached(); }
  bool isAutonomous() const { return state_.autonomous(); }
  bool isTest() const { return state_.test(); }
  bool isEStopped() const { return state_.eStopped(); }
  bool isDriverStationAttached() const { return state_.driverStationAttached(); }
  bool isUserCodeAlive() const { return state_.isUserCodeAlive(); }

  // ---- Status data ----
  // Memory, disk, CPU load and FPGA counters in turn (StatusFigures.h).
  void updateStatusData();
  // Battery volts from the power object's raw reading, handed to the decoder.
  void updateBatteryVoltage();

  // ---- FPGA (FpgaSupervisor.h) ----
  void createFpgaObjects() { fpga_.createFpgaObjects(); }
  void writeWatchdogCommand(uint16_t value) { fpga_.writeWatchdogCommand(value); }
  void killWatchdog() { fpga_.killWatchdog(); }
  bool isWatchdogBooted() { return fpga_.isWatchdogBooted(); }
  bool readWatchdogActive() { return fpga_.readWatchdogActive(); }
  bool getWatchdogActive() { return fpga_.readWatchdogActive(); }
  bool readStatusBit4() { return fpga_.readStatusBit4(); }
  void feedWatchdog() { fpga_.feedWatchdog(); }
  int32_t getFpgaStatus() const { return fpga_.getFpgaStatus(); }
  int32_t readInputVoltageRaw() { return fpga_.readInputVoltageRaw(); }
  void notifyReserve() { fpga_.notifyReserve(); }
  void answerWatchdogChallenge() { fpga_.answerWatchdogChallenge(); }
  // The version and revision read at the process's first creation of the FPGA objects (0 when it
  // failed).
  void getFPGAHardwareVersion(int16_t* version, int32_t* revision) {
    fpga_.getFPGAHardwareVersion(version, revision);
  }
  // The loaded bitfile's name with its NUL, cut to size bytes; empty without a watchdog object.
  void getFPGAFileName(char* buffer, size_t size) { fpga_.getFPGAFileName(buffer, size); }
  // Delivery thread, decoderLock held: the watchdog and rail fault counters that changed.
  void sendFpgaCounters(ProtocolDecoder* decoder) { fpga_.sendFpgaCounters(decoder); }

  // ---- Decoder access for other threads ----
  // Runs f(decoder) with decoderLock held, so that a lost link cannot delete the decoder during the
  // call; decoder is null when there is none. Returns f's result.
  template <class F>
  auto withDecoder(F f) -> decltype(f(static_cast<ProtocolDecoder*>(nullptr))) {
    vq::zel::osdep::MutexGuard guard(decoderLock_);
    return f(decoder_.get());
  }
  // The decoder's protocol version, -1 without a decoder.
  int32_t getCommProtocolVersion();

  // ---- Robot-program messages (RobotMessages.h) ----
  // sendConsoleLine, sendError and flushMessageQueues: DecoderOperations.h, decoderLock held. Name
  // buffers handed to getJoystickDesc and getMatchInfo hold kNameCapacity bytes (DecoderReads.h).
  static constexpr size_t kMaxQueuedMessages = RobotMessages::kMaxQueuedMessages;
  static constexpr size_t kMaxQueuedBytes = RobotMessages::kMaxQueuedBytes;
  static constexpr size_t kMaxQueuedMessageBytes = RobotMessages::kMaxQueuedMessageBytes;
  uint16_t nextSequenceNumber() { return messages_.nextSequenceNumber(); }
  size_t queuedConsoleLines() { return messages_.queuedConsoleLines(); }
  size_t queuedErrors() { return messages_.queuedErrors(); }
  uint64_t droppedConsoleLines() { return messages_.droppedConsoleLines(); }
  uint64_t droppedErrors() { return messages_.droppedErrors(); }

  // ---- Events (EventRegistry.h) ----
  static constexpr size_t kMaxEvents = EventRegistry::kMaxEvents;
  static constexpr uint32_t kCheckEventWaitMs = EventRegistry::kCheckEventWaitMs;
  void setEvent(const QMTNetComm_Event& event) { events_.setEvent(event); }
  size_t registeredEventCount() { return events_.registeredEventCount(); }
  bool fireEvent(int8_t type, int32_t name, double timestamp, int32_t mask) {
    return events_.fireEvent(type, name, timestamp, mask);
  }
  void signalNewDataEvents() { events_.signalNewDataEvents(); }
  void signalTcpDataEvents(int32_t mask) { events_.signalTcpDataEvents(mask); }
  void checkEvent(std::vector<QMTNetComm_Event>& result, int32_t maxAgeMs) {
    events_.checkEvent(result, maxAgeMs);
  }

  // ---- Operations on the decoder (-44018 without a decoder or data) ----
  // The alliance station, match time and info, joysticks, PDP type: DecoderOperations.h, shared with
  // the desktop link (decoderLock held through withDecoder). Those only the daemon has follow.
  // buffer holds 1024 bytes; nothing is written without a decoder.
  void getLatestUDPControlPacket(void* buffer, int32_t* length);
  // 1 without a decoder; waitMs is not used.
  int32_t setErrorData(const char* data, int32_t length, int32_t /*waitMs*/) {
    return DecoderOperations::setErrorData(data, length);
  }
  void setCANStats(float busUtilization, uint32_t busOffCount, uint32_t txFullCount,
                   uint8_t receiveErrorCount, uint8_t transmitErrorCount);
  // The decoder reads at most size bytes, and never more than data holds.
  void setPDPStatus(uint8_t devid, const std::string& data, uint8_t size);
  // The decoder reads 8 bytes; shorter data is ignored.
  void setPDPEnergy(uint8_t devid, const std::string& data);
  // fpgaStatus when it is negative, else 0; the arguments are not used (the daemon measures the
  // battery itself).
  int32_t setStatusData(float battery, uint8_t dsDigitalOut, uint8_t updateNumber,
                        const char* userDataHigh, int32_t userDataHighLength,
                        const char* userDataLow, int32_t userDataLowLength, int32_t waitMs);

  // ---- Notification handles of the desktop library's interface: stored, never used here ----
  void setNewDataSem(uint32_t handle) { newDataSem_ = handle; }
  void setNewTcpDataSem(uint32_t handle) { newTcpDataSem_ = handle; }
  void setNewDataOccurRef(int32_t reference) { newDataOccurRef_ = reference; }
  void setNewTcpDataOccurRef(int32_t reference) { newTcpDataOccurRef_ = reference; }

  // ---- Usage reporting (UsageReporting.h) ----
  // The controller's target class (0 when start-up found none).
  int32_t getTargetClass() const;
  // Records a robot program's usage report in the process-wide table (nUsageReporting::report).
  uint32_t reportUsage(int32_t resource, uint8_t instance, uint8_t context, const char* feature);
  void initUsageReporting(uint32_t driverStationAddress);
  // When the field is attached: the report falls due 5 s (autonomous) or 110 s after now.
  void scheduleUsageReport();
  // Network thread: when the report is due, hands it to the delivery thread.
  void checkUsageReportDue();
  using UsageReport = UsageReporter::Report;
  // Delivery thread: the report line, built under usageLock, and where it goes.
  UsageReport buildUsageReport() { return usage_.build(); }

  // ---- Radio ping and warnings (RadioMonitor.h) ----
  static constexpr size_t kMaxPendingWarnings = RadioMonitor::kMaxPendingWarnings;
  // Posts the 44007 warning (the delivery thread sends it).
  void sendSecondsSinceReboot() { radio_.sendSecondsSinceReboot(startTime_); }
  int32_t radioLinkLoop() { return radio_.run(pingRunning_, state_.driverStationAttachedFlag()); }
  void readRadioCarrier() { radio_.readRadioCarrier(); }
  void sendRadioEvents() { radio_.sendRadioEvents(); }
  // Carrier samples taken so far (for tests: the radio thread is otherwise invisible from outside).
  uint32_t radioSampleCount() const { return radio_.radioSampleCount(); }
  // The radio thread's passes while attached (for tests: proof that its report was made or not).
  uint32_t radioAttachedPassCount() const { return radio_.attachedPassCount(); }
  void postWarning(const std::string& text) { radio_.postWarning(text); }
  // Delivery thread only, decoderLock held.
  bool flushPendingWarnings(ProtocolDecoder* decoder) {
    return radio_.flushPendingWarnings(decoder);
  }
  size_t pendingWarningCount() { return radio_.pendingWarningCount(); }
  void dropPendingWarnings() { radio_.dropPendingWarnings(); }

  // True once the delivery thread has made its pass for every packet accepted so far (tests wait
  // for it before they look at what was sent).
  bool deliveryCaughtUp() const { return delivery_.caughtUp(); }

 private:
  // One of the link's threads: runs the given loop of the link object.
  class LinkThread : public vq::zel::osdep::Thread {
   public:
    using Loop = int32_t (NetworkCommunication::*)();
    LinkThread(NetworkCommunication* link, Loop loop) : link_(link), loop_(loop) {}
    ~LinkThread() override { JoinAndReset(); }

   protected:
    uint32_t Run() override { return static_cast<uint32_t>((link_->*loop_)()); }

   private:
    NetworkCommunication* link_;
    Loop loop_;
  };

  explicit NetworkCommunication(const Settings& settings);
  // The shared operations reach messages_.
  friend class DecoderOperations<NetworkCommunication>;

  double now() const { return settings_.clock(); }
  // One pass of the loop after the wait: drains one socket, decodes the newest datagram, answers
  // it. True when a packet was accepted.
  bool receiveAndAnswer();
  void afterAcceptedPacket(bool firstPacket);
  // What the intake asks of this link (StationIntake::Owner).
  ProtocolDecoder* decoder() override { return decoder_.get(); }
  void installDecoder(std::unique_ptr<ProtocolDecoder> decoder) override;
  void linkLost() override;
  void deleteDecoder() { installDecoder(nullptr); }
  void applyDateTimeAndZone(ProtocolDecoder* decoder);
  // The delivery thread's loop, and one pass of it.
  int32_t deliveryLoop();
  void deliverPending();

  static NetworkCommunication* instance_;
  static Settings pendingSettings_;

  Settings settings_;
  SystemActions* actions_;

  // Parts.
  std::unique_ptr<StationIntake> intake_;
  RobotState state_;
  FpgaSupervisor fpga_;
  StatusFigures status_;
  RobotMessages messages_;
  EventRegistry events_;
  RadioMonitor radio_;
  UsageReporter usage_;
  LinkDelivery delivery_;

  // The current decoder (decoderLock_; see the lock rules above).
  std::unique_ptr<ProtocolDecoder> decoder_;
  vq::zel::osdep::MutexHandle decoderLock_;

  std::atomic<double> lastLinkCheckTime_{0};
  double startTime_ = 0;

  std::unique_ptr<LinkThread> networkThread_;
  std::atomic<bool> networkRunning_{true};
  std::unique_ptr<LinkThread> pingThread_;
  std::atomic<bool> pingRunning_{true};
  std::unique_ptr<LinkThread> deliveryThread_;
  std::atomic<bool> deliveryRunning_{true};

  std::atomic<uint32_t> newDataSem_{0};
  std::atomic<uint32_t> newTcpDataSem_{0};
  std::atomic<int32_t> newDataOccurRef_{0};
  std::atomic<int32_t> newTcpDataOccurRef_{0};
};

// The event callback handed to every new decoder: new TCP data with its mask.
void DecoderEventCallback(uint32_t mask);
