/*
 * Decodes in place: the sequence number comes from the first two bytes, and every record lookup
 * walks again from the end of the header, so no position is kept between calls.
 */
#include "netcomm/decoders/TaggedPacket.h"

#include "netcomm/decoders/ByteOrder.h"

uint16_t TaggedPacketReader::sequence() const {
  return length_ >= 2 ? nByteOrder::LoadBE16(bytes_) : 0;
}

bool TaggedPacketReader::findRecord(uint8_t id, int32_t n, const uint8_t** record,
                                    int32_t* held) const {
  int32_t match = -1;
  // Each step needs the size and id bytes inside the packet.
  for (int32_t offset = kHeaderSize; offset + 2 <= length_;) {
    const int32_t size = bytes_[offset];
    if (size == 0) return false;
    const int32_t left = length_ - offset;
    // With a size byte of 5 and 4 bytes left, inside is 4 rather than 6.
    const int32_t inside = size + 1 < left ? size + 1 : left;
    if (bytes_[offset + 1] == id && ++match == n) {
      if (record != nullptr) *record = bytes_ + offset;
      if (held != nullptr) *held = inside;
      return true;
    }
    if (inside < size + 1) return false;
    offset += size + 1;
  }
  return false;
}
