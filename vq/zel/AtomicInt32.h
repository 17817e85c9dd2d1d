// A 32-bit signed integer with atomic read-modify-write operations, the reference count of the
// support library's shared objects (AutoBuffer storage among them).
//
// Increment, Decrement, Set, Exchange and CompareExchange are sequentially consistent. Get and the
// comparison tests are plain loads without a barrier: a value read that way may be stale at once,
// and is only good for a hint or for a word that no other thread changes at that moment.
#pragma once

#include <atomic>
#include <cstdint>

namespace vq {
namespace zel {

class AtomicInt32 {
 public:
  // Stores the value, then a full memory barrier (a sequentially consistent store is both; a bare
  // fence is also not something the thread sanitizer can follow).
  explicit AtomicInt32(int32_t value = 0) noexcept : value_(0) {
    value_.store(value, std::memory_order_seq_cst);
  }
  AtomicInt32(const AtomicInt32&) = delete;
  AtomicInt32& operator=(const AtomicInt32&) = delete;

  // Add or subtract 1 and return the new value; the word wraps like the hardware's.
  int32_t Increment() noexcept { return Wrap(value_.fetch_add(1), 1u); }
  int32_t Decrement() noexcept { return Wrap(value_.fetch_sub(1), 0xFFFFFFFFu); }

  int32_t Get() const noexcept { return value_.load(std::memory_order_relaxed); }
  void Set(int32_t value) noexcept { value_.store(value); }
  // Stores the value and returns the one it replaced.
  int32_t Exchange(int32_t value) noexcept { return value_.exchange(value); }
  // Stores desired when the word holds expected; returns the value found either way.
  int32_t CompareExchange(int32_t expected, int32_t desired) noexcept {
    value_.compare_exchange_strong(expected, desired);
    return expected;
  }

  bool IsGreaterThan(int32_t n) const noexcept { return Get() > n; }
  bool IsGreaterOrEqual(int32_t n) const noexcept { return Get() >= n; }
  bool IsEqual(int32_t n) const noexcept { return Get() == n; }
  bool IsNotEqual(int32_t n) const noexcept { return Get() != n; }

 private:
  static int32_t Wrap(int32_t old, uint32_t delta) noexcept {
    return static_cast<int32_t>(static_cast<uint32_t>(old) + delta);
  }

  std::atomic<int32_t> value_;
};

}  // namespace zel
}  // namespace vq
