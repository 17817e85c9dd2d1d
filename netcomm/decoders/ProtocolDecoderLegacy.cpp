/*
 * Handles the legacy datagram format: it checks and stores one fixed-size control record, answers
 * questions from that stored copy and builds a reply of the same size. A record shows in the
 * getters and in buildReply once decodePacket has accepted it; a rejected one leaves the earlier
 * record in place. Error texts and CPU means are collected between replies and copied into a reply
 * image, which buildReply hands out first and refills afterwards. The stored packet, the reply
 * image and the collected values share the status lock. Usage texts bypass the reply and go out as
 * datagrams of their own.
 */
#include "netcomm/decoders/ProtocolDecoderLegacy.h"

#include <ace/INET_Addr.h>
#include <ace/SOCK_Dgram.h>
#include <zlib.h>

#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "netcomm/decoders/ByteOrder.h"
#include "netcomm/decoders/FixedJoystick.h"
#include "netcomm/decoders/UsageDatagramWriter.h"

using vq::zel::osdep::MutexGuard;

namespace {

constexpr uint8_t kControlTest = 0x02;
// A packet with this bit skips the sequence check in decodePacket.
constexpr uint8_t kControlResyncMarker = 0x04;
constexpr uint8_t kControlFieldAttached = 0x08;
constexpr uint8_t kControlAutonomous = 0x10;
constexpr uint8_t kControlEnabled = 0x20;
// Inverted: a clear bit means e-stopped, in the control packet and in the reply's status byte
// alike.
constexpr uint8_t kControlNotEStopped = 0x40;
constexpr uint8_t kControlReboot = 0x80;

// Control packet offsets.
constexpr size_t kPacketControl = 2;
constexpr size_t kPacketEcho = 4;
constexpr size_t kPacketAllianceLetter = 6;
constexpr size_t kPacketStationDigit = 7;
constexpr size_t kPacketJoysticks = 8;

// Reply offsets.
constexpr size_t kReplyStatus = 0;
constexpr size_t kReplyBattery = 1;
constexpr size_t kReplyEcho = 8;
constexpr size_t kReplyVersion = 16;
constexpr size_t kReplyTrace = 29;
constexpr size_t kReplySequence = 30;
constexpr size_t kReplyCounter = 32;
constexpr size_t kReplyErrorLength = 37;
// The text area is bytes 41 to 939, so it holds 899 bytes before the status figures begin.
constexpr size_t kReplyErrorData = 41;
constexpr size_t kReplyStatusFigures = 940;
constexpr char kVersionText[] = "06300800";

// Status figures offsets (reply bytes 940-983): disk, memory, seven CPU means.
constexpr size_t kFigureDisk = 0;
constexpr size_t kFigureMemorySecond = 8;
constexpr size_t kFigureMemoryFirst = 12;
constexpr size_t kFigureCPU = 16;

// zlib's CRC-32 (that of IEEE 802.3: reflected polynomial 0xEDB88320, initial value all ones,
// final complement) of the first length bytes.
uint32_t Crc32(uint32_t crc, const uint8_t* data, uint32_t length) {
  return static_cast<uint32_t>(crc32(crc, data, static_cast<uInt>(length)));
}

// The CRC of a record with its CRC field taken as zero.
uint32_t RecordCrc(const uint8_t* record) {
  static const uint8_t kZeros[4] = {};
  // zlib continues from the CRC passed in, so the two calls give the CRC of one unbroken run of
  // bytes; 0 starts a new run.
  const uint32_t crc = Crc32(0, record, ProtocolDecoderLegacy::kCrcOffset);
  return Crc32(crc, kZeros, sizeof kZeros);
}

// Battery bytes as two pairs of BCD digits: whole volts, then tenths and hundredths. While user code
// is not alive the driver station is shown 37.37 V (computed from 37.375 so the digits come out
// right).
void BatteryBcd(bool userCodeAlive, float volts, uint8_t* out) {
  double x = 37.375;
  uint8_t whole = 0x37;
  if (userCodeAlive) {
    // Half a hundredth is added because the digits below are cut, not rounded. For 12.34 V, v is
    // about 12.345: whole becomes 1 * 16 + 2 = 0x12, tenths 3 and hundredths 4, giving the bytes
    // 0x12 0x34.
    float v = volts + 0.005f;
    if (!(v >= 0.0f)) {  // negative or NaN
      x = 0.0;
      whole = 0;
    } else if (v >= 100.0f) {
      // Two BCD digits end at 99.99; larger values (and a cast of a huge float) would not fit.
      out[0] = 0x99;
      out[1] = 0x99;
      return;
    } else {
      int w = static_cast<int>(v);
      whole = static_cast<uint8_t>((w / 10) * 16 + w % 10);
      x = v;
    }
  }
  int tenths = static_cast<int>(std::fmod(x * 10.0, 10.0));
  int hundredths = static_cast<int>(std::fmod(x * 100.0, 10.0));
  out[0] = whole;
  out[1] = static_cast<uint8_t>(tenths * 16 + hundredths);
}

// Closes a datagram socket when the scope ends.
class DatagramSocketCloser {
 public:
  explicit DatagramSocketCloser(ACE_SOCK_Dgram& socket) : socket_(socket) {}
  ~DatagramSocketCloser() { socket_.close(); }
  DatagramSocketCloser(const DatagramSocketCloser&) = delete;
  DatagramSocketCloser& operator=(const DatagramSocketCloser&) = delete;

 private:
  ACE_SOCK_Dgram& socket_;
};

}  // namespace

// Static, so the decoders of this class share it and its value outlives any one of them.
std::atomic<bool> ProtocolDecoderLegacy::acceptedThroughWindow_{false};

ProtocolDecoderLegacy::ProtocolDecoderLegacy(uint16_t usagePort) : usagePort_(usagePort) {
  reply_[kReplyStatus] = kControlNotEStopped;
  reply_[kReplyBattery] = 0x37;
  reply_[kReplyBattery + 1] = 0x37;
  // Copies the eight characters without their terminator to bytes 16 to 23; buildReply does not
  // write there, so they stay for the decoder's lifetime.
  std::memcpy(reply_ + kReplyVersion, kVersionText, sizeof kVersionText - 1);
}

bool ProtocolDecoderLegacy::carriesPacket(const uint8_t* data, uint32_t length) {
  // Only whole records: a shorter datagram would leave part of the record to whatever an earlier
  // datagram left in the receive buffer, and its CRC would cover bytes it never carried.
  return data != nullptr && length == kRecordSize &&
         RecordCrc(data) == nByteOrder::LoadBE32(data + kCrcOffset);
}

bool ProtocolDecoderLegacy::decodePacket(const uint8_t* data, uint32_t length) {
  if (!carriesPacket(data, length)) return false;
  if ((data[kPacketControl] & kControlResyncMarker) != 0) {
    // The exchange clears the mark as it reads it, so a run of marker packets raises the flag
    // once, and again only after an ordinary packet has been accepted inside the window.
    if (acceptedThroughWindow_.exchange(false)) window_.raiseResyncFlag();
  } else {
    // The comparison is with the packet stored last, so marker packets, though not checked
    // themselves, move the reference for the next ordinary one.
    uint16_t last = getSequenceNumber();
    uint16_t sequence = nByteOrder::LoadBE16(data);
    bool inWindow = SequenceWindow::inWindow(last, sequence);
    if (!window_.passes(last, sequence)) return false;
    // Set only after passes has accepted the packet; one that passes from outside the window
    // leaves the mark as it was.
    if (inWindow) acceptedThroughWindow_.store(true);
  }
  MutexGuard guard(statusLock());
  // The whole record is replaced under the lock, so a getter reads either the old packet or the
  // new one, not a mixture.
  std::memcpy(packet_, data, kRecordSize);
  return true;
}

bool ProtocolDecoderLegacy::takeResyncFlag() { return window_.takeResyncFlag(); }

bool ProtocolDecoderLegacy::controlBit(uint8_t mask) {
  MutexGuard guard(statusLock());
  return (packet_[kPacketControl] & mask) != 0;
}

bool ProtocolDecoderLegacy::isRebootRequest() { return controlBit(kControlReboot); }

bool ProtocolDecoderLegacy::isFieldAttached() { return controlBit(kControlFieldAttached); }

bool ProtocolDecoderLegacy::isEnabled() { return controlBit(kControlEnabled); }

bool ProtocolDecoderLegacy::isEStopped() { return !controlBit(kControlNotEStopped); }

bool ProtocolDecoderLegacy::isAutonomous() { return controlBit(kControlAutonomous); }

bool ProtocolDecoderLegacy::isTest() { return controlBit(kControlTest); }

uint16_t ProtocolDecoderLegacy::getSequenceNumber() {
  MutexGuard guard(statusLock());
  return nByteOrder::LoadBE16(packet_);
}

// Maps R1 to R3 to 0 to 2 and B1 to B3 to 3 to 5; B2, for example, is '2' - '1' + 3 = 4. Any other
// letter or digit gives 0, the same answer as R1.
uint8_t ProtocolDecoderLegacy::getAllianceStation() {
  uint8_t letter, digit;
  {
    MutexGuard guard(statusLock());
    letter = packet_[kPacketAllianceLetter];
    digit = packet_[kPacketStationDigit];
  }
  if (digit < '1' || digit > '3') return 0;
  uint8_t station = static_cast<uint8_t>(digit - '1');
  if (letter == 'R') return station;
  if (letter == 'B') return static_cast<uint8_t>(station + 3);
  return 0;
}

// length carries the buffer's capacity in and the reply's size out. It is 0 when the buffer is
// null or too small, and then no pending text or counter value is used up.
void ProtocolDecoderLegacy::buildReply(uint8_t* buffer, int32_t* length) {
  if (length == nullptr) return;
  bool fits = buffer != nullptr && *length >= static_cast<int32_t>(kRecordSize);
  *length = 0;
  if (!fits) return;
  {
    MutexGuard guard(statusLock());
    ReplyStatus& s = status();
    uint8_t control = packet_[kPacketControl];
    BatteryBcd(s.userCodeAlive, s.batteryVoltage, reply_ + kReplyBattery);
    // Only the two mode bits come from the packet; the others come from the status. Program
    // started, not e-stopped, watchdog active and a test packet give 0x80 + 0x40 + 0x20 + 0x02 =
    // 0xE2.
    reply_[kReplyStatus] = static_cast<uint8_t>(
        (s.userProgramStarted ? 0x80 : 0) | (s.eStopped ? 0 : 0x40) |
        (s.watchdogActive ? 0x20 : 0) | (control & kControlAutonomous) | (control & kControlTest));
    std::memcpy(reply_ + kReplyEcho, packet_ + kPacketEcho, 2);
    reply_[kReplyTrace] = s.takeObserved(0x01, 0x02, 0x04, 0x08);
    // Copied as raw bytes, so the sequence number keeps the packet's byte order and tells which
    // packet this reply answers.
    std::memcpy(reply_ + kReplySequence, packet_, 2);
    // The CRC is defined with its own field as zero, so the field must be cleared before the
    // checksum at the end is taken.
    std::memset(reply_ + kCrcOffset, 0, 4);
    std::memcpy(buffer, reply_, kRecordSize);

    // What the next reply carries: counter, error data and status figures go out one reply late.
    reply_[kReplyCounter] = replyCounter_++;
    // A text stored before reply N is moved into the image here and leaves with reply N + 1. n
    // must stay within the 899 bytes of the text area, or the size given to memset below would
    // wrap around.
    uint32_t n = static_cast<uint32_t>(errorLength_);
    nByteOrder::StoreBE32(reply_ + kReplyErrorLength, n);
    std::memcpy(reply_ + kReplyErrorData, errorData_, n);
    // Clears what a longer earlier text left behind: with n = 100, the text fills bytes 41 to 140
    // and zeros fill 141 to 939.
    std::memset(reply_ + kReplyErrorData + n, 0, kReplyStatusFigures - (kReplyErrorData + n));
    // The text now lives in the image, so the collecting buffer starts empty and the same text is
    // not sent again.
    errorLength_ = 0;
    errorData_[0] = '\0';
    uint8_t* figures = reply_ + kReplyStatusFigures;
    // The figures are written for each reply without looking at the pending marks; the seventh CPU
    // mean ends at byte 983.
    nByteOrder::StoreBE64(figures + kFigureDisk, s.diskBytes);
    nByteOrder::StoreBE32(figures + kFigureMemorySecond, s.memorySecond);
    nByteOrder::StoreBE32(figures + kFigureMemoryFirst, s.memoryFirst);
    for (size_t k = 0; k < 7; ++k)
      nByteOrder::StoreBEFloat(figures + kFigureCPU + 4 * k, cpuMeans_[k]);
  }
  // Computed over the caller's copy, so the lock is not needed and the image keeps its zeroed
  // field.
  nByteOrder::StoreBE32(buffer + kCrcOffset, Crc32(0, buffer, kRecordSize));
  *length = static_cast<int32_t>(kRecordSize);
}

int32_t ProtocolDecoderLegacy::setErrorData(const char* data, int32_t length) {
  // A negative length would otherwise pass the room check and be copied as a huge size.
  if (length < 0 || (data == nullptr && length != 0)) return 1;
  bool tooMuch;
  {
    MutexGuard guard(statusLock());
    size_t held = static_cast<size_t>(errorLength_);
    // Texts are kept apart by CR LF unless the held text already ends with it; a lone newline does
    // not count. Holding "ab" and adding "cd" needs 2 + 2 + 2 = 6 bytes.
    bool separator =
        held > 0 && !(held >= 2 && errorData_[held - 2] == '\r' && errorData_[held - 1] == '\n');
    size_t needed = held + (separator ? 2 : 0) + static_cast<size_t>(length);
    tooMuch = needed > static_cast<size_t>(kMaxErrorData);
    // All or nothing: a text that does not fit is refused whole, and what was collected earlier
    // stays.
    if (!tooMuch) {
      if (separator) {
        errorData_[held++] = '\r';
        errorData_[held++] = '\n';
      }
      if (length > 0) std::memcpy(errorData_ + held, data, static_cast<size_t>(length));
      errorLength_ = static_cast<int32_t>(needed);
      // The terminator lies beyond the counted length, so errorData_ needs one byte more than
      // kMaxErrorData.
      errorData_[needed] = '\0';
    }
  }
  // Printed after the lock is released, so slow console output does not hold up replies.
  if (tooMuch) {
    std::fputs("Too much error data!\n", stdout);
    std::fflush(stdout);
    return 1;
  }
  return 0;
}

void ProtocolDecoderLegacy::setCPULoad(const double* loads, uint32_t cpuCount) {
  if (loads == nullptr || cpuCount == 0) return;
  float sums[7] = {};
  for (uint32_t cpu = 0; cpu < cpuCount; ++cpu) {
    // loads holds seven values per CPU, one CPU after another, so it must have 7 * cpuCount
    // elements. Two CPUs with 20 and 40 in the same place give a mean of 30.
    for (size_t k = 0; k < 7; ++k) sums[k] += static_cast<float>(loads[7 * size_t{cpu} + k]);
  }
  MutexGuard guard(statusLock());
  for (size_t k = 0; k < 7; ++k) cpuMeans_[k] = sums[k] / static_cast<float>(cpuCount);
}

// Formats a text and adds it to the error data for a later reply. Result 0 therefore means
// collected, not yet sent.
int32_t ProtocolDecoderLegacy::sendWarning(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n < 0) return 1;
  // vsnprintf returns the length the full text would have had, so a longer text is cut to the 255
  // characters that are in the buffer.
  if (n > static_cast<int>(sizeof text - 1)) n = static_cast<int>(sizeof text - 1);
  return setErrorData(text, n);
}

int32_t ProtocolDecoderLegacy::setDisableCount(uint16_t watchdogExpirations,
                                               uint16_t inputPowerFaults) {
  // The uint16_t arguments are promoted to int when passed through the ellipsis, which is why %d
  // fits them.
  return sendWarning(
      "Warning <Code> 44009 System Watchdog Expirations: %d, Input Power Faults: %d\n",
      watchdogExpirations, inputPowerFaults);
}

int32_t ProtocolDecoderLegacy::setUserRailFaultCount(uint16_t faults6V, uint16_t faults5V,
                                                     uint16_t faults3V3) {
  return sendWarning(
      "Warning <Code> 44009 6 V Rail Faults: %d, 5 V Rail Faults: %d, 3.3 V Rail Faults: %d\n",
      faults6V, faults5V, faults3V3);
}

int32_t ProtocolDecoderLegacy::sendUsage(uint32_t driverStationAddress, uint16_t teamNumber,
                                         const char* text, uint32_t length) {
  uint8_t letter, digit;
  {
    // Letter and digit are taken together from one packet, and the lock is released before any
    // socket work.
    MutexGuard guard(statusLock());
    letter = packet_[kPacketAllianceLetter];
    digit = packet_[kPacketStationDigit];
  }
  UsageDatagramWriter writer(teamNumber, letter, digit, text, length);
  if (writer.textLength() == 0) return 0;
  ACE_SOCK_Dgram socket;
  if (socket.open(ACE_Addr::sap_any, AF_INET) == -1) return -1;
  // Created only after a successful open; ACE's datagram socket does not close its handle when
  // destroyed.
  DatagramSocketCloser closer(socket);
  // ACE converts this address to network order itself, so driverStationAddress is expected in host
  // order.
  ACE_INET_Addr target(usagePort_, static_cast<ACE_UINT32>(driverStationAddress));
  // The writer refills this one buffer for each datagram. Send results are not looked at, so 0
  // does not mean that the texts arrived.
  uint8_t datagram[UsageDatagramWriter::kDatagramSize];
  while (writer.next(datagram)) socket.send(datagram, sizeof datagram, target);
  return 0;
}

void ProtocolDecoderLegacy::getJoystickAxes(uint8_t joystick, int16_t* axes, uint8_t maxCount) {
  if (axes == nullptr) return;
  // Set before the range check, so an unknown joystick reads as 0 here; axes needs room for one
  // element even when maxCount is 0.
  axes[0] = 0;
  if (joystick >= kJoysticks) return;
  MutexGuard guard(statusLock());
  nFixedJoystick::ReadAxes(packet_ + kPacketJoysticks + nFixedJoystick::kSize * joystick, axes,
                           maxCount);
}

uint32_t ProtocolDecoderLegacy::getJoystickButtons(uint8_t joystick, uint8_t* count) {
  if (count != nullptr) *count = 0;
  if (joystick >= kJoysticks) return 0;
  MutexGuard guard(statusLock());
  return nFixedJoystick::ReadButtons(packet_ + kPacketJoysticks + nFixedJoystick::kSize * joystick,
                                     count);
}

bool ProtocolDecoderLegacy::getJoystickDesc(uint8_t joystick, uint8_t* isXbox, uint8_t* type,
                                            char* name, uint8_t* axisCount, uint8_t* axisTypes,
                                            uint8_t* buttonCount, uint8_t* povCount) {
  if (joystick >= kJoysticks) return false;
  // The description is fixed and takes nothing from the packet, so no lock is needed. For a
  // joystick out of range the outputs stay untouched.
  nFixedJoystick::Describe(isXbox, type, name, axisCount, axisTypes, buttonCount, povCount);
  return true;
}
