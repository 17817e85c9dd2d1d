/*
 * Keeps the newest control packet as raw bytes and decodes fields from it only when asked. A
 * second copy holds the packet that was current just before autonomous was enabled, and joystick
 * reads use that copy while autonomous stays enabled. The public methods take lock_ and then call
 * current, findTag and findJoystick, which take no lock themselves. Record pointers from those
 * helpers lead into the shared buffers, so they are used only while the lock is held.
 */
#include "netcomm/decoders/ControlPacketStore.h"

#include <ctime>
#include <cstring>

#include "netcomm/decoders/ByteOrder.h"
#include "netcomm/decoders/TaggedPacket.h"

using vq::zel::osdep::MutexGuard;

namespace {

// The current generation's header bits.
constexpr TaggedPacketBits kBits = {/*test=*/0x01,           /*autonomous=*/0x02,
                                    /*enabled=*/0x04,
                                    /*fieldAttached=*/0x08,  /*eStop=*/0x80,
                                    /*versionRequest=*/0x01, /*restartCode=*/0x04,
                                    /*reboot=*/0x08,         /*requestBit4=*/0x10};

// Field offsets of a joystick record, counted from its size byte: id at 1, axis count A at 2, the
// axes, button count B at 3 + A, ceil(B / 8) button bytes, POV count P, 2P bytes of POVs.
struct JoystickLayout {
  uint32_t size, axes, buttons, buttonBytes;
  // Example: 6 axes, 10 buttons and 1 POV put B at offset 9, two button bytes at 10 and 11, P at
  // 12 and the POV at 13 and 14, so the size byte is 14.
  explicit JoystickLayout(const uint8_t* r)
      : size(r[0]), axes(r[0] >= 2 ? r[2] : 0), buttons(0), buttonBytes(0) {
    // The button count is read only if it lies inside the record. Otherwise buttons stays 0 and
    // HasButtons fails on the same bound.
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

// A null, negative or oversized packet is ignored whole and the previous one stays current. Length
// 0 is accepted and leaves an empty packet.
void ControlPacketStore::store(const uint8_t* data, int32_t length) {
  if (data == nullptr || length < 0 || length > kMaxPacketSize) return;
  MutexGuard guard(lock_);
  // This has to run before current_ is overwritten. It fires only on the change into
  // autonomous-enabled, so later autonomous packets leave the saved copy alone.
  if (!current().isAutonomousEnabled() &&
      TaggedPacketReader(data, length, kBits).isAutonomousEnabled()) {
    std::memcpy(saved_, current_, static_cast<size_t>(currentLength_));
    savedLength_ = currentLength_;
  }
  std::memcpy(current_, data, static_cast<size_t>(length));
  currentLength_ = length;
}

TaggedPacketReader ControlPacketStore::current() const {
  return TaggedPacketReader(current_, currentLength_, kBits);
}

// Reads one field under the lock. Two calls in a row may therefore see different packets;
// getControlWord takes its flags from a single one.
template <class T>
T ControlPacketStore::readCurrent(T (TaggedPacketReader::*field)() const) {
  MutexGuard guard(lock_);
  return (current().*field)();
}

uint16_t ControlPacketStore::getSequenceNumber() {
  return readCurrent(&TaggedPacketReader::sequence);
}

bool ControlPacketStore::isTest() { return readCurrent(&TaggedPacketReader::isTest); }

bool ControlPacketStore::isAutonomous() { return readCurrent(&TaggedPacketReader::isAutonomous); }

bool ControlPacketStore::isEnabled() { return readCurrent(&TaggedPacketReader::isEnabled); }

bool ControlPacketStore::isFieldAttached() {
  return readCurrent(&TaggedPacketReader::isFieldAttached);
}

bool ControlPacketStore::isEStopped() { return readCurrent(&TaggedPacketReader::isEStopped); }

bool ControlPacketStore::isVersionRequest() {
  return readCurrent(&TaggedPacketReader::isVersionRequest);
}

bool ControlPacketStore::isRestartCodeRequest() {
  return readCurrent(&TaggedPacketReader::isRestartCodeRequest);
}

bool ControlPacketStore::isRebootRequest() {
  return readCurrent(&TaggedPacketReader::isRebootRequest);
}

bool ControlPacketStore::getRequestBit4() {
  return readCurrent(&TaggedPacketReader::getRequestBit4);
}

uint8_t ControlPacketStore::getAllianceStation() {
  return readCurrent(&TaggedPacketReader::station);
}

uint32_t ControlPacketStore::getControlWord() {
  MutexGuard guard(lock_);
  const TaggedPacketReader p = current();
  // Bit 0x20 is set whatever the packet says. The other bits are renumbered from the header:
  // enabled is 0x04 there and 0x01 here, so enabled, autonomous and field attached together give
  // 0x33.
  uint32_t word = 0x20;
  if (p.isEnabled()) word |= 0x01;
  if (p.isAutonomous()) word |= 0x02;
  if (p.isTest()) word |= 0x04;
  if (p.isEStopped()) word |= 0x08;
  if (p.isFieldAttached()) word |= 0x10;
  return word;
}

// n picks among several records with the same id; 0 is used for tags read singly. *record is set
// only on success and points at the record's size byte, with the id at 1 and the data from 2.
bool ControlPacketStore::findTag(uint8_t id, const uint8_t** record, int32_t n, bool fromSaved) {
  const TaggedPacketReader packet =
      fromSaved ? TaggedPacketReader(saved_, savedLength_, kBits) : current();
  const uint8_t* r = nullptr;
  int32_t held = 0;
  // A record cut by the end of the received bytes counts as absent: its bytes past there are left
  // over from an earlier, longer packet (or lie beyond the buffer).
  if (!packet.findRecord(id, n, &r, &held) || held != r[0] + 1) return false;
  if (record != nullptr) *record = r;
  return true;
}

// The joystick number selects a record by its position among the joystick records, not by a number
// stored in it.
bool ControlPacketStore::findJoystick(uint8_t joystick, const uint8_t** record) {
  return findTag(kTagJoystick, record, joystick, current().isAutonomousEnabled());
}

float ControlPacketStore::getMatchTime() {
  MutexGuard guard(lock_);
  const uint8_t* r = nullptr;
  // The size byte counts the id and the four bytes of the float, hence 5. A missing or short
  // record gives -1.
  if (!findTag(kTagMatchTime, &r, 0, false) || r[0] < 5) return -1.0f;
  return nByteOrder::LoadBEFloat(r + 2);
}

bool ControlPacketStore::getTimeZone(std::string& name) {
  MutexGuard guard(lock_);
  const uint8_t* r = nullptr;
  if (!findTag(kTagTimeZone, &r, 0, false)) return false;
  const char* text = reinterpret_cast<const char*>(r + 2);
  // The size byte includes the id, so size 4 leaves at most 3 characters. The text may end at a
  // NUL or simply at the end of the record.
  size_t max = static_cast<size_t>(r[0] - 1);
  name.assign(text, strnlen(text, max));
  return true;
}

bool ControlPacketStore::getDateTime(uint32_t* seconds, uint32_t* microseconds) {
  MutexGuard guard(lock_);
  const uint8_t* r = nullptr;
  // Eleven is the id, four bytes of microseconds and six single-byte date fields.
  if (!findTag(kTagDateTime, &r, 0, false) || r[0] < 11) return false;
  const uint8_t* d = r + 2;
  std::tm tm{};
  tm.tm_sec = d[4];
  tm.tm_min = d[5];
  tm.tm_hour = d[6];
  // The bytes go in unchanged, so they follow the conventions of std::tm: month 0 is January and
  // year 123 is 2023.
  tm.tm_mday = d[7];
  tm.tm_mon = d[8];
  tm.tm_year = d[9];
  tm.tm_isdst = 0;
  // The driver station sends UTC. timegm gives what mktime gives in the daemon, which runs with TZ
  // set to UTC, without depending on the process's time zone.
  time_t t = timegm(&tm);
  // Times before 1970 or beyond 32 bits of seconds are refused, and both outputs are then left
  // untouched.
  if (t < 0 || static_cast<uint64_t>(t) > 0xFFFFFFFFu) return false;
  if (seconds != nullptr) *seconds = static_cast<uint32_t>(t);
  if (microseconds != nullptr) *microseconds = nByteOrder::LoadBE32(d);
  return true;
}

// *length is only an output, not a capacity: the buffer needs room for kMaxPacketSize bytes.
void ControlPacketStore::getLatestControlPacket(void* buffer, int32_t* length) {
  if (buffer == nullptr || length == nullptr) return;
  MutexGuard guard(lock_);
  *length = currentLength_;
  std::memcpy(buffer, current_, static_cast<size_t>(currentLength_));
}

// axes[0] receives the count and the values follow, so the array needs maxCount + 1 elements. The
// count is zeroed first so that every early return reports no axes.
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
  // Each axis is one signed byte, widened with its sign: 0x80 becomes -128.
  for (uint32_t i = 0; i < count; ++i) axes[1 + i] = static_cast<int8_t>(r[3 + i]);
}

uint32_t ControlPacketStore::getJoystickButtons(uint8_t joystick, uint8_t* count) {
  if (count != nullptr) *count = 0;
  MutexGuard guard(lock_);
  const uint8_t* r = nullptr;
  if (!findJoystick(joystick, &r)) return 0;
  JoystickLayout j(r);
  if (!j.HasAxes() || !j.HasButtons()) return 0;
  // The count is not limited to the 32 bits returned: 40 buttons report 40, but the first of their
  // five bytes is shifted out.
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
  // All the POVs the record declares must fit in it, even when maxCount asks for fewer; otherwise
  // none are returned.
  if (j.size < j.axes + 4 + j.buttonBytes + 2 * pov) return;
  uint32_t count = pov < maxCount ? pov : maxCount;
  povs[0] = static_cast<int16_t>(count);
  for (uint32_t i = 0; i < count; ++i) {
    // The conversion to signed turns 0xFFFF into -1.
    povs[1 + i] = static_cast<int16_t>(nByteOrder::LoadBE16(r + at + 1 + 2 * i));
  }
}
