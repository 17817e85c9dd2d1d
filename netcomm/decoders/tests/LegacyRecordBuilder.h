// Builds legacy-generation control records for the tests: 1024 bytes, big-endian fields, and a CRC
// computed with zlib's crc32, independently of the decoder's own CRC code.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <vector>

class LegacyRecordBuilder {
 public:
  static constexpr size_t kSize = 1024;

  explicit LegacyRecordBuilder(uint16_t sequence, uint8_t control = 0x40, char letter = 'R',
                               char digit = '1')
      : bytes_(kSize, 0) {
    bytes_[0] = static_cast<uint8_t>(sequence >> 8);
    bytes_[1] = static_cast<uint8_t>(sequence);
    bytes_[2] = control;
    bytes_[6] = static_cast<uint8_t>(letter);
    bytes_[7] = static_cast<uint8_t>(digit);
  }

  LegacyRecordBuilder& Echo(uint16_t value) {
    bytes_[4] = static_cast<uint8_t>(value >> 8);
    bytes_[5] = static_cast<uint8_t>(value);
    return *this;
  }

  // Joystick j (0 to 3): six axes and the button word.
  LegacyRecordBuilder& Joystick(int j, const std::vector<int8_t>& axes, uint16_t buttons) {
    size_t at = 8 + 8 * static_cast<size_t>(j);
    for (size_t i = 0; i < 6 && i < axes.size(); ++i)
      bytes_[at + i] = static_cast<uint8_t>(axes[i]);
    bytes_[at + 6] = static_cast<uint8_t>(buttons >> 8);
    bytes_[at + 7] = static_cast<uint8_t>(buttons);
    return *this;
  }

  LegacyRecordBuilder& Byte(size_t offset, uint8_t value) {
    bytes_[offset] = value;
    return *this;
  }

  // The record with its CRC field filled in.
  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> r = bytes_;
    SealCrc(r);
    return r;
  }

  // zlib's CRC-32 of a record with its CRC field zeroed.
  static uint32_t Crc(std::vector<uint8_t> record) {
    for (size_t i = 1020; i < 1024; ++i) record[i] = 0;
    return static_cast<uint32_t>(crc32(0L, record.data(), static_cast<uInt>(record.size())));
  }

  static void SealCrc(std::vector<uint8_t>& record) {
    uint32_t crc = Crc(record);
    record[1020] = static_cast<uint8_t>(crc >> 24);
    record[1021] = static_cast<uint8_t>(crc >> 16);
    record[1022] = static_cast<uint8_t>(crc >> 8);
    record[1023] = static_cast<uint8_t>(crc);
  }

 private:
  std::vector<uint8_t> bytes_;
};
