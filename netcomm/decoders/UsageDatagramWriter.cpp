/*
 * Cuts one text into numbered pieces, one per call of next. Each call continues from sent_ and
 * index_, so pieces come out in order until it returns false.
 */
#include "netcomm/decoders/UsageDatagramWriter.h"

#include <cstring>

#include "netcomm/decoders/ByteOrder.h"

static_assert(UsageDatagramWriter::kMaxTextLength ==
                  UsageDatagramWriter::kMaxDatagrams * (UsageDatagramWriter::kTextAreaSize + 1) / 2,
              "the dash prefixes leave room for exactly this much text");

UsageDatagramWriter::UsageDatagramWriter(uint16_t teamNumber, uint8_t allianceLetter,
                                         uint8_t stationDigit, const char* text, uint32_t length)
    : teamNumber_(teamNumber),
      allianceLetter_(allianceLetter),
      stationDigit_(stationDigit),
      text_(text),
      length_(text == nullptr ? 0 : (length < kMaxTextLength ? length : kMaxTextLength)) {}

bool UsageDatagramWriter::next(uint8_t* datagram) {
  if (datagram == nullptr || sent_ >= length_ || index_ >= kMaxDatagrams) return false;
  nByteOrder::StoreLE16(datagram, teamNumber_);
  datagram[2] = allianceLetter_;
  datagram[3] = stationDigit_;
  uint8_t* area = datagram + kHeaderSize;
  // Clearing the whole area first leaves zeros behind a short last piece.
  std::memset(area, 0, kTextAreaSize);
  std::memset(area, '-', index_);
  // Datagram 3 has room for 253 text bytes. The index check above keeps index_ at 255 or less, so
  // room is at least 1 and the subtraction cannot wrap.
  uint32_t room = static_cast<uint32_t>(kTextAreaSize) - index_;
  uint32_t n = length_ - sent_ < room ? length_ - sent_ : room;
  std::memcpy(area + index_, text_ + sent_, n);
  sent_ += n;
  ++index_;
  return true;
}
