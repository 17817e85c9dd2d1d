// Whether this process runs on a real-time kernel.
//
// Several parts of the layer change behaviour on one: mutexes use priority inheritance, threads that
// ask for the default stack get 256 KiB, and descriptors open for writing are synced before close.
// The kernel says so in "/sys/kernel/realtime"; the file is read once per process.
#pragma once

namespace vq {
namespace zel {
namespace osdep {

// True when "/sys/kernel/realtime" begins with '1'. The first call reads the file (under a spin
// lock, so concurrent first calls read it once); later calls cost one byte load. A missing or
// unreadable file means a kernel that is not real-time; nothing is reported.
bool IsRealTimeKernel() noexcept;

// The test behind IsRealTimeKernel, on any file: true only when exactly one byte could be read from
// the start of the file and it is '1'.
bool ReadRealTimeKernelFlag(const char* path = "/sys/kernel/realtime") noexcept;

// For tests: makes IsRealTimeKernel report the given value from now on, as if the kernel had said
// so, so that the real-time branches can run on any machine. Not for product code.
void ForceRealTimeKernelForTesting(bool realTime) noexcept;
// For tests: forgets a forced value; the next IsRealTimeKernel reads the file again.
void ResetRealTimeKernelForTesting() noexcept;

}  // namespace osdep
}  // namespace zel
}  // namespace vq
