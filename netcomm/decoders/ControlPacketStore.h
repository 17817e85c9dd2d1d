// The latest accepted control packet of the current protocol generation, and the questions about it.
//
// ProtocolDecoder1 keeps each packet it accepts here (from the network thread); robot programs ask
// about it from RPC worker threads. Besides the current packet the store keeps a saved copy of the
// packet that preceded the robot's latest change into autonomous-and-enabled: while the robot is
// autonomous and enabled, joystick values come from that copy, so a driver cannot steer during the
// autonomous period.
//
// Packet layout: bytes 0-1 sequence number (big-endian), 2 protocol version, 3 control byte (bit 0
// test, 1 autonomous, 2 enabled, 3 field attached, 7 emergency stop), 4 request byte (bit 0 version
// request, 2 restart of the user program, 3 reboot, 4 the bit getRequestBit4 reports), 5 alliance
// station; from byte 6 tagged records: a size byte counting the id byte and the data, the id byte, and
// size - 1 data bytes.
//
// Every operation takes the store's lock for its whole duration; the lock is held only while bytes are
// copied or read. A record that is too short for what is asked is treated as absent, and a record that
// runs past the received bytes ends the walk: nothing here ever reads beyond the stored length.
#pragma once

#include <cstdint>
#include <string>

#include "netcomm/decoders/TaggedPacket.h"
#include "vq/zel/osdep/Mutex.h"

class ControlPacketStore {
 public:
  static constexpr int32_t kMaxPacketSize = 1024;

  // Record ids.
  static constexpr uint8_t kTagMatchTime = 7;
  static constexpr uint8_t kTagJoystick = 12;
  static constexpr uint8_t kTagDateTime = 15;
  static constexpr uint8_t kTagTimeZone = 16;

  ControlPacketStore() = default;
  ControlPacketStore(const ControlPacketStore&) = delete;
  ControlPacketStore& operator=(const ControlPacketStore&) = delete;

  // Keeps a packet as the current one. Before that, when the current packet is not autonomous and
  // enabled and the new one is, the current packet becomes the saved copy. Null data, or a length
  // outside 0..1024, does nothing.
  void store(const uint8_t* data, int32_t length);

  // Header fields of the current packet (0 / false while the store is empty).
  uint16_t getSequenceNumber();
  bool isTest();
  bool isAutonomous();
  bool isEnabled();
  bool isFieldAttached();
  bool isEStopped();
  bool isVersionRequest();
  bool isRestartCodeRequest();
  bool isRebootRequest();
  bool getRequestBit4();
  uint8_t getAllianceStation();
  // Bit 0 enabled, 1 autonomous, 2 test, 3 emergency stop, 4 field attached, 5 always 1.
  uint32_t getControlWord();

  // The first match-time record, when it holds 4 data bytes (big-endian float seconds); else -1.
  float getMatchTime();
  // The first time-zone record's data up to the first NUL; false (name untouched) without one.
  bool getTimeZone(std::string& name);
  // The first date-and-time record, when it holds 10 data bytes, read as UTC calendar fields. False
  // (nothing written) otherwise, or when the date lies outside what 32-bit seconds since 1970 hold.
  bool getDateTime(uint32_t* seconds, uint32_t* microseconds);
  // The current packet (buffer of 1024 bytes) and its length, when both are given.
  void getLatestControlPacket(void* buffer, int32_t* length);

  // Joystick n is the n-th joystick record of the packet. Read from the saved copy while the current
  // packet is autonomous and enabled. See ProtocolDecoder for the output conventions.
  void getJoystickAxes(uint8_t joystick, int16_t* axes, uint8_t maxCount);
  uint32_t getJoystickButtons(uint8_t joystick, uint8_t* count);
  void getJoystickPOVs(uint8_t joystick, int16_t* povs, uint8_t maxCount);

 private:
  // The n-th record with this id in the current or saved packet. On success *record points at its
  // size byte, and all size + 1 bytes of the record lie inside the packet. The caller holds the lock.
  bool findTag(uint8_t id, const uint8_t** record, int32_t n, bool fromSaved);
  // The joystick record to read (lock held): from the saved copy while autonomous and enabled.
  bool findJoystick(uint8_t joystick, const uint8_t** record);
  // The current packet (lock held).
  TaggedPacketReader current() const;
  // One header field of the current packet, under the lock.
  template <class T>
  T readCurrent(T (TaggedPacketReader::*field)() const);

  vq::zel::osdep::MutexHandle lock_;
  int32_t currentLength_ = 0;
  uint8_t current_[kMaxPacketSize] = {};
  int32_t savedLength_ = 0;
  uint8_t saved_[kMaxPacketSize] = {};
};
