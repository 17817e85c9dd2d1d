// NetCommRPCHandler: the daemon's implementation of the NetCommRPC service.
//
// Every operation is a thin translation: it turns the call's arguments into the plain values the
// process-wide link object (NetworkCommunication, created on first use) takes
// (RPCArgumentConversion.h), makes one call there and packs what comes back into the service's
// result types. Status values of the link pass through unchanged; with no decoder that is -44018
// with zero or empty values. Results without a status field (joystick axes, buttons, POVs) carry
// only the zero or empty values then.
//
// The handler keeps no state of its own: the 12 server workers call it at the same time and the link
// object guards itself. The one shared record is the CAN session owner (CANSessionOwner.h), under its
// own lock. The handler catches nothing; an exception passes to the processor, which answers a
// two-way call with an application exception.
//
// Mended faults, each guarded by a test:
// - joystick and event names are taken into buffers as large as the names the decoders hold (255
//   bytes and a NUL), so a long name from the driver station arrives whole instead of overrunning or
//   being cut;
// - every length, count and size a client sends is checked against what it sent: maxAxes and maxPOVs
//   use their low 8 bits and size the working buffers from them (a negative maxAxes gives no axis
//   types), errorsLength and the PDP status size are cut to their binary's bytes, and a PDP energy
//   block shorter than 8 bytes is ignored.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "NetCommRPC.h"

class NetCommRPCHandler : virtual public NetCommRPCIf {
 public:
  // The value pingServer answers on every call; robot programs that check the service know it too.
  static constexpr int32_t kPingServerAnswer = 0x4E435250;  // "NCRP"

  // Event record handed to the link as received; true always.
  bool setEvent(const QMTNetComm_Event& e) override;
  // The events fired within the last 100 ms; waits up to 1000 ms for one.
  void checkEvent(std::vector<QMTNetComm_Event>& result) override;
  void getFPGAHardwareVersion(FPGAVersion& result) override;
  // The FPGA bitfile name; empty when the link holds no watchdog object.
  void getFPGAFileName(std::string& result) override;
  int32_t getTargetClass() override;
  void getPDPType(PDPType& result) override;
  // -1 with no decoder.
  int32_t getCommProtocolVersion() override;
  // The latest control packet (at most 1024 bytes); empty with no decoder and with decoders that
  // keep no copy.
  void getLatestUDPControlPacket(std::string& result) override;
  int32_t setStatusData(double battery, int8_t dsDigitalOut, int8_t updateNumber,
                        const std::string& userDataHigh, int32_t userDataHighLength,
                        const std::string& userDataLow, int32_t userDataLowLength,
                        int32_t wait_ms) override;
  // errorsLength is cut to the bytes of error; 1 with no decoder.
  int32_t setErrorData(const std::string& error, int32_t errorsLength, int32_t wait_ms) override;
  int32_t sendConsoleLine(const std::string& line) override;
  int32_t sendError(bool isError, int32_t errorCode, bool fbCode, const std::string& details,
                    const std::string& location, const std::string& callStack) override;
  // Bits 0-5: enabled, autonomous, test, emergency stop, field attached, driver station attached.
  void getControlWord(ControlWord& result) override;
  bool getWatchdogActive() override;
  void getAllianceStation(AllianceStation& result) override;
  void getMatchInfo(MatchInfo& result) override;
  // -1.0 and -44018 with no decoder.
  void getMatchTime(MatchTime& result) override;
  // data: a little-endian 16-bit count, then that many little-endian 16-bit values, at most the low
  // 8 bits of maxAxes of them.
  void getJoystickAxes(JoystickAxes& result, int32_t joystickNum, int32_t maxAxes) override;
  void getJoystickButtons(JoystickButtons& result, int32_t joystickNum) override;
  // data as for getJoystickAxes, with maxPOVs.
  void getJoystickPOVs(JoystickPOVs& result, int32_t joystickNum, int32_t maxPOVs) override;
  int32_t setJoystickOutputs(int32_t joystickNum, int32_t hidOutputs, int32_t leftRumble,
                             int32_t rightRumble) override;
  // axisCount is the joystick's real axis count; axisTypes holds at most the low 8 bits of maxAxes
  // of them (none for a negative maxAxes).
  void getJoystickDesc(JoystickDesc& result, int32_t joystickNum, int32_t maxAxes) override;
  void observeUserProgramReserve() override;
  void observeUserProgramStarting() override;
  void observeUserProgramDisabled() override;
  void observeUserProgramAutonomous() override;
  void observeUserProgramTeleop() override;
  void observeUserProgramTest() override;
  void nUsageReporting_report(int8_t resource, int8_t instanceNumber, int8_t context,
                              const std::string& feature) override;
  void userProgramPing() override;
  int32_t pingServer() override;
  // True when the bus is free, already the caller's, or its owner's process is gone; false while
  // another running program holds it, and for a pid that is not the calling process's own.
  bool CANSessionMux_reserveCAN(int32_t pid) override;
  void CANSessionMux_setCANStats(const CANSetStatsData& canStats) override;
  // size is cut to the bytes of pdpStatus.
  void CANSessionMux_setPDPStatus(int8_t devid, const std::string& pdpStatus, int8_t size) override;
  // Ignored when pdpEnergy holds fewer than the 8 bytes the decoder reads.
  void CANSessionMux_setPDPEnergy(int8_t devid, const std::string& pdpEnergy) override;
};
