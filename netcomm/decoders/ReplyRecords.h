// Tagged records of the status reply that both tagged-reply decoder generations share.
//
// A record is [size][tag][data], where size counts the tag and the data. Records go out in a fixed
// order; the first that does not fit ends the reply, and the blocks not written stay pending for the
// next one. The disk and memory records have the same layout in both generations (only their tags
// differ), so their writer lives here.
#pragma once

#include <cstdint>

#include "netcomm/decoders/ByteWriter.h"
#include "netcomm/decoders/ReplyStatus.h"

namespace ReplyRecords {

// Claims a record of `size` bytes after the size byte and fills in its size and tag; the data starts
// at offset 2. Null (and nothing written) when the record does not fit.
uint8_t* Take(nByteOrder::ByteWriter& out, uint8_t size, uint8_t tag);

// Writes the pending disk record (uint64) and then the pending memory record (second value, then
// first), clearing each pending flag as its record is written. False when one did not fit: it and
// every later record stay pending.
bool WriteDiskAndMemory(nByteOrder::ByteWriter& out, ReplyStatus& pending, uint8_t diskTag,
                        uint8_t memoryTag);

}  // namespace ReplyRecords
