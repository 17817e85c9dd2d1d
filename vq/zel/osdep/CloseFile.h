// Closing descriptors and streams so that data written on a real-time controller reaches the disk.
//
// On a real-time kernel (IsRealTimeKernel) a descriptor or stream open for writing is synced before
// it is closed; elsewhere it is just closed. close and fclose run once: after an interrupted close
// the descriptor is gone on Linux, and closing it again could close someone else's.
#pragma once

#include <cstdint>
#include <cstdio>

namespace vq {
namespace zel {
namespace osdep {

// Whether the descriptor's access mode is write-only or read-write. A descriptor whose mode cannot
// be read also counts as open for writing, so that it is synced rather than skipped.
bool IsOpenForWriting(int descriptor) noexcept;

// Syncs the descriptor first when it is open for writing on a real-time kernel, then closes it. 0 on
// success; -1 for the first failure (sync or close; errno as that call set it). A close interrupted
// by a signal counts as closed. The descriptor is released in every case.
int32_t CloseDescriptor(int descriptor) noexcept;

// fclose, preceded on a real-time kernel by fflush and fsync when the stream is open for writing.
// 0 on success; -1 (EOF) for the first failure. The stream is released in every case.
int32_t CloseStream(FILE* stream) noexcept;

}  // namespace osdep
}  // namespace zel
}  // namespace vq
