#include "netcomm/decoders/ControlPacketStore.h"

#include <ctime>
#include <cstring>

#include "netcomm/decoders/ByteOrder.h"

using vq::zel::osdep::MutexGuard;

namespace {

constexpr int32_t kHeaderSize = 6;
constexpr uint8_t kControlTest = 0x01;
constexpr uint8_t kControlAutonomous = 0x02;
constexpr uint8_t kControlEnabled = 0x04;
constexpr uint8_t kControlFieldAttached = 0x08;
constexpr uint8_t kControlEStop = 0x80;
constexpr uint8_t kRequestVersion = 0x01;
constexpr uint8_t kRequestRestartCode = 0x04;
constexpr uint8_t kRequestReboot = 0x08;
constexpr uint8_t kRequestBit4 = 0x10;

bool IsAutonomousEnabled(uint8_t control) {
  return (control & (kControlAutonomous | kControlEnabled)) == (kControlAutonomous | kControlEnabled);
}

// Field offsets of a joystick record, counted from its size byte: id at 1, axis count A at 2, the
// axes, button count B at 3 + A, ceil(B / 8) button bytes, POV count P, 2P bytes of POVs.
struct JoystickLayout {
  uint32_t size, axes, buttons, buttonBytes;
  explicit JoystickLayout(const uint8_t* r)
      : size(r[0]), axes(r[0] >= 2 ? r[2] : 0), buttons(0), buttonBytes(0) {
    if (size >= axes + 3) {
      buttons = r[3 + axes];
      buttonBytes = (buttons + 7) / 8;
    }
  }
  bool HasAxes() const { return size >= 2 && size >= axes + 2; }
  bool HasButtons() const { return size >= axes + 3 + buttonBytes; }
  bool HasPovCount() const { return size >= axes + 4 + buttonBytes; }
  uint32_t PovCountOffset() const { return 4 + axes + buttonBytes; }
};

}  // namespace

void ControlPacketStore::store(const uint8_t* data, int32_t length) {
  if (data == nullptr || length < 0 || length > kMaxPacketSize) return;
  MutexGuard guard(lock_);
  uint8_t newControl = length > 3 ? data[3] : 0;
  if (!IsAutonomousEnabled(controlByte()) && IsAutonomousEnabled(newControl)) {
    std::memcpy(saved_, current_, static_cast<size_t>(currentLength_));
    savedLength_ = currentLength_;
  }
  std::memcpy(current_, data, static_cast<size_t>(length));
  currentLength_ = length;
}

// Header bytes of the current packet; 0 while the store holds no packet that long.
uint8_t ControlPacketStore::controlByte() { return currentLength_ > 3 ? current_[3] : 0; }
uint8_t ControlPacketStore::requestByte() { return currentLength_ > 4 ? current_[4] : 0; }

bool ControlPacketStore::controlBit(uint8_t mask) {
  MutexGuard guard(lock_);
  return (controlByte() & mask) != 0;
}

bool ControlPacketStore::requestBit(uint8_t mask) {
  MutexGuard guard(lock_);
  return (requestByte() & mask) != 0;
}

uint16_t ControlPacketStore::getSequenceNumber() {
  MutexGuard guard(lock_);
  return currentLength_ >= 2 ? nByteOrder::LoadBE16(current_) : 0;
}

bool ControlPacketStore::isTest() { return controlBit(kControlTest); }

bool ControlPacketStore::isAutonomous() { return controlBit(kControlAutonomous); }

bool ControlPacketStore::isEnabled() { return controlBit(kControlEnabled); }

bool ControlPacketStore::isFieldAttached() { return controlBit(kControlFieldAttached); }

bool ControlPacketStore::isEStopped() { return controlBit(kControlEStop); }

bool ControlPacketStore::isVersionRequest() { return requestBit(kRequestVersion); }

bool ControlPacketStore::isRestartCodeRequest() { return requestBit(kRequestRestartCode); }

bool ControlPacketStore::isRebootRequest() { return requestBit(kRequestReboot); }

bool ControlPacketStore::getRequestBit4() { return requestBit(kRequestBit4); }

uint8_t ControlPacketStore::getAllianceStation() {
  MutexGuard guard(lock_);
  return currentLength_ > 5 ? current_[5] : 0;
}

uint32_t ControlPacketStore::getControlWord() {
  MutexGuard guard(lock_);
  uint8_t c = controlByte();
  uint32_t word = 0x20;
  if (c & kControlEnabled) word |= 0x01;
  if (c & kControlAutonomous) word |= 0x02;
  if (c & kControlTest) word |= 0x04;
  if (c & kControlEStop) word |= 0x08;
  if (c & kControlFieldAttached) word |= 0x10;
  return word;
}

bool ControlPacketStore::findTag(uint8_t id, const uint8_t** record, int32_t n, bool fromSaved) {
  const uint8_t* packet = fromSaved ? saved_ : current_;
  int32_t length = fromSaved ? savedLength_ : currentLength_;
  int32_t offset = kHeaderSize;
  int32_t match = -1;
  while (offset + 2 <= length) {
    int32_t size = packet[offset];
    // A size of 0 ends the walk, and so does a record whose data would run past the received bytes:
    // its bytes there are left over from an earlier, longer packet (or lie beyond the buffer).
    if (size == 0 || offset + 1 + size > length) return false;
    if (packet[offset + 1] == id && ++match == n) {
      if (record != nullptr) *record = packet + offset;
      return true;
    }
    offset += size + 1;
  }
  return false;
}

bool ControlPacketStore::findJoystick(uint8_t joystick, const uint8_t** record) {
  return findTag(kTagJoystick, record, joystick, IsAutonomousEnabled(controlByte()));
}

float ControlPacketStore::getMatchTime() {
  MutexGuard guard(lock_);
  const uint8_t* r = nullptr;
  if (!findTag(kTagMatchTime, &r, 0, false) || r[0] < 5) return -1.0f;
  return nByteOrder::LoadBEFloat(r + 2);
}

bool ControlPacketStore::getTimeZone(std::string& name) {
  MutexGuard guard(lock_);
  const uint8_t* r = nullptr;
  if (!findTag(kTagTimeZone, &r, 0, false)) return false;
  const char* text = reinterpret_cast<const char*>(r + 2);
  size_t max = static_cast<size_t>(r[0] - 1);
  name.assign(text, strnlen(text, max));
  return true;
}

bool ControlPacketStore::getDateTime(uint32_t* seconds, uint32_t* microseconds) {
  MutexGuard guard(lock_);
  const uint8_t* r = nullptr;
  if (!findTag(kTagDateTime, &r, 0, false) || r[0] < 11) return false;
  const uint8_t* d = r + 2;
  std::tm tm{};
  tm.tm_sec = d[4];
  tm.tm_min = d[5];
  tm.tm_hour = d[6];
  tm.tm_mday = d[7];
  tm.tm_mon = d[8];
  tm.tm_year = d[9];
  tm.tm_isdst = 0;
  // The driver station sends UTC. timegm gives what mktime gives in the daemon, which runs with TZ
  // set to UTC, without depending on the process's time zone.
  time_t t = timegm(&tm);
  if (t < 0 || static_cast<uint64_t>(t) > 0xFFFFFFFFu) return false;
  if (seconds != nullptr) *seconds = static_cast<uint32_t>(t);
  if (microseconds != nullptr) *microseconds = nByteOrder::LoadBE32(d);
  return true;
}

void ControlPacketStore::getLatestControlPacket(void* buffer, int32_t* length) {
  if (buffer == nullptr || length == nullptr) return;
  MutexGuard guard(lock_);
  *length = currentLength_;
  std::memcpy(buffer, current_, static_cast<size_t>(currentLength_));
}

void ControlPacketStore::getJoystickAxes(uint8_t joystick, int16_t* axes, uint8_t maxCount) {
  if (axes == nullptr) return;
  axes[0] = 0;
  MutexGuard guard(lock_);
  const uint8_t* r = nullptr;
  if (!findJoystick(joystick, &r)) return;
  JoystickLayout j(r);
  if (!j.HasAxes()) return;
  uint32_t count = j.axes < maxCount ? j.axes : maxCount;
  axes[0] = static_cast<int16_t>(count);
  for (uint32_t i = 0; i < count; ++i) axes[1 + i] = static_cast<int8_t>(r[3 + i]);
}

uint32_t ControlPacketStore::getJoystickButtons(uint8_t joystick, uint8_t* count) {
  if (count != nullptr) *count = 0;
  MutexGuard guard(lock_);
  const uint8_t* r = nullptr;
  if (!findJoystick(joystick, &r)) return 0;
  JoystickLayout j(r);
  if (!j.HasAxes() || !j.HasButtons()) return 0;
  if (count != nullptr) *count = static_cast<uint8_t>(j.buttons);
  // The button bytes form one big-endian number; with more than four, the last four remain.
  uint32_t bits = 0;
  const uint8_t* b = r + 4 + j.axes;
  for (uint32_t i = 0; i < j.buttonBytes; ++i) bits = (bits << 8) | b[i];
  return bits;
}

void ControlPacketStore::getJoystickPOVs(uint8_t joystick, int16_t* povs, uint8_t maxCount) {
  if (povs == nullptr) return;
  povs[0] = 0;
  MutexGuard guard(lock_);
  const uint8_t* r = nullptr;
  if (!findJoystick(joystick, &r)) return;
  JoystickLayout j(r);
  if (!j.HasAxes() || !j.HasButtons() || !j.HasPovCount()) return;
  uint32_t at = j.PovCountOffset();
  uint32_t pov = r[at];
  if (j.size < j.axes + 4 + j.buttonBytes + 2 * pov) return;
  uint32_t count = pov < maxCount ? pov : maxCount;
  povs[0] = static_cast<int16_t>(count);
  for (uint32_t i = 0; i < count; ++i) {
    povs[1 + i] = static_cast<int16_t>(nByteOrder::LoadBE16(r + at + 1 + 2 * i));
  }
}
