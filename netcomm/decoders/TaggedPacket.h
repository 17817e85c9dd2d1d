// Reading the control packets of the two newer generations: a six-byte header and tagged records.
//
// Layout: bytes 0-1 sequence number (big-endian), 2 protocol version, 3 control byte, 4 request byte,
// 5 alliance station; from byte 6 tagged records, each a size byte counting the id byte and the data,
// the id byte, and size - 1 data bytes. The generations give the control and request bytes their own
// bits (TaggedPacketBits); everything else is read the same way.
//
// A reader is a view over bytes its owner keeps (and locks); it never reads past the length given.
#pragma once

#include <cstdint>

// Where a generation keeps each flag in the control and request bytes; 0 for a flag it lacks.
struct TaggedPacketBits {
  uint8_t test;
  uint8_t autonomous;
  uint8_t enabled;
  uint8_t fieldAttached;
  uint8_t eStop;
  uint8_t versionRequest;
  uint8_t restartCode;
  uint8_t reboot;
  uint8_t requestBit4;
};

class TaggedPacketReader {
 public:
  static constexpr int32_t kHeaderSize = 6;

  TaggedPacketReader(const uint8_t* bytes, int32_t length, const TaggedPacketBits& bits)
      : bytes_(bytes), length_(length), bits_(bits) {}

  // Header fields; 0 (false) where the packet is too short to hold them.
  uint16_t sequence() const;
  uint8_t control() const { return length_ > 3 ? bytes_[3] : 0; }
  uint8_t request() const { return length_ > 4 ? bytes_[4] : 0; }
  uint8_t station() const { return length_ > 5 ? bytes_[5] : 0; }
  bool isTest() const { return (control() & bits_.test) != 0; }
  bool isAutonomous() const { return (control() & bits_.autonomous) != 0; }
  bool isEnabled() const { return (control() & bits_.enabled) != 0; }
  bool isFieldAttached() const { return (control() & bits_.fieldAttached) != 0; }
  bool isEStopped() const { return (control() & bits_.eStop) != 0; }
  bool isAutonomousEnabled() const { return isAutonomous() && isEnabled(); }
  bool isVersionRequest() const { return (request() & bits_.versionRequest) != 0; }
  bool isRestartCodeRequest() const { return (request() & bits_.restartCode) != 0; }
  bool isRebootRequest() const { return (request() & bits_.reboot) != 0; }
  bool getRequestBit4() const { return (request() & bits_.requestBit4) != 0; }

  // The n-th record (from 0) with this id. On success *record points at its size byte and *held is
  // the number of the record's bytes (size byte included) that lie inside the packet: size + 1 for a
  // whole record, fewer for one that the packet's end cuts. The walk ends at a size byte of 0 and at
  // a cut record, so nothing past a cut record is ever found.
  bool findRecord(uint8_t id, int32_t n, const uint8_t** record, int32_t* held) const;

 private:
  const uint8_t* bytes_;
  int32_t length_;
  TaggedPacketBits bits_;
};
