// A NetCommRPC handler for tests: records every call as text, answers fixed values that show each
// argument arrived, and fails or blocks on request.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "NetCommRPC.h"
#include "netcomm/rpc/RPCPeerCredentials.h"

// Answers RPC calls with constants and keeps a text line for each, so a test can compare both
// directions of the wire with known values. A service method first passes its arguments to Record,
// then fills in its answer. The test steers failures, holds and events from its own thread while
// server threads run the methods; mutex_ guards what they share, except the atomic blocked_.
// Record locks mutex_ itself, so a method that needs the lock too takes it only after Record has
// returned.
class FakeNetCommRPCHandler : public NetCommRPCIf {
 public:
  // Needs more than two bytes: a reply cut to 16 bits would read 0x1A7E instead.
  static constexpr int32_t kPingAnswer = 0x51A7E;

  // When set, getWatchdogActive and userProgramPing throw std::runtime_error with this text.
  void FailWith(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    failText_ = text;
    // Nothing resets fail_, so once set, each later call of the two methods throws; a further
    // FailWith only changes the text.
    fail_ = true;
  }

  // While held, checkEvent blocks until Release, for at most a second as the daemon's does.
  void HoldCheckEvent() {
    std::lock_guard<std::mutex> lock(mutex_);
    hold_ = true;
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    // hold_ changes under the mutex, so a checkEvent that has just tested it cannot miss the
    // notification before it starts to wait.
    hold_ = false;
    released_.notify_all();
  }
  // Lets a test wait until a call has reached checkEvent's wait before it goes on. It can briefly
  // read 1 without a hold, because the count rises before hold_ is tested.
  int BlockedInCheckEvent() const { return blocked_.load(); }

  // Replaces the whole list. checkEvent copies it without emptying it, so the same events are
  // answered until the next SetEvents.
  void SetEvents(std::vector<QMTNetComm_Event> events) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_ = std::move(events);
  }

  std::vector<std::string> Calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

  ~FakeNetCommRPCHandler() override { Release(); }

  bool setEvent(const QMTNetComm_Event& e) override {
    Record("setEvent", std::to_string(e.type) + "," + std::to_string(e.name) + "," +
                           std::to_string(e.refnum));
    return true;
  }
  void checkEvent(std::vector<QMTNetComm_Event>& out) override {
    Record("checkEvent", "");
    std::unique_lock<std::mutex> lock(mutex_);
    ++blocked_;
    // Waiting gives up mutex_, so Release, SetEvents and the Record of other calls can go on
    // meanwhile. With no hold the predicate is true at once; after a second the call answers even
    // if still held.
    released_.wait_for(lock, std::chrono::seconds(1), [this] { return !hold_; });
    --blocked_;
    // Copied after the wait, so events set during a hold are in the answer of the call that was
    // held.
    out = events_;
  }
  void getFPGAHardwareVersion(FPGAVersion& out) override {
    Record("getFPGAHardwareVersion", "");
    out.version = 23;
    // Four different bytes, so a reversed byte order would show as 0x04030201.
    out.reversion = 0x01020304;
  }
  void getFPGAFileName(std::string& out) override {
    Record("getFPGAFileName", "");
    out = "FPGA_bitfile";
  }
  int32_t getTargetClass() override { return Record("getTargetClass", ""), 0x10; }
  void getPDPType(PDPType& out) override {
    Record("getPDPType", "");
    out.pdpType = 2;
    out.status = -44018;
  }
  int32_t getCommProtocolVersion() override { return Record("getCommProtocolVersion", ""), -1; }
  void getLatestUDPControlPacket(std::string& out) override {
    Record("getLatestUDPControlPacket", "");
    // The length is needed because the first byte is zero: taken as a C string, the literal would
    // give an empty answer.
    out.assign("\x00\x01\x00\xFF", 4);
  }
  int32_t setStatusData(double battery, int8_t dsDigitalOut, int8_t updateNumber,
                        const std::string& userDataHigh, int32_t userDataHighLength,
                        const std::string& userDataLow, int32_t userDataLowLength,
                        int32_t wait_ms) override {
    // The numbers go through std::to_string: a battery of 12.5 is recorded as 12.500000, and an
    // int8_t of -1 as -1, not as a character. The lengths are recorded as received, without
    // comparing them to the strings.
    Record("setStatusData", std::to_string(battery) + "," + std::to_string(dsDigitalOut) + "," +
                                std::to_string(updateNumber) + "," + userDataHigh + "," +
                                std::to_string(userDataHighLength) + "," + userDataLow + "," +
                                std::to_string(userDataLowLength) + "," + std::to_string(wait_ms));
    return 9;
  }
  int32_t setErrorData(const std::string& error, int32_t errorsLength, int32_t wait_ms) override {
    Record("setErrorData",
           error + "," + std::to_string(errorsLength) + "," + std::to_string(wait_ms));
    return 1;
  }
  int32_t sendConsoleLine(const std::string& line) override {
    Record("sendConsoleLine", line);
    // The answer depends on the argument, unlike most here: "hello" gives 5, counted in bytes.
    return static_cast<int32_t>(line.size());
  }
  int32_t sendError(bool isError, int32_t errorCode, bool fbCode, const std::string& details,
                    const std::string& location, const std::string& callStack) override {
    // Booleans are recorded as 1 or 0, so (true, -5, false, "d", "l", "c") becomes
    // "sendError(1,-5,0,d,l,c)".
    Record("sendError", std::to_string(isError) + "," + std::to_string(errorCode) + "," +
                            std::to_string(fbCode) + "," + details + "," + location + "," +
                            callStack);
    return 0;
  }
  void getControlWord(ControlWord& out) override {
    Record("getControlWord", "");
    out.controlWord = 0x25;
    out.status = 0;
  }
  bool getWatchdogActive() override {
    Record("getWatchdogActive", "");
    std::lock_guard<std::mutex> lock(mutex_);
    // The call is already recorded when this throws, so a failed call still shows up in Calls().
    if (fail_) throw std::runtime_error(failText_);
    return true;
  }
  void getAllianceStation(AllianceStation& out) override {
    Record("getAllianceStation", "");
    out.allianceStation = 4;
    out.status = 0;
  }
  void getMatchInfo(MatchInfo& out) override {
    Record("getMatchInfo", "");
    out.eventName = "Regional";
    out.matchType = 2;
    out.matchNumber = 61;
    out.replayNumber = 1;
    // The zero byte in the middle shows whether the message travels by length; cut at the zero, it
    // would arrive as "L".
    out.gameSpecificMessage.assign("L\0R", 3);
    out.status = 0;
  }
  void getMatchTime(MatchTime& out) override {
    Record("getMatchTime", "");
    out.matchTime = -1.0;
    out.status = -44018;
  }
  void getJoystickAxes(JoystickAxes& out, int32_t joystickNum, int32_t maxAxes) override {
    Record("getJoystickAxes", std::to_string(joystickNum) + "," + std::to_string(maxAxes));
    out.data.assign("\x01\x00\x7F\x00", 4);
  }
  void getJoystickButtons(JoystickButtons& out, int32_t joystickNum) override {
    Record("getJoystickButtons", std::to_string(joystickNum));
    out.buttons = 0x5;
    out.count = 12;
  }
  void getJoystickPOVs(JoystickPOVs& out, int32_t joystickNum, int32_t maxPOVs) override {
    Record("getJoystickPOVs", std::to_string(joystickNum) + "," + std::to_string(maxPOVs));
    out.data.assign("\x00\x00", 2);
  }
  int32_t setJoystickOutputs(int32_t joystickNum, int32_t hidOutputs, int32_t leftRumble,
                             int32_t rightRumble) override {
    Record("setJoystickOutputs", std::to_string(joystickNum) + "," + std::to_string(hidOutputs) +
                                     "," + std::to_string(leftRumble) + "," +
                                     std::to_string(rightRumble));
    return -44018;
  }
  void getJoystickDesc(JoystickDesc& out, int32_t joystickNum, int32_t maxAxes) override {
    Record("getJoystickDesc", std::to_string(joystickNum) + "," + std::to_string(maxAxes));
    out.isXBox = 1;
    out.type = 21;
    out.name = "Pad";
    // These values only mark their fields and are not derived from one another: axisCount is 6
    // while axisTypes carries two bytes.
    out.axisCount = 6;
    out.axisTypes.assign("\x00\x01", 2);
    out.buttonCount = 10;
    out.povCount = 1;
    out.status = 0;
  }
  void observeUserProgramReserve() override { Record("observeUserProgramReserve", ""); }
  void observeUserProgramStarting() override { Record("observeUserProgramStarting", ""); }
  void observeUserProgramDisabled() override { Record("observeUserProgramDisabled", ""); }
  void observeUserProgramAutonomous() override { Record("observeUserProgramAutonomous", ""); }
  void observeUserProgramTeleop() override { Record("observeUserProgramTeleop", ""); }
  void observeUserProgramTest() override { Record("observeUserProgramTest", ""); }
  void nUsageReporting_report(int8_t resource, int8_t instanceNumber, int8_t context,
                              const std::string& feature) override {
    Record("nUsageReporting_report", std::to_string(resource) + "," +
                                         std::to_string(instanceNumber) + "," +
                                         std::to_string(context) + "," + feature);
  }
  void userProgramPing() override {
    Record("userProgramPing", "");
    std::lock_guard<std::mutex> lock(mutex_);
    if (fail_) throw std::runtime_error(failText_);
  }
  int32_t pingServer() override { return Record("pingServer", ""), kPingAnswer; }
  // Grants the bus only to the process at the other end of the connection, as the daemon does.
  bool CANSessionMux_reserveCAN(int32_t pid) override {
    Record("CANSessionMux_reserveCAN", std::to_string(pid));
    const auto peer = CurrentRPCPeer();
    // Also false when the call has no known peer. A refused attempt is recorded like a granted
    // one.
    return peer && peer->pid == pid;
  }
  void CANSessionMux_setCANStats(const CANSetStatsData& s) override {
    Record("CANSessionMux_setCANStats",
           std::to_string(s.percentBusUtilization) + "," + std::to_string(s.busOffCount) + "," +
               std::to_string(s.txFullCount) + "," + std::to_string(s.receiveErrorCount) + "," +
               std::to_string(s.transmitErrorCount));
  }
  void CANSessionMux_setPDPStatus(int8_t devid, const std::string& pdpStatus, int8_t size) override {
    Record("CANSessionMux_setPDPStatus",
           std::to_string(devid) + "," + pdpStatus + "," + std::to_string(size));
  }
  void CANSessionMux_setPDPEnergy(int8_t devid, const std::string& pdpEnergy) override {
    Record("CANSessionMux_setPDPEnergy", std::to_string(devid) + "," + pdpEnergy);
  }

 private:
  // Builds entries such as "pingServer()" or "getJoystickButtons(3)". Strings are neither quoted
  // nor escaped, so a comma inside one looks like a separator. The caller must not hold mutex_,
  // which is not recursive.
  void Record(const std::string& name, const std::string& args) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(name + "(" + args + ")");
  }

  // Mutable so that the const Calls can lock it while it copies the list.
  mutable std::mutex mutex_;
  std::condition_variable released_;
  std::vector<std::string> calls_;
  std::vector<QMTNetComm_Event> events_;
  std::string failText_;
  bool fail_ = false;
  bool hold_ = false;
  // Atomic because BlockedInCheckEvent reads it without the mutex.
  std::atomic<int> blocked_{0};
};
