// NetworkCommunication: the daemon's one link object to the driver station.
//
// It owns the UDP sockets (control packets in on 1110 and 1115, status replies out to the driver
// station's 1150), the current protocol decoder, the robot state that the driver station sets, the
// FPGA watchdog and power objects, and three threads: the network thread, which receives, decodes
// and answers control packets and watches for the loss of the link, the delivery thread, which makes
// the TCP sends that follow an accepted packet, and the radio-ping thread.
//
// Source files by concern:
//   NetworkCommunication.cpp         construction, sockets, the network thread's loop, replies
//   NetworkCommunicationState.cpp    robot state, driver-station requests, the user-code heartbeat
//   NetworkCommunicationStatus.cpp   status figures for the reply: battery, memory, disk, CPU
//   NetworkCommunicationFpga.cpp     FPGA objects and the watchdog reads and commands
//   NetworkCommunicationMessages.cpp robot programs' console lines and errors, their queues and
//                                    sequence numbers
//   NetworkCommunicationEvents.cpp   the event list and checkEvent
//   NetworkCommunicationOperations.cpp  the operations robot programs call that read or feed the
//                                    decoder
//   NetworkCommunicationRadio.cpp    the radio-ping thread and the 44007/44008 warnings
//   NetworkCommunicationDelivery.cpp the delivery thread: what goes out after an accepted packet
//   UsageReporting.cpp               the usage table and its report to the driver station
//
// Network thread, one pass: wait up to 1 s in select on both receive sockets; drain one of them
// (1110 first) and keep the datagram with the highest sequence number (bytes 0-1, big-endian, compared
// as signed 16-bit); the first datagram that fits a protocol generation chooses the decoder. When the
// decoder accepts the kept datagram: act on its requests, lock the link to its sender (first packet),
// hand the state to the decoder, collect status data and send the reply. A pass without an accepted
// packet checks for a lost link: more than 5 s since the last accepted packet deletes the decoder and
// unlocks the link.
//
// Delivery thread: the network thread makes no TCP send. After each accepted packet it notes what is
// due (the version list, the FPGA fault counters, the usage report) and wakes the delivery thread,
// which, holding decoderLock as robot programs do, sends those, the queued console lines and errors,
// and the waiting warnings. A driver station's TCP client that stops reading can then delay these
// sends (until it is cut off, TCPConnection.h), never a status reply or the watchdog feed.
//
// Faults of the original design mended here, each guarded by a test:
// - the link locks to the sender of the datagram that was decoded, not to that of the last datagram
//   read in the pass (which may come from anywhere);
// - a decoder that has accepted no packet within 5 s of its creation is deleted, so one stray
//   datagram cannot hold the link in the wrong protocol generation for ever;
// - a datagram shorter than its 2-byte sequence number is dropped instead of being compared on bytes
//   it does not have;
// - one pass reads at most kMaxDatagramsPerPass datagrams, and 1115 is drained after 1110 when both
//   wait, so that a flood on one port can neither hold the pass open nor starve the other port;
// - versionsSent is cleared when the link is lost, so the next driver station gets the version list;
// - a failed re-creation of the FPGA objects (after status -63195) is retried after later packets
//   instead of leaving the link without watchdog and power for good;
// - free memory from /proc/meminfo saturates at 0xFFFFFFFF bytes instead of wrapping on large hosts.
// - the FPGA objects are used and replaced under fpgaLock, so a re-creation cannot delete them under
//   the status-light thread or an RPC worker;
// - the 44007/44008 warnings wait until a decoder takes them (a current-generation driver station
//   has no TCP client yet when the link locks), and fault counters count as sent only once taken;
// - TCP sends (message flushes, warnings, versions, counters, usage report) left the network
//   thread, and the usage report line is built off it, so neither a stalled TCP client nor robot
//   programs holding decoderLock through their own sends delay a reply.
//
// Locks (all recursive MutexHandle). One hierarchy; a thread takes them only in this order:
//   1. decoderLock;
//   2. stateLock, replyLock, usageLock, consoleQueueLock, errorQueueLock: at most one of them at a
//      time, always after decoderLock when both are held (a queue flush holds decoderLock and then
//      one queue lock at a time, console before error);
//   3. the decoder's own locks (packet store, status, send, data), taken inside its calls;
//   4. the locks of the decoder's TCP connections, taken inside the decoder's send lock.
// Leaves, held with no other lock taken inside them: sequenceLock, eventLock (and the Event's own
// mutex), warningLock (pending warning texts), and fpgaLock, which guards the FPGA objects (taken
// also inside stateLock and replyLock, by the watchdog commands and reads; decoder calls come only
// after it is released). The network thread uses the decoder during its pass without
// decoderLock (it is the only thread that creates or deletes it); every other thread holds decoderLock
// from reading the decoder pointer until its decoder call returns (withDecoder).
//
// Robot-state flags are written by the network thread and by robot-program calls without a common
// lock; they are atomics with relaxed order (one byte each, as on the controller), and readers accept
// a value one packet old.
#pragma once

#include <ace/INET_Addr.h>
#include <ace/SOCK_Dgram.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "netcomm/link/BoundedQueue.h"
#include "vq/zel/osdep/Event.h"
#include "KestrelFabricLink.h"
#include "NetCommRPC_types.h"
#include "netcomm/decoders/MonotonicClock.h"
#include "netcomm/decoders/ProtocolDecoder.h"
#include "vq/zel/osdep/Mutex.h"
#include "vq/zel/osdep/Thread.h"

class SystemActions;

class NetworkCommunication {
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
  static constexpr double kLinkTimeout = 5.0;
  static constexpr uint32_t kUserPingLimit = 50;
  // Datagrams read from one socket in one pass, at most.
  static constexpr uint32_t kMaxDatagramsPerPass = 64;

  // What the process's link object is built with. The product uses the defaults; in-process tests
  // choose their own ports (0 lets the system pick a receive port: see boundControlPort), clock,
  // system actions, decoder factory and memory-information file.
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
  };

  // Settings for the next construction of the process-wide object; call while none exists.
  static void setSettings(const Settings& settings);

  // The process-wide object, constructed on first use. Takes no lock: the first call is made before
  // any other daemon thread exists.
  static NetworkCommunication* getInstance();
  static bool hasInstance();

  // Stops and joins both threads, closes the sockets, deletes the decoder and the FPGA objects, and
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
  // SO_REUSEADDR 1 and SO_RCVBUF 5200; failures are ignored.
  void configureReceiveSocket(ACE_SOCK_Dgram& socket);
  // replyAddress = driver station address with the reply port; starts usage reporting.
  void setReplyAddress();
  // Builds the reply (replyLock held) and sends it to replyAddress; failures are ignored.
  void sendReply();

  // ---- Robot state and requests ----
  // Acts on the accepted packet's requests and moves the robot state (stateLock held).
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
  void observeUserProgramDisabled() { observedDisabled_ = true; }
  void observeUserProgramAutonomous() { observedAutonomous_ = true; }
  void observeUserProgramTeleop() { observedTeleop_ = true; }
  void observeUserProgramTest() { observedTest_ = true; }
  void userProgramPing() { userPingCounter_ = 0; }
  bool isFieldAttached() const { return fieldAttached_; }
  bool isAutonomous() const { return autonomous_; }
  bool isTest() const { return test_; }
  bool isEStopped() const { return eStopped_; }
  bool isDriverStationAttached() const { return driverStationAttached_; }
  bool isUserCodeAlive() const { return userPingCounter_ < kUserPingLimit; }

  // ---- Status data ----
  // Memory, disk, CPU load and FPGA counters in turn, driven by a countdown over accepted packets.
  void updateStatusData();
  // Battery volts from the power object's raw reading, handed to the decoder.
  void updateBatteryVoltage();

  // ---- FPGA ----
  // Every operation here takes fpgaLock (a leaf lock) around its use of the FPGA objects, so the
  // status-light thread and RPC workers may call the reads while the network thread re-creates them.
  void createFpgaObjects();
  void writeWatchdogCommand(uint16_t value);
  void killWatchdog();
  bool isWatchdogBooted();
  bool readWatchdogActive();
  bool getWatchdogActive() { return readWatchdogActive(); }
  bool readStatusBit4();
  // Boots when needed, feeds and answers the watchdog (robot enabled and not emergency-stopped).
  void feedWatchdog();
  int32_t getFpgaStatus() const { return fpgaStatus_; }
  // The power object's raw input-voltage reading; 0 without one.
  int32_t readInputVoltageRaw();
  // Tells the FPGA that a user program reserved the outputs (nothing without a watchdog object).
  void notifyReserve();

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

  // ---- Robot-program messages ----
  // Name buffers handed to getJoystickDesc and getMatchInfo hold this many bytes: the longest name
  // a driver station can send (255 bytes) and its NUL.
  static constexpr size_t kNameCapacity = 256;
  // The next message sequence number (1 at construction, wraps from 65535 to 0).
  uint16_t nextSequenceNumber();
  // Stamp the message, send it when no older message waits, else queue it. Always 0.
  int32_t sendConsoleLine(const std::string& line);
  int32_t sendError(bool isError, int32_t errorCode, bool fbCode, const std::string& details,
                    const std::string& location, const std::string& callStack);
  // 0 when both queues are empty afterwards, 1 without a decoder, else the failed send's result.
  // Takes decoderLock, then each queue lock in turn.
  int32_t flushMessageQueues();
  // Bounds of each of the two queues (console lines, errors) while no decoder takes their messages:
  // at most kMaxQueuedMessages messages holding at most kMaxQueuedBytes of text together. At the
  // bound the oldest messages are dropped and counted. A single message's texts are cut to
  // kMaxQueuedMessageBytes when queued: no driver-station message can carry more.
  static constexpr size_t kMaxQueuedMessages = 128;
  static constexpr size_t kMaxQueuedBytes = 256 * 1024;
  static constexpr size_t kMaxQueuedMessageBytes = 64 * 1024;
  size_t queuedConsoleLines();
  size_t queuedErrors();
  // Messages dropped at the bound since construction.
  uint64_t droppedConsoleLines();
  uint64_t droppedErrors();

  // ---- Events ----
  // Registers the event, or replaces the registration of the same (type, name). Robot programs
  // choose the keys, so the list is bounded: beyond kMaxEvents only the four events the link fires
  // ((0, 0), (1, 1), (0, 2), (1, 2)) are still taken in; any other new key is not kept.
  static constexpr size_t kMaxEvents = 64;
  void setEvent(const QMTNetComm_Event& event);
  size_t registeredEventCount();
  bool fireEvent(int8_t type, int32_t name, double timestamp, int32_t mask);
  void signalNewDataEvents();
  void signalTcpDataEvents(int32_t mask);
  // Waits up to 1000 ms for a firing (holding no lock), then, under eventLock, collects the fired
  // events younger than maxAgeMs by the link's clock and clears the fired state and mask of every
  // fired event, returned or not. Only one of several callers waiting together sees a firing.
  void checkEvent(std::vector<QMTNetComm_Event>& result, int32_t maxAgeMs);
  static constexpr uint32_t kCheckEventWaitMs = 1000;

  // ---- Operations on the decoder (-44018 without a decoder or data) ----
  int32_t getAllianceStation(int32_t* station);
  int32_t getMatchTime(float* seconds);
  // axes[0] receives the count, the values follow: room for maxCount + 1 values.
  int32_t getJoystickAxes(uint8_t joystick, int16_t* axes, uint8_t maxCount);
  int32_t getJoystickButtons(uint8_t joystick, uint32_t* buttons, uint8_t* count);
  int32_t getJoystickPOVs(uint8_t joystick, int16_t* povs, uint8_t maxCount);
  int32_t setJoystickOutputs(uint8_t joystick, uint32_t outputs, uint16_t leftRumble,
                             uint16_t rightRumble);
  // name holds kNameCapacity bytes; *axisCount is the room in axisTypes on entry.
  int32_t getJoystickDesc(uint8_t joystick, uint8_t* isXbox, uint8_t* type, char* name,
                          uint8_t* axisCount, uint8_t* axisTypes, uint8_t* buttonCount,
                          uint8_t* povCount);
  int32_t getPDPType(uint8_t* type);
  // eventName holds kNameCapacity bytes.
  int32_t getMatchInfo(char* eventName, int32_t* matchType, uint16_t* matchNumber,
                       uint8_t* replayNumber, std::vector<uint8_t>& gameData);
  // buffer holds 1024 bytes; nothing is written without a decoder.
  void getLatestUDPControlPacket(void* buffer, int32_t* length);
  // 1 without a decoder; waitMs is not used.
  int32_t setErrorData(const char* data, int32_t length, int32_t waitMs);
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

  // ---- FPGA identity ----
  // The version and revision read at the first creation of the FPGA objects (0 when it failed).
  void getFPGAHardwareVersion(int16_t* version, int32_t* revision);
  // The loaded bitfile's name with its NUL, cut to size bytes; empty without a watchdog object.
  void getFPGAFileName(char* buffer, size_t size);
  void answerWatchdogChallenge();

  // ---- Usage reporting, radio ping, warnings ----
  // The controller's target class (0 when start-up found none).
  int32_t getTargetClass() const;
  // Records a robot program's usage report in the process-wide table (nUsageReporting::report).
  uint32_t reportUsage(int32_t resource, uint8_t instance, uint8_t context, const char* feature);
  void initUsageReporting(uint32_t driverStationAddress);
  void scheduleUsageReport();
  // Network thread: when the report is due, hands it to the delivery thread.
  void checkUsageReportDue();
  // Delivery thread: the report line, built under usageLock, and where it goes.
  struct UsageReport {
    std::string line;
    uint32_t address = 0;
    uint16_t team = 0;
  };
  UsageReport buildUsageReport();
  // Posts the 44007 warning (the delivery thread sends it).
  void sendSecondsSinceReboot();
  // Delivery thread, decoderLock held: the watchdog and rail fault counters that changed.
  void sendFpgaCounters(ProtocolDecoder* decoder);
  int32_t radioLinkLoop();
  void readRadioCarrier();
  void sendRadioEvents();
  // Carrier samples taken so far (for tests: the radio thread is otherwise invisible from outside).
  uint32_t radioSampleCount() const { return radioSamples_; }

  // ---- Warnings for the driver station's operators ----
  // Warning texts wait here until a decoder takes one (setErrorData result 0): a current-generation
  // driver station has no TCP client yet when the link locks, and a text handed over then would be
  // lost. At most kMaxPendingWarnings wait (the oldest gives way); the link's loss drops them.
  static constexpr size_t kMaxPendingWarnings = 4;
  void postWarning(const std::string& text);
  // Offers the waiting texts, oldest first, until one is refused. Delivery thread only, decoderLock
  // held.
  void flushPendingWarnings(ProtocolDecoder* decoder);
  size_t pendingWarningCount();
  // The link was lost: texts for that driver station are no longer of use.
  void dropPendingWarnings();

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

  double now() const { return settings_.clock(); }
  // One pass of the loop after select: drains one socket, decodes the newest datagram, answers it.
  // True when a packet was accepted.
  bool receiveAndAnswer(ACE_SOCK_Dgram& socket, bool firstPacketPending);
  // Drains the socket; true when a datagram is kept and a decoder exists.
  bool drainSocket(ACE_SOCK_Dgram& socket);
  void afterAcceptedPacket(bool firstPacket);
  // Drops the link after kLinkTimeout without an accepted packet (firstPacketPending becomes true),
  // and deletes a decoder that accepted nothing within kLinkTimeout of its creation.
  void checkLinkLoss(bool& firstPacketPending);
  void checkLinkLossAt(double time, bool& firstPacketPending);
  void deleteDecoder();
  void releaseFpgaObjects();
  // Re-creates the FPGA objects after status -63195, and again after later packets while that
  // fails.
  void recoverFpgaStatus();
  void applyDateTimeAndZone(ProtocolDecoder* decoder);
  // ---- Delivery thread ----
  int32_t deliveryLoop();
  // Sends what the network thread marked due, then the message queues and the waiting warnings.
  void deliverPending();
  // Wakes the delivery thread (after an accepted packet).
  void wakeDelivery() { deliverySignal_.Set(); }

 public:
  // True once the delivery thread has made its pass for every packet accepted so far (tests wait
  // for it before they look at what was sent).
  bool deliveryCaughtUp() const { return deliveredPackets_.load() >= acceptedPackets_.load(); }

 private:
  void sendFreeMemory(ProtocolDecoder* decoder);
  void sendDiskSpace(ProtocolDecoder* decoder);
  void sendCpuLoad(ProtocolDecoder* decoder);

  static NetworkCommunication* instance_;
  static Settings pendingSettings_;

  Settings settings_;
  SystemActions* actions_;

  std::unique_ptr<ProtocolDecoder> decoder_;
  vq::zel::osdep::MutexHandle decoderLock_;
  std::unique_ptr<LinkThread> networkThread_;
  std::atomic<bool> networkRunning_{true};
  std::atomic<double> lastLinkCheckTime_{0};
  vq::zel::osdep::MutexHandle stateLock_;
  vq::zel::osdep::MutexHandle replyLock_;
  uint32_t driverStationAddress_ = 0;
  uint16_t driverStationPort_ = 0;
  ACE_INET_Addr replyAddress_;
  double lastPacketTime_ = 0;
  // When the current decoder was created; it must accept a packet within kLinkTimeout.
  double decoderCreatedTime_ = 0;
  ACE_SOCK_Dgram sendSocket_;
  ACE_SOCK_Dgram receiveSocket1110_;
  ACE_SOCK_Dgram receiveSocket1115_;
  bool receive1110Open_ = false;
  bool receive1115Open_ = false;
  bool drained1110Last_ = false;
  std::atomic<uint32_t> userPingCounter_{kUserPingLimit};
  float batteryVoltage_ = 0;
  std::atomic<bool> eStopped_{false};
  std::atomic<bool> enabled_{false};
  std::atomic<bool> autonomous_{false};
  std::atomic<bool> test_{false};
  std::atomic<bool> userCodeInterrupted_{false};
  std::atomic<bool> userProgramStarted_{false};
  std::atomic<bool> observedDisabled_{false};
  std::atomic<bool> observedAutonomous_{false};
  std::atomic<bool> observedTeleop_{false};
  std::atomic<bool> observedTest_{false};
  std::atomic<bool> driverStationAttached_{false};
  std::atomic<bool> fieldAttached_{false};
  std::atomic<bool> eStopReleasePending_{false};
  bool versionsSent_ = false;
  bool previousRestartRequest_ = false;
  std::atomic<int32_t> fpgaStatus_{0};
  bool fpgaRecreatePending_ = false;
  std::unique_ptr<nFPGA::nQMT_2023_23_0_0::tSysWatchdog> sysWatchdog_;
  std::unique_ptr<nFPGA::nQMT_2023_23_0_0::tPower> power_;
  double startTime_ = 0;
  std::unique_ptr<LinkThread> pingThread_;
  std::atomic<bool> pingRunning_{true};
  // Status countdown: memory at 0 (then back to 50), FPGA counters at 20, CPU at 10, disk at 5.
  int32_t statusCountdown_ = 1;
  bool loadMonitorStarted_ = false;

  // ---- FPGA counters, radio ping, warnings, usage report ----
  // fpgaLock guards every use and every replacement of sysWatchdog_ and power_: the status-light
  // thread and RPC workers read through them while the network thread may re-create them. It is a
  // leaf lock: nothing else is taken while it is held (decoder calls come after it is released).
  vq::zel::osdep::MutexHandle fpgaLock_;
  // Counters last delivered to the driver station (sendFpgaCounters). Delivery thread only.
  uint16_t lastDisableCounts_[2] = {};
  uint16_t lastRailFaultCounts_[3] = {};
  uint8_t lastRailFaultDelta_[4] = {};
  // Radio-ping thread only (carrier state and drop-out times, newest first, 0 when empty).
  bool carrierWasUp_ = true;
  bool radioReportPending_ = true;
  double radioSeenTimes_[2] = {};
  double radioLostTimes_[2] = {};
  std::atomic<uint32_t> radioSamples_{0};
  // pendingWarnings_ under warningLock_ (taken alone: never held across a decoder call).
  struct PendingWarning {
    uint64_t id;
    std::string text;
  };
  vq::zel::osdep::MutexHandle warningLock_;
  std::deque<PendingWarning> pendingWarnings_;
  uint64_t nextWarningId_ = 0;
  // Monotonic time at which the usage report is due, 0 for none. Network thread only.
  double reportDue_ = 0;

  // ---- Delivery thread ----
  // Set by the network thread, taken by the delivery thread.
  std::atomic<bool> versionListDue_{false};
  std::atomic<bool> fpgaCountersDue_{false};
  std::atomic<bool> usageReportDue_{false};
  // Packets accepted (network thread) and the count the delivery thread's last pass started from.
  std::atomic<uint64_t> acceptedPackets_{0};
  std::atomic<uint64_t> deliveredPackets_{0};
  std::unique_ptr<LinkThread> deliveryThread_;
  std::atomic<bool> deliveryRunning_{true};
  vq::zel::osdep::Event deliverySignal_{false, false};  // automatic reset

  // ---- Robot-program messages and events ----
  struct QueuedConsoleLine {
    double timestamp = 0;
    uint16_t sequence = 0;
    std::string line;
    size_t bytes() const { return line.size(); }
  };
  struct QueuedError {
    double timestamp = 0;
    uint16_t sequence = 0;
    uint8_t isError = 0;
    int32_t errorCode = 0;
    bool fbCode = false;
    std::string details;
    std::string location;
    std::string callStack;
    size_t bytes() const { return details.size() + location.size() + callStack.size(); }
  };
  int32_t sendQueuedConsoleLines(ProtocolDecoder* decoder);
  int32_t sendQueuedErrors(ProtocolDecoder* decoder);

  vq::zel::osdep::MutexHandle sequenceLock_;
  uint16_t messageSequence_ = 1;                            // sequenceLock_
  vq::zel::osdep::MutexHandle consoleQueueLock_;
  BoundedQueue<QueuedConsoleLine> consoleQueue_{kMaxQueuedMessages, kMaxQueuedBytes};  // its lock
  vq::zel::osdep::MutexHandle errorQueueLock_;
  BoundedQueue<QueuedError> errorQueue_{kMaxQueuedMessages, kMaxQueuedBytes};          // its lock
  vq::zel::osdep::MutexHandle eventLock_;
  std::vector<QMTNetComm_Event> events_;                    // eventLock_, registration order
  vq::zel::osdep::Event eventSignal_{false, false};         // automatic reset

  // Network-thread buffers: the datagram being read and the one kept for decoding.
  uint8_t receiveBuffer_[kMaxDatagram];
  uint8_t retained_[kMaxDatagram];
  uint32_t retainedLength_ = 0;
  ACE_INET_Addr retainedSender_;
};

// The event callback handed to every new decoder: new TCP data with its mask.
void DecoderEventCallback(uint32_t mask);
