/*
 * Answers whether the kernel is real-time from a process-wide cached flag, filled on first use by
 * reading one byte of a file. Readers take a lock-free path once the flag is published; the first
 * read and both test hooks serialize on the same spin lock. Forcing stores a value as if it had
 * been read, and resetting only withdraws the publication.
 */
#include "vq/zel/osdep/RealTimeKernel.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "vq/zel/osdep/RetryOnInterrupt.h"
#include "vq/zel/osdep/SpinLock.h"

namespace vq {
namespace zel {
namespace osdep {

namespace {

// The once-record. done is published with release after result is written, so a reader that sees
// done also sees result.
struct RealTimeOnce {
  SpinLock lock;
  std::atomic<bool> done{false};
  std::atomic<bool> result{false};
};

RealTimeOnce g_realTime;

}  // namespace

bool ReadRealTimeKernelFlag(const char* path) noexcept {
  const int fd = RetryOnInterrupt([&] { return open(path, O_RDONLY | O_CLOEXEC); });
  if (fd < 0) return false;
  char byte = 0;
  const ssize_t n = RetryOnInterrupt([&] { return read(fd, &byte, 1); });
  // Not wrapped in RetryOnInterrupt: on Linux the descriptor is released even when close reports
  // EINTR, and a repeat could close a number another thread has just been given.
  close(fd);
  return n == 1 && byte == '1';
}

bool IsRealTimeKernel() noexcept {
  if (g_realTime.done.load(std::memory_order_acquire)) {
    return g_realTime.result.load(std::memory_order_relaxed);
  }
  SpinLockGuard guard(g_realTime.lock);
  // Checked again under the lock, because another thread may have filled the record while this one
  // waited.
  if (!g_realTime.done.load(std::memory_order_relaxed)) {
    g_realTime.result.store(ReadRealTimeKernelFlag(), std::memory_order_relaxed);
    g_realTime.done.store(true, std::memory_order_release);
  }
  return g_realTime.result.load(std::memory_order_relaxed);
}

void ForceRealTimeKernelForTesting(bool realTime) noexcept {
  SpinLockGuard guard(g_realTime.lock);
  g_realTime.result.store(realTime, std::memory_order_relaxed);
  g_realTime.done.store(true, std::memory_order_release);
}

void ResetRealTimeKernelForTesting() noexcept {
  SpinLockGuard guard(g_realTime.lock);
  // The old result stays in place but isn't used, since IsRealTimeKernel rereads the file before
  // returning a value.
  g_realTime.done.store(false, std::memory_order_release);
}

}  // namespace osdep
}  // namespace zel
}  // namespace vq
