// The oldest generation of the driver-station protocol: CRC-checked 1024-byte records.
//
// Control packets and replies are fixed records of 1024 bytes, multi-byte fields big-endian, with a
// CRC-32 (zlib's crc32) over the record with its CRC field zeroed, stored big-endian in bytes 1020-1023.
// There is no TCP: the daemon's warnings and robot programs' error data travel inside the reply, and
// usage reports go out as separate 260-byte UDP datagrams (UsageDatagramWriter.h) to port 1122 of the
// driver station.
//
// Control packet: 0-1 sequence number; 2 control byte (bit 1 test, 2 resync marker, 3 field attached,
// 4 autonomous, 5 enabled, 6 set while not emergency-stopped, 7 reboot request); 4-5 a value echoed
// in the reply; 6 alliance letter 'R' or 'B'; 7 station digit '1' to '3'; joystick j (0 to 3) at
// 8 + 8j in the fixed format (FixedJoystick.h); 1020-1023 CRC.
//
// Reply: 0 status byte (bit 1 test, 4 autonomous, 5 watchdog active, 6 set while not
// emergency-stopped, 7 user program started); 1-2 battery volts as four BCD digits (whole part, two
// decimals); 8-9 the echoed value; 16-23 version text "06300800"; 29 trace byte (bit 0 observed
// disabled, 1 autonomous, 2 teleop, 3 test); 30-31 sequence number of the stored packet; 32 reply
// counter; 37-40 error-data length n; 41.. n bytes of error data, zero up to 939; 940-947 disk value;
// 948-951 memory second value; 952-955 memory first value; 956-983 seven float CPU means;
// 1020-1023 CRC. Reply counter, error data and status figures are written into the record after a
// reply is packed, so they travel one reply late, as the driver station expects.
//
// The base's status lock also guards the stored packet, the reply record and the error data: robot
// programs read the packet and hand error data from RPC worker threads while the network thread
// decodes and replies.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "netcomm/decoders/ProtocolDecoderBase.h"
#include "netcomm/decoders/SequenceWindow.h"

class ProtocolDecoderLegacy final : public ProtocolDecoderBase {
 public:
  static constexpr uint32_t kRecordSize = 1024;
  static constexpr uint32_t kCrcOffset = 1020;
  static constexpr uint16_t kUsagePort = 1122;
  // Error text the reply can carry between two replies.
  static constexpr int32_t kMaxErrorData = 894;
  static constexpr uint8_t kJoysticks = 4;

  // usagePort: where sendUsage sends its datagrams on the driver station (tests pass their own).
  explicit ProtocolDecoderLegacy(uint16_t usagePort = kUsagePort);

  int32_t getCommProtocolVersion() override { return kVersionLegacy; }
  // Whether decodePacket would look at this datagram's sequence number: a whole record of 1024
  // bytes whose CRC matches.
  static bool carriesPacket(const uint8_t* data, uint32_t length);
  // Accepts a record of exactly 1024 bytes whose CRC matches and that either carries the resync
  // marker or passes the sequence window (SequenceWindow.h) above the stored packet's number. A
  // marker packet that follows packets accepted through the window raises the resync flag. Whether a
  // packet was accepted through the window is one flag for the whole process, shared by every
  // instance, so a marker packet to a new decoder after a lost link still reports the resync.
  bool decodePacket(const uint8_t* data, uint32_t length) override;
  bool takeResyncFlag() override;

  bool isRebootRequest() override;
  bool isFieldAttached() override;
  bool isEnabled() override;
  // Bit 6 of the control byte clear (so also before the first packet).
  bool isEStopped() override;
  uint16_t getSequenceNumber() override;
  bool isAutonomous() override;
  bool isTest() override;
  // R2 1, R3 2, B1 3, B2 4, B3 5; anything else (R1 included) 0.
  uint8_t getAllianceStation() override;
  // Writes the 1024-byte reply with its CRC. A capacity below 1024 (or no buffer) gives length 0
  // and changes nothing. While user code is alive the reply carries the measured battery; otherwise
  // 37.37. Disk and memory figures go out with every reply, as last set.
  void buildReply(uint8_t* buffer, int32_t* length) override;

  // Adds a text to the error data of the next reply, after a CR LF when the data so far does not
  // end with one. 0 when taken. 1 when the data would exceed kMaxErrorData bytes (the whole text is
  // refused and "Too much error data!" printed), for a negative length, or for null data with a
  // nonzero length.
  int32_t setErrorData(const char* data, int32_t length) override;
  // Each of the seven values averaged over the CPUs in single precision. Null loads or no CPU does
  // nothing.
  void setCPULoad(const double* loads, uint32_t cpuCount) override;

  // The fault counters go out as "Warning <Code> 44009 ..." texts through setErrorData; its result.
  int32_t setDisableCount(uint16_t watchdogExpirations, uint16_t inputPowerFaults) override;
  int32_t setUserRailFaultCount(uint16_t faults6V, uint16_t faults5V, uint16_t faults3V3) override;
  // Sends the text as usage datagrams from a socket of its own to driverStationAddress (IPv4, host
  // order) on the usage port, with the stored packet's alliance letter and station digit. Text past
  // UsageDatagramWriter::kMaxTextLength is not sent. Failed sends are dropped silently; 0, or -1 when
  // no socket could be opened. An empty text sends nothing.
  int32_t sendUsage(uint32_t driverStationAddress, uint16_t teamNumber, const char* text,
                    uint32_t length) override;

  // Joysticks 0 to 3 in the fixed format (FixedJoystick.h); others have no axes or buttons.
  void getJoystickAxes(uint8_t joystick, int16_t* axes, uint8_t maxCount) override;
  uint32_t getJoystickButtons(uint8_t joystick, uint8_t* count) override;
  // Joysticks 0 to 3: the fixed descriptor and true; others false, nothing written.
  bool getJoystickDesc(uint8_t joystick, uint8_t* isXbox, uint8_t* type, char* name,
                       uint8_t* axisCount, uint8_t* axisTypes, uint8_t* buttonCount,
                       uint8_t* povCount) override;

 private:
  bool controlBit(uint8_t mask);
  // Formats a fault-counter warning (at most 255 characters) and hands it to setErrorData.
  int32_t sendWarning(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Set when any legacy decoder of the process accepts a packet through its sequence window; a resync
  // marker packet takes it and reports the resync (see decodePacket).
  static std::atomic<bool> acceptedThroughWindow_;

  const uint16_t usagePort_;
  SequenceWindow window_;  // network thread only

  // Under the status lock.
  uint8_t packet_[kRecordSize] = {};
  uint8_t reply_[kRecordSize] = {};
  uint8_t replyCounter_ = 0;
  int32_t errorLength_ = 0;
  char errorData_[kMaxErrorData + 1] = {};
  float cpuMeans_[7] = {};
};
