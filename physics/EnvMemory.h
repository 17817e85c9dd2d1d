// The environment run-time's memory functions that the physics library uses: DSNewHClr and
// DSSetHSzClr, reached through the run-time glue. A handle points to a master pointer, which points
// to the block; a resize may move the block, so the master pointer is read again after each.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fbode {

using EnvHandle = uint8_t**;

inline uint8_t* BlockOf(EnvHandle h) { return *h; }

// A new zero-filled handle of bytes, or null.
EnvHandle NewHandleClear(size_t bytes);
// Resizes h, zero-filling new bytes; 0 on success.
int32_t ResizeHandleClear(EnvHandle h, size_t bytes);

}  // namespace fbode
