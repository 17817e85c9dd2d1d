#include "netcomm/decoders/ProtocolDecoder0.h"

#include <cstring>

#include "netcomm/decoders/BatteryFixedPoint.h"
#include "netcomm/decoders/ByteOrder.h"
#include "netcomm/decoders/ByteWriter.h"
#include "netcomm/decoders/ReplyRecords.h"

using nByteOrder::ByteWriter;
using vq::zel::osdep::MutexGuard;

namespace {

constexpr uint32_t kHeaderSize = 6;
constexpr size_t kReplyHeaderSize = 7;

constexpr uint8_t kControlAutonomous = 0x01;
constexpr uint8_t kControlTest = 0x02;
constexpr uint8_t kControlEnabled = 0x04;
constexpr uint8_t kControlFieldAttached = 0x08;
constexpr uint8_t kControlEStop = 0x80;
constexpr uint8_t kRequestRestartCode = 0x04;
constexpr uint8_t kRequestReboot = 0x08;

constexpr uint8_t kTagJoystick = 0;
constexpr uint8_t kReplyTagDisk = 4;
constexpr uint8_t kReplyTagMemory = 5;
constexpr uint8_t kReplyTagCPU = 6;

}  // namespace

bool ProtocolDecoder0::carriesPacket(const uint8_t* data, uint32_t length) {
  return data != nullptr && length >= kHeaderSize && length <= kMaxPacketSize &&
         data[2] == kProtocolByte;
}

bool ProtocolDecoder0::decodePacket(const uint8_t* data, uint32_t length) {
  if (!carriesPacket(data, length)) return false;
  uint16_t sequence = nByteOrder::LoadBE16(data);
  if (!window_.passes(lastSequence_, sequence)) return false;
  MutexGuard guard(statusLock());
  lastSequence_ = sequence;
  std::memcpy(packet_, data, length);
  packetLength_ = length;
  return true;
}

bool ProtocolDecoder0::takeResyncFlag() { return window_.takeResyncFlag(); }

bool ProtocolDecoder0::controlBit(uint8_t mask) {
  MutexGuard guard(statusLock());
  return (packet_[3] & mask) != 0;
}

bool ProtocolDecoder0::requestBit(uint8_t mask) {
  MutexGuard guard(statusLock());
  return (packet_[4] & mask) != 0;
}

bool ProtocolDecoder0::isRebootRequest() { return requestBit(kRequestReboot); }

bool ProtocolDecoder0::isRestartCodeRequest() { return requestBit(kRequestRestartCode); }

bool ProtocolDecoder0::isFieldAttached() { return controlBit(kControlFieldAttached); }

bool ProtocolDecoder0::isEnabled() { return controlBit(kControlEnabled); }

bool ProtocolDecoder0::isEStopped() { return controlBit(kControlEStop); }

bool ProtocolDecoder0::isAutonomous() { return controlBit(kControlAutonomous); }

bool ProtocolDecoder0::isTest() { return controlBit(kControlTest); }

uint16_t ProtocolDecoder0::getSequenceNumber() {
  MutexGuard guard(statusLock());
  return nByteOrder::LoadBE16(packet_);
}

uint8_t ProtocolDecoder0::getAllianceStation() {
  MutexGuard guard(statusLock());
  return packet_[5];
}

void ProtocolDecoder0::buildReply(uint8_t* buffer, int32_t* length) {
  if (length == nullptr) return;
  size_t capacity = (buffer != nullptr && *length > 0) ? static_cast<size_t>(*length) : 0;
  *length = 0;
  if (capacity < kReplyHeaderSize) return;
  ByteWriter out(buffer, capacity);

  MutexGuard guard(statusLock());
  ReplyStatus& s = status();
  uint8_t control = packet_[3];
  uint8_t* h = out.Take(kReplyHeaderSize);
  nByteOrder::StoreBE16(h, lastSequence_);
  h[2] = kProtocolByte;
  h[3] = static_cast<uint8_t>(((control & kControlTest) ? 0x01 : 0) |
                              ((control & kControlAutonomous) ? 0x02 : 0) |
                              (s.watchdogActive ? 0x04 : 0) | (s.userProgramStarted ? 0x08 : 0) |
                              (s.eStopped ? 0x80 : 0));
  h[4] = s.takeObserved(0x01, 0x02, 0x04, 0x08);
  nByteOrder::StoreBE16(h + 5, BatteryFixedPoint(s.batteryVoltage));

  // Records in their fixed order; the first that does not fit ends the reply.
  bool room = ReplyRecords::WriteDiskAndMemory(out, s, kReplyTagDisk, kReplyTagMemory);
  if (room && cpuPending_) {
    uint8_t* p = ReplyRecords::Take(out, 29, kReplyTagCPU);
    if (p != nullptr) {
      for (size_t k = 0; k < 7; ++k) {
        nByteOrder::StoreBEFloat(p + 2 + 4 * k, static_cast<float>(cpuMeans_[k]));
      }
      cpuPending_ = false;
    }
  }
  *length = static_cast<int32_t>(out.Size());
}

void ProtocolDecoder0::setCPULoad(const double* loads, uint32_t cpuCount) {
  if (loads == nullptr || cpuCount == 0) return;
  double means[7] = {};
  for (uint32_t cpu = 0; cpu < cpuCount; ++cpu) {
    for (size_t k = 0; k < 7; ++k) means[k] += loads[7 * static_cast<size_t>(cpu) + k];
  }
  MutexGuard guard(statusLock());
  for (size_t k = 0; k < 7; ++k) cpuMeans_[k] = means[k] / cpuCount;
  cpuPending_ = true;
}

bool ProtocolDecoder0::joystickData(uint8_t joystick, uint8_t (&data)[nFixedJoystick::kSize]) {
  uint32_t n = 0;
  // Each step needs the size and id bytes inside the stored length; a size of 0 ends the walk.
  for (uint32_t at = kHeaderSize; at + 1 < packetLength_;) {
    uint8_t size = packet_[at];
    if (size == 0) break;
    if (packet_[at + 1] == kTagJoystick && n++ == joystick) {
      // Only the bytes the record holds, and only those received: a short record at the end of a
      // packet must not read past it (or past the buffer).
      uint32_t held = size - 1u;
      uint32_t received = packetLength_ - (at + 2);
      uint32_t take = held < received ? held : received;
      if (take > sizeof data) take = sizeof data;
      std::memset(data, 0, sizeof data);
      std::memcpy(data, packet_ + at + 2, take);
      return true;
    }
    at += size + 1u;
  }
  return false;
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

bool ProtocolDecoder0::getJoystickDesc(uint8_t joystick, uint8_t* isXbox, uint8_t* type,
                                       char* name, uint8_t* axisCount, uint8_t* axisTypes,
                                       uint8_t* buttonCount, uint8_t* povCount) {
  uint8_t data[nFixedJoystick::kSize];
  {
    MutexGuard guard(statusLock());
    if (!joystickData(joystick, data)) return false;
  }
  nFixedJoystick::Describe(isXbox, type, name, axisCount, axisTypes, buttonCount, povCount);
  return true;
}
