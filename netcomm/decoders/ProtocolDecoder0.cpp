/*
 * Keeps the last accepted control packet as raw bytes and answers questions about it by parsing
 * those bytes anew on each call. decodePacket checks, filters by sequence number and stores; the
 * queries and joystick getters read the stored copy, and buildReply joins its mode bits with the
 * status recorded by the setters. One status lock covers both: packet() and joystickData take no
 * lock themselves, so their callers must already hold it.
 */
#include "netcomm/decoders/ProtocolDecoder0.h"

#include <cstring>

#include "netcomm/decoders/BatteryFixedPoint.h"
#include "netcomm/decoders/ByteOrder.h"
#include "netcomm/decoders/ByteWriter.h"
#include "netcomm/decoders/ReplyRecords.h"
#include "netcomm/decoders/TaggedPacket.h"

using nByteOrder::ByteWriter;
using vq::zel::osdep::MutexGuard;

namespace {

constexpr size_t kReplyHeaderSize = 7;

// The previous generation's header bits: autonomous and test are swapped against the current
// generation, and it has no version request and no request bit 4.
constexpr TaggedPacketBits kBits = {/*test=*/0x02,          /*autonomous=*/0x01,
                                    /*enabled=*/0x04,
                                    /*fieldAttached=*/0x08, /*eStop=*/0x80,
                                    /*versionRequest=*/0,   /*restartCode=*/0x04,
                                    /*reboot=*/0x08,        /*requestBit4=*/0};

constexpr uint8_t kTagJoystick = 0;
constexpr uint8_t kReplyTagDisk = 4;
constexpr uint8_t kReplyTagMemory = 5;
constexpr uint8_t kReplyTagCPU = 6;

}  // namespace

bool ProtocolDecoder0::carriesPacket(const uint8_t* data, uint32_t length) {
  return data != nullptr && length >= static_cast<uint32_t>(TaggedPacketReader::kHeaderSize) &&
         length <= kMaxPacketSize && data[2] == kProtocolByte;
}

bool ProtocolDecoder0::decodePacket(const uint8_t* data, uint32_t length) {
  if (!carriesPacket(data, length)) return false;
  uint16_t sequence = nByteOrder::LoadBE16(data);
  // lastSequence_ is read without the lock here because only this function writes it, on the
  // network thread; a refused packet leaves the stored one untouched.
  if (!window_.passes(lastSequence_, sequence)) return false;
  MutexGuard guard(statusLock());
  lastSequence_ = sequence;
  // carriesPacket has bounded length by the size of packet_. Bytes of an earlier, longer packet
  // remain behind the new one, so readers must go by packetLength_.
  std::memcpy(packet_, data, length);
  packetLength_ = length;
  return true;
}

bool ProtocolDecoder0::takeResyncFlag() { return window_.takeResyncFlag(); }

TaggedPacketReader ProtocolDecoder0::packet() const {
  return TaggedPacketReader(packet_, static_cast<int32_t>(packetLength_), kBits);
}

// The getter runs under the lock, so a query cannot see a half-copied packet; the lock covers one
// field only, so two queries may answer from different packets.
template <class T>
T ProtocolDecoder0::readPacket(T (TaggedPacketReader::*field)() const) {
  MutexGuard guard(statusLock());
  return (packet().*field)();
}

bool ProtocolDecoder0::isRebootRequest() {
  return readPacket(&TaggedPacketReader::isRebootRequest);
}

bool ProtocolDecoder0::isRestartCodeRequest() {
  return readPacket(&TaggedPacketReader::isRestartCodeRequest);
}

bool ProtocolDecoder0::isFieldAttached() {
  return readPacket(&TaggedPacketReader::isFieldAttached);
}

bool ProtocolDecoder0::isEnabled() { return readPacket(&TaggedPacketReader::isEnabled); }

bool ProtocolDecoder0::isEStopped() { return readPacket(&TaggedPacketReader::isEStopped); }

bool ProtocolDecoder0::isAutonomous() { return readPacket(&TaggedPacketReader::isAutonomous); }

bool ProtocolDecoder0::isTest() { return readPacket(&TaggedPacketReader::isTest); }

uint16_t ProtocolDecoder0::getSequenceNumber() { return readPacket(&TaggedPacketReader::sequence); }

uint8_t ProtocolDecoder0::getAllianceStation() { return readPacket(&TaggedPacketReader::station); }

void ProtocolDecoder0::buildReply(uint8_t* buffer, int32_t* length) {
  if (length == nullptr) return;
  // A null buffer or a negative length counts as no room, which keeps the cast from turning a
  // negative value into a huge capacity.
  size_t capacity = (buffer != nullptr && *length > 0) ? static_cast<size_t>(*length) : 0;
  *length = 0;
  if (capacity < kReplyHeaderSize) return;
  ByteWriter out(buffer, capacity);

  MutexGuard guard(statusLock());
  ReplyStatus& s = status();
  const TaggedPacketReader stored = packet();
  uint8_t* h = out.Take(kReplyHeaderSize);
  nByteOrder::StoreBE16(h, lastSequence_);
  h[2] = kProtocolByte;
  // Test and autonomous change places against the control byte: control 0x06 (test, enabled) with
  // an active watchdog, a started program and no emergency stop gives 0x01 | 0x04 | 0x08 = 0x0D.
  h[3] = static_cast<uint8_t>((stored.isTest() ? 0x01 : 0) | (stored.isAutonomous() ? 0x02 : 0) |
                              (s.watchdogActive ? 0x04 : 0) | (s.userProgramStarted ? 0x08 : 0) |
                              (s.eStopped ? 0x80 : 0));
  // Taking the observed flags clears them, so this stands after the capacity check: a call that
  // writes no reply loses none.
  h[4] = s.takeObserved(0x01, 0x02, 0x04, 0x08);
  nByteOrder::StoreBE16(h + 5, BatteryFixedPoint(s.batteryVoltage));

  // Records in their fixed order; the first that does not fit ends the reply.
  bool room = ReplyRecords::WriteDiskAndMemory(out, s, kReplyTagDisk, kReplyTagMemory);
  if (room && cpuPending_) {
    // 29 is the id byte plus seven 4-byte floats; the size byte makes 30 in all, and the floats
    // start at p + 2.
    uint8_t* p = ReplyRecords::Take(out, 29, kReplyTagCPU);
    if (p != nullptr) {
      for (size_t k = 0; k < 7; ++k) {
        nByteOrder::StoreBEFloat(p + 2 + 4 * k, static_cast<float>(cpuMeans_[k]));
      }
      // Cleared only once written, so means that found no room go out with a later reply unless
      // setCPULoad replaces them first.
      cpuPending_ = false;
    }
  }
  *length = static_cast<int32_t>(out.Size());
}

void ProtocolDecoder0::setCPULoad(const double* loads, uint32_t cpuCount) {
  if (loads == nullptr || cpuCount == 0) return;
  double means[7] = {};
  for (uint32_t cpu = 0; cpu < cpuCount; ++cpu) {
    // loads holds seven values per CPU in a row, so value 2 of CPU 1 is loads[9].
    for (size_t k = 0; k < 7; ++k) means[k] += loads[7 * static_cast<size_t>(cpu) + k];
  }
  MutexGuard guard(statusLock());
  for (size_t k = 0; k < 7; ++k) cpuMeans_[k] = means[k] / cpuCount;
  cpuPending_ = true;
}

bool ProtocolDecoder0::joystickData(uint8_t joystick, uint8_t (&data)[nFixedJoystick::kSize]) {
  const uint8_t* record = nullptr;
  int32_t held = 0;
  if (!packet().findRecord(kTagJoystick, joystick, &record, &held)) return false;
  // Only the data bytes the record holds that were received: a record cut by the end of the packet
  // must not be read past it (or past the buffer).
  size_t take = static_cast<size_t>(held - 2);
  // A longer record is cut to eight bytes; a shorter one with held = 5 gives three axis bytes, and
  // the rest stay zero.
  if (take > sizeof data) take = sizeof data;
  std::memset(data, 0, sizeof data);
  std::memcpy(data, record + 2, take);
  return true;
}

void ProtocolDecoder0::getJoystickAxes(uint8_t joystick, int16_t* axes, uint8_t maxCount) {
  if (axes == nullptr) return;
  axes[0] = 0;
  uint8_t data[nFixedJoystick::kSize];
  MutexGuard guard(statusLock());
  if (joystickData(joystick, data)) nFixedJoystick::ReadAxes(data, axes, maxCount);
}

uint32_t ProtocolDecoder0::getJoystickButtons(uint8_t joystick, uint8_t* count) {
  if (count != nullptr) *count = 0;
  uint8_t data[nFixedJoystick::kSize];
  MutexGuard guard(statusLock());
  return joystickData(joystick, data) ? nFixedJoystick::ReadButtons(data, count) : 0;
}

bool ProtocolDecoder0::getJoystickDesc(uint8_t joystick, uint8_t* isXbox, uint8_t* type, char* name,
                                       uint8_t* axisCount, uint8_t* axisTypes, uint8_t* buttonCount,
                                       uint8_t* povCount) {
  uint8_t data[nFixedJoystick::kSize];
  {
    MutexGuard guard(statusLock());
    // The copied bytes go unused: the call only finds out whether the record exists, as the
    // descriptor is constant.
    if (!joystickData(joystick, data)) return false;
  }
  nFixedJoystick::Describe(isXbox, type, name, axisCount, axisTypes, buttonCount, povCount);
  return true;
}
