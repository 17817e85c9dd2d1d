// The previous generation of the driver-station protocol (protocol byte 0).
//
// Control packets have the current generation's six-byte header (sequence number, protocol byte,
// control byte, request byte, alliance station) and tagged records, but with their own bits: control
// bit 0 autonomous, 1 test, 2 enabled, 3 field attached, 7 emergency stop (bits 0 and 1 swapped
// against the current generation); request bit 2 restart of the user program, 3 reboot. A joystick is
// a record with id 0 (the n-th such record is joystick n) holding six int8 axes and a big-endian
// uint16 of twelve buttons. The generation knows no TCP, match data, date, time or time zone, and no
// console or error messages.
//
// Status reply, big-endian: sequence number of the last accepted packet (2), protocol byte 0, status
// byte (bit 0 test, 1 autonomous, 2 watchdog active, 3 user program started, 7 emergency stopped),
// trace byte (bit 0 observed disabled, 1 autonomous, 2 teleop, 3 test), battery as unsigned 8.8 fixed
// point (2); then a record [size][id][data] for each pending block: disk (id 4, uint64), memory (id 5,
// second then first value) and CPU load (id 6, seven float means over all CPUs).
//
// The base's status lock also guards the stored packet: robot programs read the one and set some of
// the status from RPC worker threads while the network thread decodes and replies.
#pragma once

#include <cstdint>

#include "netcomm/decoders/FixedJoystick.h"
#include "netcomm/decoders/ProtocolDecoderBase.h"
#include "netcomm/decoders/SequenceWindow.h"
#include "netcomm/decoders/TaggedPacket.h"

class ProtocolDecoder0 final : public ProtocolDecoderBase {
 public:
  static constexpr uint8_t kProtocolByte = 0;
  static constexpr uint32_t kMaxPacketSize = 1024;
  // Size of the reply with every block pending.
  static constexpr int32_t kMaxReplySize = 7 + 10 + 10 + 30;

  ProtocolDecoder0() = default;

  int32_t getCommProtocolVersion() override { return kVersionPrevious; }
  // Whether decodePacket would look at this datagram's sequence number: not null, 6 to 1024 bytes,
  // this generation's protocol byte.
  static bool carriesPacket(const uint8_t* data, uint32_t length);
  // Refuses what carriesPacket refuses; the rest pass the sequence window (SequenceWindow.h) and the
  // accepted one is stored.
  bool decodePacket(const uint8_t* data, uint32_t length) override;
  bool takeResyncFlag() override;

  bool isRebootRequest() override;
  bool isRestartCodeRequest() override;
  bool isFieldAttached() override;
  bool isEnabled() override;
  bool isEStopped() override;
  uint16_t getSequenceNumber() override;
  bool isAutonomous() override;
  bool isTest() override;
  uint8_t getAllianceStation() override;
  // Records that do not fit in the capacity are left out, from the first that does not fit on; their
  // blocks stay pending. A capacity below the 7-byte header gives length 0 and changes nothing. User
  // code alive is recorded and not sent.
  void buildReply(uint8_t* buffer, int32_t* length) override;

  // Each of the seven values becomes its mean over all CPUs. Null loads or no CPU does nothing.
  void setCPULoad(const double* loads, uint32_t cpuCount) override;

  // Joystick n in the fixed format (FixedJoystick.h) when the packet holds its record; data bytes
  // the record does not hold read as 0. No POVs.
  void getJoystickAxes(uint8_t joystick, int16_t* axes, uint8_t maxCount) override;
  uint32_t getJoystickButtons(uint8_t joystick, uint8_t* count) override;
  // With the record: the fixed descriptor (nFixedJoystick::Describe) and true. Without it: false,
  // nothing written.
  bool getJoystickDesc(uint8_t joystick, uint8_t* isXbox, uint8_t* type, char* name,
                       uint8_t* axisCount, uint8_t* axisTypes, uint8_t* buttonCount,
                       uint8_t* povCount) override;

 private:
  // The eight data bytes of joystick n's record, with the bytes the record does not hold (within the
  // stored length) zero. False without the record. The caller holds the status lock.
  bool joystickData(uint8_t joystick, uint8_t (&data)[nFixedJoystick::kSize]);
  // The stored packet (status lock held).
  TaggedPacketReader packet() const;
  // One header field of the stored packet, under the status lock.
  template <class T>
  T readPacket(T (TaggedPacketReader::*field)() const);

  SequenceWindow window_;  // network thread only

  // Under the status lock (lastSequence_ is written under it and read by the network thread).
  uint16_t lastSequence_ = 0;
  uint32_t packetLength_ = 0;
  uint8_t packet_[kMaxPacketSize] = {};
  bool cpuPending_ = false;
  double cpuMeans_[7] = {};
};
