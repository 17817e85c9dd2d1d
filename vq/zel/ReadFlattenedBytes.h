// ReadFlattenedBytes: copies a fixed number of raw bytes out of a flattened form (Flattening.h),
// such as the 16 bytes of an IPv6 address.
#pragma once

#include <cstdint>
#include <cstring>

#include "vq/zel/Flattening.h"

namespace vq {
namespace zel {

// Copies n bytes from cursor to destination and advances the cursor. Fewer than n bytes left
// throws DeserializationError (no location) with nothing copied and the cursor unchanged.
inline void ReadFlattenedBytes(uint32_t n, void* destination, const uint8_t*& cursor,
                               const uint8_t* bufferEnd) {
  flattening::RequireBytes(cursor, bufferEnd, n);
  if (n != 0) std::memcpy(destination, cursor, n);
  cursor += n;
}

}  // namespace zel
}  // namespace vq
