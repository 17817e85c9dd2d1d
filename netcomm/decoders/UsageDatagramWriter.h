// Splits a usage-report text into the legacy generation's 260-byte UDP datagrams.
//
// Datagram layout: team number (uint16, low byte first, unlike every other field of the protocol),
// alliance letter, station digit, then a 256-byte text area. Datagram k (from 0) begins its area with
// k '-' characters, which tell the driver station the piece's place, then carries up to 256 - k text
// bytes; the rest of the area is zero. A report therefore holds at most 256 + 255 + ... + 1 = 32896
// text bytes in at most 256 datagrams. Longer texts are cut there: past that point the dashes would
// fill the whole area, so a split that went on would never finish and would write dashes beyond it.
#pragma once

#include <cstddef>
#include <cstdint>

class UsageDatagramWriter {
 public:
  static constexpr size_t kDatagramSize = 260;
  static constexpr size_t kHeaderSize = 4;
  static constexpr size_t kTextAreaSize = 256;
  static constexpr uint32_t kMaxDatagrams = 256;
  static constexpr uint32_t kMaxTextLength = 32896;

  // text must stay valid while the writer is used; null text counts as empty.
  UsageDatagramWriter(uint16_t teamNumber, uint8_t allianceLetter, uint8_t stationDigit,
                      const char* text, uint32_t length);

  // Writes the next datagram (kDatagramSize bytes) into datagram; false, with nothing written, once
  // the text has gone out. An empty text gives no datagram.
  bool next(uint8_t* datagram);

  // The text bytes that go out: the length cut to kMaxTextLength.
  uint32_t textLength() const { return length_; }

 private:
  uint16_t teamNumber_;
  uint8_t allianceLetter_;
  uint8_t stationDigit_;
  const char* text_;
  uint32_t length_;
  uint32_t sent_ = 0;
  uint32_t index_ = 0;
};
