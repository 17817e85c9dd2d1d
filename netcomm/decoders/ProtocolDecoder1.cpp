/*
 * Turns control datagrams into stored packet state and writes the robot's status back as one
 * reply. decodePacket checks the header, asks the sequence window, stores what passes and then
 * serves the TCP streams, so TCP input is read at the pace of the datagrams. The setters for CPU,
 * CAN and power-distribution data leave their values under the status lock with a pending flag;
 * buildReply turns them into records and clears a flag once its record is written. Joystick
 * outputs have no flag and are offered to each reply. The methods of the TCP section pass their
 * arguments on to the TCP object.
 */
#include "netcomm/decoders/ProtocolDecoder1.h"

#include <cstring>

#include "netcomm/decoders/BatteryFixedPoint.h"
#include "netcomm/decoders/ByteOrder.h"
#include "netcomm/decoders/ByteWriter.h"
#include "netcomm/decoders/ReplyRecords.h"
#include "netcomm/decoders/ProtocolDecoder1Tcp.h"
#include "netcomm/decoders/TaggedPacket.h"

using nByteOrder::ByteWriter;
using vq::zel::osdep::MutexGuard;

namespace {

// Sequence, protocol byte, status byte, trace byte, battery and request byte: 2 + 1 + 1 + 1 + 2 +
// 1 = 8.
constexpr size_t kReplyHeaderSize = 8;

constexpr uint8_t kReplyTagDisk = 4;
constexpr uint8_t kReplyTagCPU = 5;
constexpr uint8_t kReplyTagMemory = 6;
constexpr uint8_t kReplyTagPDPStatus24 = 8;
constexpr uint8_t kReplyTagPDPEnergy = 9;
constexpr uint8_t kReplyTagCAN = 14;
constexpr uint8_t kReplyTagPDPStatus = 17;
constexpr uint8_t kReplyTagJoystickOutputs = 1;
// A status block of exactly this size goes out under tag 8; other sizes share tag 17.
constexpr uint8_t kPDPStatusSize24 = 24;

}  // namespace

ProtocolDecoder1::ProtocolDecoder1(const TcpPorts& ports)
    : tcp_(std::make_unique<ProtocolDecoder1Tcp>(ports)) {}

// Defined here because the header only forward-declares ProtocolDecoder1Tcp, and unique_ptr needs
// the complete type to delete it.
ProtocolDecoder1::~ProtocolDecoder1() = default;

bool ProtocolDecoder1::carriesPacket(const uint8_t* data, uint32_t length) {
  // The null and length tests must stay ahead of data[2], which is read only once they hold. The
  // upper bound is the largest packet the store is given.
  return data != nullptr && length >= static_cast<uint32_t>(TaggedPacketReader::kHeaderSize) &&
         data[2] == kProtocolByte &&
         length <= static_cast<uint32_t>(ControlPacketStore::kMaxPacketSize);
}

bool ProtocolDecoder1::decodePacket(const uint8_t* data, uint32_t length) {
  if (!carriesPacket(data, length)) return false;
  uint16_t sequence = nByteOrder::LoadBE16(data);
  // With 100 as the last accepted number, 101 to 105 pass at once, while 106 or a repeated 100 has
  // to come as part of a consecutive run.
  bool accepted = window_.passes(lastSequence_, sequence);
  if (accepted) {
    store_.store(data, static_cast<int32_t>(length));
    // Moves only on acceptance, so a refused packet changes neither the stored packet nor the
    // window's lower edge. buildReply echoes this number.
    lastSequence_ = sequence;
  }
  // Runs after a refused sequence number too, so the streams are still served while the window
  // resynchronizes.
  tcp_->readMessages();
  tcp_->discardSecondaryInput();
  return accepted;
}

bool ProtocolDecoder1::takeResyncFlag() { return window_.takeResyncFlag(); }

void ProtocolDecoder1::buildReply(uint8_t* buffer, int32_t* length) {
  if (length == nullptr) return;
  // The length is capacity on entry and size on return, so it must be read before it is zeroed. A
  // null buffer or a length of zero or less counts as no capacity, and the caller gets 0 back.
  size_t capacity = (buffer != nullptr && *length > 0) ? static_cast<size_t>(*length) : 0;
  *length = 0;
  if (capacity < kReplyHeaderSize) return;
  ByteWriter out(buffer, capacity);

  // Mode bits come from the stored packet; taken before the status lock so the two locks never nest.
  bool test = store_.isTest();
  bool autonomous = store_.isAutonomous();

  MutexGuard guard(statusLock());
  ReplyStatus& s = status();
  uint8_t* h = out.Take(kReplyHeaderSize);
  nByteOrder::StoreBE16(h, lastSequence_);
  h[2] = kProtocolByte;
  h[3] = static_cast<uint8_t>((test ? 0x01 : 0) | (autonomous ? 0x02 : 0) |
                              (s.watchdogActive ? 0x04 : 0) | (s.userProgramStarted ? 0x08 : 0) |
                              (s.statusBit4 ? 0x10 : 0) | (s.eStopped ? 0x80 : 0));
  // The masks are not in bit order: autonomous (0x04) is passed before teleop (0x02), matching the
  // trace byte's layout.
  h[4] = static_cast<uint8_t>(s.takeObserved(0x01, 0x04, 0x02, 0x08) | 0x10 |
                              (s.userCodeAlive ? 0x20 : 0));
  // In 8.8 fixed point the high byte holds whole volts, so 12.5 V becomes 0x0C80.
  nByteOrder::StoreBE16(h + 5, BatteryFixedPoint(s.batteryVoltage));
  h[7] = static_cast<uint8_t>((s.requestDateTime ? 0x01 : 0) | (s.userCodeInterrupted ? 0x02 : 0));

  // Records in their fixed order. The first that does not fit ends the reply; blocks not written
  // stay pending.
  auto record = [&out](uint8_t size, uint8_t tag) { return ReplyRecords::Take(out, size, tag); };
  // Carries the outcome from block to block: once it is false no later record is tried, even a
  // smaller one that would fit.
  bool room = ReplyRecords::WriteDiskAndMemory(out, s, kReplyTagDisk, kReplyTagMemory);
  if (room && cpuPending_) {
    // The size byte counts the tag and the data but not itself. Two CPUs give 16 * 2 + 2 = 34, so
    // the record takes 35 bytes; setCPULoad's limit on the count keeps this within one byte.
    uint8_t* p = record(static_cast<uint8_t>(16 * cpuCount_ + 2), kReplyTagCPU);
    // An assignment, not a comparison: room takes the result of the null test and the branch
    // follows it.
    if ((room = p != nullptr)) {
      p[2] = cpuCount_;
      for (uint32_t cpu = 0; cpu < cpuCount_; ++cpu) {
        for (uint32_t k = 0; k < 4; ++k) {
          // Each CPU has four 4-byte floats after the count, so value 2 of CPU 1 lands at 3 + 16 +
          // 8 = 27.
          nByteOrder::StoreBEFloat(p + 3 + 16 * cpu + 4 * k, static_cast<float>(cpuLoads_[cpu][k]));
        }
      }
      // Cleared only after the record is filled; a record that did not fit is offered again next
      // time.
      cpuPending_ = false;
    }
  }
  if (room && canPending_) {
    // One tag byte, three 4-byte values and two single bytes: 1 + 12 + 2 = 15, which makes p[15]
    // the last byte.
    uint8_t* p = record(15, kReplyTagCAN);
    if ((room = p != nullptr)) {
      nByteOrder::StoreBEFloat(p + 2, canBusUtilization_);
      nByteOrder::StoreBE32(p + 6, canBusOffCount_);
      nByteOrder::StoreBE32(p + 10, canTxFullCount_);
      p[14] = canReceiveErrorCount_;
      p[15] = canTransmitErrorCount_;
      canPending_ = false;
    }
  }
  if (room && pdpStatusPending_) {
    bool is24 = pdpStatusSize_ == kPDPStatusSize24;
    // The added 2 covers the tag and the device id, so a 24-byte block has size 26 and the
    // largest, 32 bytes, has 34.
    uint8_t* p = record(static_cast<uint8_t>(pdpStatusSize_ + 2),
                        is24 ? kReplyTagPDPStatus24 : kReplyTagPDPStatus);
    if ((room = p != nullptr)) {
      p[2] = pdpStatusDevid_;
      std::memcpy(p + 3, pdpStatus_, pdpStatusSize_);
      // Set when the block is sent, not when it is recorded, so getPDPType describes the last
      // block that went out.
      pdpType_ = is24 ? 0 : 1;
      pdpStatusPending_ = false;
    }
  }
  if (room && pdpEnergyPending_) {
    uint8_t* p = record(10, kReplyTagPDPEnergy);
    if ((room = p != nullptr)) {
      p[2] = pdpEnergyDevid_;
      std::memcpy(p + 3, pdpEnergy_, sizeof pdpEnergy_);
      pdpEnergyPending_ = false;
    }
  }
  // Joystick outputs, one record per joystick index from 0 up to the highest with outputs; an empty
  // placeholder stands for each joystick without outputs. Entries go out with every reply.
  uint32_t index = 0;
  // The map iterates in ascending joystick order, which the placeholders rely on, since a record's
  // position is what tells its joystick.
  for (auto it = joystickOutputs_.begin(); room && it != joystickOutputs_.end(); ++it) {
    // With outputs only for joystick 2, two placeholders go out for 0 and 1 before its record.
    for (; room && index < it->first; ++index)
      room = record(1, kReplyTagJoystickOutputs) != nullptr;
    if (!room) break;
    uint8_t* p = record(9, kReplyTagJoystickOutputs);
    if ((room = p != nullptr)) {
      nByteOrder::StoreBE32(p + 2, it->second.outputs);
      nByteOrder::StoreBE16(p + 6, it->second.leftRumble);
      nByteOrder::StoreBE16(p + 8, it->second.rightRumble);
      ++index;
    }
  }
  *length = static_cast<int32_t>(out.Size());
}

void ProtocolDecoder1::userCodeStopped() { tcp_->resetTimeBase(); }

// Expects seven doubles per CPU, one CPU after another. A count of zero is valid, even with null
// loads, and yields a record with no figures.
void ProtocolDecoder1::setCPULoad(const double* loads, uint32_t cpuCount) {
  if (loads == nullptr && cpuCount != 0) return;
  uint32_t kept = cpuCount < kMaxReplyCPUs ? cpuCount : kMaxReplyCPUs;
  MutexGuard guard(statusLock());
  cpuCount_ = static_cast<uint8_t>(kept);
  for (uint32_t cpu = 0; cpu < kept; ++cpu) {
    const double* v = loads + 7 * cpu;
    // The reply has four figures per CPU, so the first four inputs are merged: 10, 5, 3 and 2
    // become 20.
    cpuLoads_[cpu][0] = v[0] + v[1] + v[2] + v[3];
    cpuLoads_[cpu][1] = v[4];
    cpuLoads_[cpu][2] = v[5];
    cpuLoads_[cpu][3] = v[6];
  }
  cpuPending_ = true;
}

void ProtocolDecoder1::setPDPStatus(uint8_t devid, const uint8_t* data, uint8_t size) {
  // A block the reply cannot carry is dropped rather than cut: a cut block would be misread.
  if (size > kMaxPDPStatusSize || (data == nullptr && size != 0)) return;
  MutexGuard guard(statusLock());
  pdpStatusDevid_ = devid;
  // Skipped for an empty block because memcpy must not get a null pointer, even for zero bytes.
  if (size != 0) std::memcpy(pdpStatus_, data, size);
  pdpStatusSize_ = size;
  pdpStatusPending_ = true;
}

void ProtocolDecoder1::setPDPEnergy(uint8_t devid, const uint8_t* data) {
  if (data == nullptr) return;
  MutexGuard guard(statusLock());
  pdpEnergyDevid_ = devid;
  // The caller must supply eight bytes; no length is passed that could be checked.
  std::memcpy(pdpEnergy_, data, sizeof pdpEnergy_);
  pdpEnergyPending_ = true;
}

uint8_t ProtocolDecoder1::getPDPType() {
  MutexGuard guard(statusLock());
  return pdpType_;
}

void ProtocolDecoder1::setCANStats(float busUtilization, uint32_t busOffCount, uint32_t txFullCount,
                                   uint8_t receiveErrorCount, uint8_t transmitErrorCount) {
  // One lock covers all five values, so a reply cannot mix figures from two calls.
  MutexGuard guard(statusLock());
  canBusUtilization_ = busUtilization;
  canBusOffCount_ = busOffCount;
  canTxFullCount_ = txFullCount;
  canReceiveErrorCount_ = receiveErrorCount;
  canTransmitErrorCount_ = transmitErrorCount;
  canPending_ = true;
}

void ProtocolDecoder1::setJoystickOutputs(uint8_t joystick, uint32_t outputs, uint16_t leftRumble,
                                          uint16_t rightRumble) {
  MutexGuard guard(statusLock());
  // Erasing first lets all-zero outputs simply leave no entry. buildReply then writes a
  // placeholder for this joystick if a higher one has outputs, and nothing if none has.
  joystickOutputs_.erase(joystick);
  if (outputs != 0 || leftRumble != 0 || rightRumble != 0) {
    joystickOutputs_[joystick] = JoystickOutputs{outputs, leftRumble, rightRumble};
  }
}

// ---- TCP side (ProtocolDecoder1Tcp) ----

bool ProtocolDecoder1::isTcpConnected() { return tcp_->isConnected(); }

void ProtocolDecoder1::setEventCallback(EventCallback callback) {
  tcp_->setEventCallback(callback);
}

void ProtocolDecoder1::setAllowedTcpPeer(uint32_t address) { tcp_->setAllowedPeer(address); }

uint16_t ProtocolDecoder1::tcpPrimaryPort() const { return tcp_->primaryPort(); }

uint16_t ProtocolDecoder1::tcpSecondaryPort() const { return tcp_->secondaryPort(); }

void ProtocolDecoder1::getMatchInfo(std::string& eventName, int32_t* matchType,
                                    uint16_t* matchNumber, uint8_t* replayNumber) {
  tcp_->getMatchInfo(eventName, matchType, matchNumber, replayNumber);
}

std::vector<uint8_t> ProtocolDecoder1::getGameSpecificData() { return tcp_->getGameSpecificData(); }

bool ProtocolDecoder1::getJoystickDesc(uint8_t joystick, uint8_t* isXbox, uint8_t* type, char* name,
                                       uint8_t* axisCount, uint8_t* axisTypes, uint8_t* buttonCount,
                                       uint8_t* povCount) {
  return tcp_->getJoystickDesc(joystick, isXbox, type, name, axisCount, axisTypes, buttonCount,
                               povCount);
}

int32_t ProtocolDecoder1::setErrorData(const char* data, int32_t length) {
  return tcp_->setErrorData(data, length);
}

// The address is not used. The station comes from the stored control packet, not from the caller.
int32_t ProtocolDecoder1::sendUsage(uint32_t /*driverStationAddress*/, uint16_t teamNumber,
                                    const char* text, uint32_t length) {
  return tcp_->sendUsage(teamNumber, getAllianceStation(), text, length);
}

int32_t ProtocolDecoder1::setDisableCount(uint16_t watchdogExpirations, uint16_t inputPowerFaults) {
  return tcp_->setDisableCount(watchdogExpirations, inputPowerFaults);
}

int32_t ProtocolDecoder1::setUserRailFaultCount(uint16_t faults6V, uint16_t faults5V,
                                                uint16_t faults3V3) {
  return tcp_->setUserRailFaultCount(faults6V, faults5V, faults3V3);
}

int32_t ProtocolDecoder1::setUserRailFaultDelta(uint16_t first, uint8_t second, uint8_t third,
                                                uint8_t fourth) {
  return tcp_->setUserRailFaultDelta(first, second, third, fourth);
}

int32_t ProtocolDecoder1::setVersion(uint32_t deviceId, const std::string& name,
                                     const std::string& version) {
  return tcp_->setVersion(deviceId, name, version);
}

void ProtocolDecoder1::takeConsoleLines(std::vector<ConsoleLine>& lines) {
  tcp_->takeConsoleLines(lines);
}

int32_t ProtocolDecoder1::sendConsoleLine(double timestamp, uint16_t sequence,
                                          const std::string& line) {
  return tcp_->sendConsoleLine(timestamp, sequence, line);
}

int32_t ProtocolDecoder1::sendError(double timestamp, uint16_t sequence, uint8_t isError,
                                    int32_t errorCode, bool fbCode, const std::string& details,
                                    const std::string& location, const std::string& callStack) {
  return tcp_->sendError(timestamp, sequence, isError, errorCode, fbCode, details, location,
                         callStack);
}
