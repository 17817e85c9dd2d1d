// A one-word spin lock that sleeps between attempts instead of burning the processor.
//
// Meant for short sections that run rarely, such as the once-only real-time kernel test: a waiter
// pauses 0, 1, 2, ... milliseconds between attempts, up to a cap. Not recursive, no owner: Unlock
// releases whoever holds it, and unlocking a free lock does nothing.
#pragma once

#include <atomic>
#include <cstdint>

namespace vq {
namespace zel {
namespace osdep {

class SpinLock {
 public:
  SpinLock() noexcept = default;
  SpinLock(const SpinLock&) = delete;
  SpinLock& operator=(const SpinLock&) = delete;

  // Takes the lock when it is free (0 -> 1); true when it did.
  bool TryLock() noexcept {
    uint32_t expected = 0;
    return word_.compare_exchange_strong(expected, 1);
  }
  // Releases the lock when it is held (1 -> 0).
  void Unlock() noexcept {
    uint32_t expected = 1;
    word_.compare_exchange_strong(expected, 0);
  }
  bool IsLocked() const noexcept { return word_.load() != 0; }

 private:
  std::atomic<uint32_t> word_{0};
};

// Holds a SpinLock for its lifetime. Acquisition retries with pauses of 0, 1, 2, ... ms that stop
// growing at capMilliseconds.
class SpinLockGuard {
 public:
  static constexpr uint32_t kDefaultPauseCapMilliseconds = 100;

  explicit SpinLockGuard(SpinLock& lock, uint32_t capMilliseconds = kDefaultPauseCapMilliseconds);
  ~SpinLockGuard() { lock_.Unlock(); }
  SpinLockGuard(const SpinLockGuard&) = delete;
  SpinLockGuard& operator=(const SpinLockGuard&) = delete;

  // The pause that follows a pause of p milliseconds under the given cap.
  static uint32_t NextPause(uint32_t p, uint32_t capMilliseconds) noexcept {
    return p < capMilliseconds ? p + 1 : p;
  }

 private:
  SpinLock& lock_;
};

}  // namespace osdep
}  // namespace zel
}  // namespace vq
