/*
 * Encodes size-prefixed records for the status reply; a failed claim returns early, so the caller
 * can stop and the pending data survives for a later call.
 */
#include "netcomm/decoders/ReplyRecords.h"

#include "netcomm/decoders/ByteOrder.h"

namespace ReplyRecords {

uint8_t* Take(nByteOrder::ByteWriter& out, uint8_t size, uint8_t tag) {
  // The size byte does not count itself, so size 9 claims 10 bytes: size, tag and eight data
  // bytes.
  uint8_t* p = out.Take(static_cast<size_t>(size) + 1);
  if (p != nullptr) {
    p[0] = size;
    p[1] = tag;
  }
  return p;
}

bool WriteDiskAndMemory(nByteOrder::ByteWriter& out, ReplyStatus& pending, uint8_t diskTag,
                        uint8_t memoryTag) {
  if (pending.diskPending) {
    uint8_t* p = Take(out, 9, diskTag);
    if (p == nullptr) return false;
    nByteOrder::StoreBE64(p + 2, pending.diskBytes);
    pending.diskPending = false;
  }
  if (pending.memoryPending) {
    uint8_t* p = Take(out, 9, memoryTag);
    if (p == nullptr) return false;
    nByteOrder::StoreBE32(p + 2, pending.memorySecond);
    nByteOrder::StoreBE32(p + 6, pending.memoryFirst);
    pending.memoryPending = false;
  }
  return true;
}

}  // namespace ReplyRecords
