// The current generation of the driver-station protocol (protocol byte 1).
//
// UDP side (ProtocolDecoder1.cpp): a control packet passes a sequence window and is kept in the packet
// store, which answers the queries about it; the robot's status, recorded through the setters, goes
// back in the status reply that buildReply writes. TCP side (ProtocolDecoder1Tcp.h): tagged messages
// on the primary and secondary stream ports, read while control packets arrive.
//
// Status reply, big-endian: sequence number (2), protocol byte 1, status byte (bit 0 test, 1
// autonomous, 2 watchdog active, 3 user program started, 4 status bit 4, 7 emergency stopped), trace
// byte (bit 0 observed disabled, 1 teleop, 2 autonomous, 3 test, 4 always 1, 5 user code alive),
// battery as unsigned 8.8 fixed point (2), request byte (bit 0 request date and time, 1 user code
// interrupted); then records [size][id][data] for each pending block: disk (4), memory (6), CPU load
// (5), CAN (14), power-distribution status (8 for a 24-byte block, else 17), energy (9), and the
// joystick outputs (1) with an empty [1][1] placeholder for each joystick without outputs.
//
// Locks: the packet store has its own; the base's status lock guards every value the reply carries
// (the status, the CPU, CAN and power-distribution blocks, the output table), since RPC workers set
// some of them while the network thread builds the reply. The two are never held together.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "netcomm/decoders/ControlPacketStore.h"
#include "netcomm/decoders/ProtocolDecoderBase.h"
#include "netcomm/decoders/SequenceWindow.h"

class ProtocolDecoder1Tcp;

class ProtocolDecoder1 final : public ProtocolDecoderBase {
 public:
  static constexpr uint8_t kProtocolByte = 1;
  // Capacity of the power-distribution status block; larger blocks are dropped.
  static constexpr uint8_t kMaxPDPStatusSize = 32;
  // CPUs the reply carries; the figures of further CPUs are left out.
  static constexpr uint32_t kMaxReplyCPUs = 2;

  // Opens the TCP streams on the product's ports, or on the given ones, and stamps messages with the
  // given clock (see ProtocolDecoder1Tcp.h).
  explicit ProtocolDecoder1(const TcpPorts& ports = TcpPorts());
  ~ProtocolDecoder1() override;

  int32_t getCommProtocolVersion() override { return kVersionCurrent; }
  bool isTcpConnected() override;
  void setEventCallback(EventCallback callback) override;
  void setAllowedTcpPeer(uint32_t address) override;
  // Ports the TCP streams listen on (for a port of 0: the system's choice, 0 until it is made).
  uint16_t tcpPrimaryPort() const;
  uint16_t tcpSecondaryPort() const;
  // Whether decodePacket would look at this datagram's sequence number: not null, 6 to 1024 bytes,
  // this generation's protocol byte.
  static bool carriesPacket(const uint8_t* data, uint32_t length);
  // Refuses what carriesPacket refuses. Accepts a
  // packet whose sequence number s lies in the window L < s <= L + 5 above the last accepted one L,
  // compared without wrap-around; outside it, the third packet of a consecutive run is accepted and
  // moves the window there (the resync flag is set). Every packet with a valid header also lets the
  // TCP side read its waiting messages.
  bool decodePacket(const uint8_t* data, uint32_t length) override;

  bool isVersionRequest() override { return store_.isVersionRequest(); }
  bool isRebootRequest() override { return store_.isRebootRequest(); }
  bool isRestartCodeRequest() override { return store_.isRestartCodeRequest(); }
  bool isFieldAttached() override { return store_.isFieldAttached(); }
  bool isEnabled() override { return store_.isEnabled(); }
  bool isEStopped() override { return store_.isEStopped(); }
  uint16_t getSequenceNumber() override { return store_.getSequenceNumber(); }
  bool isAutonomous() override { return store_.isAutonomous(); }
  bool isTest() override { return store_.isTest(); }
  uint8_t getAllianceStation() override { return store_.getAllianceStation(); }
  bool getDateTime(uint32_t* seconds, uint32_t* microseconds) override {
    return store_.getDateTime(seconds, microseconds);
  }
  bool getTimeZone(std::string& name) override { return store_.getTimeZone(name); }
  float getMatchTime() override { return store_.getMatchTime(); }
  bool getRequestBit4() override { return store_.getRequestBit4(); }
  void getMatchInfo(std::string& eventName, int32_t* matchType, uint16_t* matchNumber,
                    uint8_t* replayNumber) override;
  std::vector<uint8_t> getGameSpecificData() override;
  bool takeResyncFlag() override;
  void getLatestControlPacket(void* buffer, int32_t* length) override {
    store_.getLatestControlPacket(buffer, length);
  }
  // Records that do not fit in the capacity are left out, from the first that does not fit on; their
  // blocks stay pending for the next reply. A capacity below the 8-byte header gives length 0.
  void buildReply(uint8_t* buffer, int32_t* length) override;

  // User code that stops being alive restarts the time base of TCP message stamps.
  void userCodeStopped() override;
  int32_t setErrorData(const char* data, int32_t length) override;
  // Per CPU: total = the sum of the first four values, then the fifth, sixth and seventh. Only the
  // first kMaxReplyCPUs CPUs are kept. Null loads with a nonzero count do nothing.
  void setCPULoad(const double* loads, uint32_t cpuCount) override;
  // A block of more than kMaxPDPStatusSize bytes, or null data with a nonzero size, is dropped.
  void setPDPStatus(uint8_t devid, const uint8_t* data, uint8_t size) override;
  void setPDPEnergy(uint8_t devid, const uint8_t* data) override;
  // 0 after a reply carried a 24-byte status block, 1 after any other size; 0 before the first.
  uint8_t getPDPType() override;
  void setCANStats(float busUtilization, uint32_t busOffCount, uint32_t txFullCount,
                   uint8_t receiveErrorCount, uint8_t transmitErrorCount) override;

  int32_t setDisableCount(uint16_t watchdogExpirations, uint16_t inputPowerFaults) override;
  int32_t setUserRailFaultCount(uint16_t faults6V, uint16_t faults5V, uint16_t faults3V3) override;
  int32_t setUserRailFaultDelta(uint16_t first, uint8_t second, uint8_t third,
                                uint8_t fourth) override;
  int32_t setVersion(uint32_t deviceId, const std::string& name,
                     const std::string& version) override;
  int32_t sendConsoleLine(double timestamp, uint16_t sequence, const std::string& line) override;
  int32_t sendError(double timestamp, uint16_t sequence, uint8_t isError, int32_t errorCode,
                    bool fbCode, const std::string& details, const std::string& location,
                    const std::string& callStack) override;
  int32_t sendUsage(uint32_t driverStationAddress, uint16_t teamNumber, const char* text,
                    uint32_t length) override;
  void takeConsoleLines(std::vector<ConsoleLine>& lines) override;

  void getJoystickAxes(uint8_t joystick, int16_t* axes, uint8_t maxCount) override {
    store_.getJoystickAxes(joystick, axes, maxCount);
  }
  uint32_t getJoystickButtons(uint8_t joystick, uint8_t* count) override {
    return store_.getJoystickButtons(joystick, count);
  }
  void getJoystickPOVs(uint8_t joystick, int16_t* povs, uint8_t maxCount) override {
    store_.getJoystickPOVs(joystick, povs, maxCount);
  }
  // All-zero outputs remove the joystick's entry; others replace it.
  void setJoystickOutputs(uint8_t joystick, uint32_t outputs, uint16_t leftRumble,
                          uint16_t rightRumble) override;
  bool getJoystickDesc(uint8_t joystick, uint8_t* isXbox, uint8_t* type, char* name,
                       uint8_t* axisCount, uint8_t* axisTypes, uint8_t* buttonCount,
                       uint8_t* povCount) override;

 private:
  struct JoystickOutputs {
    uint32_t outputs;
    uint16_t leftRumble;
    uint16_t rightRumble;
  };

  // Sequence window state (network thread).
  uint16_t lastSequence_ = 0;
  ControlPacketStore store_;
  SequenceWindow window_;

  // What the reply carries beside the status, under the status lock.
  bool cpuPending_ = false;
  uint8_t cpuCount_ = 0;
  double cpuLoads_[kMaxReplyCPUs][4] = {};
  bool canPending_ = false;
  float canBusUtilization_ = 0;
  uint32_t canBusOffCount_ = 0;
  uint32_t canTxFullCount_ = 0;
  uint8_t canReceiveErrorCount_ = 0;
  uint8_t canTransmitErrorCount_ = 0;
  bool pdpStatusPending_ = false;
  uint8_t pdpStatusDevid_ = 0;
  uint8_t pdpStatusSize_ = 0;
  uint8_t pdpStatus_[kMaxPDPStatusSize] = {};
  uint8_t pdpType_ = 0;
  bool pdpEnergyPending_ = false;
  uint8_t pdpEnergyDevid_ = 0;
  uint8_t pdpEnergy_[8] = {};
  // At most one entry per joystick index (256); the reply writes what fits of it.
  std::map<uint8_t, JoystickOutputs> joystickOutputs_;

  // TCP side (ProtocolDecoder1Tcp.h).
  std::unique_ptr<ProtocolDecoder1Tcp> tcp_;
};
