// Thread identity: the native POSIX thread id, its text form, and yielding the processor.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <type_traits>

#include "vq/zel/StringBase.h"

namespace vq {
namespace zel {
namespace osdep {

// A native thread id (pthread_t); default-constructed it is 0, which names no thread. Ids compare
// for equality and order as unsigned integers.
class ThreadId {
 public:
  static_assert(std::is_integral<pthread_t>::value, "thread ids are compared as integers");

  ThreadId() noexcept = default;
  explicit ThreadId(pthread_t id) noexcept : id_(id) {}

  pthread_t Native() const noexcept { return id_; }
  bool IsCurrentThread() const noexcept { return id_ != 0 && pthread_equal(id_, pthread_self()); }

  friend bool operator==(ThreadId a, ThreadId b) noexcept { return a.id_ == b.id_; }
  friend bool operator!=(ThreadId a, ThreadId b) noexcept { return a.id_ != b.id_; }
  friend bool operator<(ThreadId a, ThreadId b) noexcept { return a.id_ < b.id_; }

 private:
  pthread_t id_ = 0;
};

// pthread_self.
ThreadId CurrentThreadId() noexcept;
// The id as upper-case hexadecimal without prefix, e.g. "7F3A2C1B5640".
NarrowString ThreadIdToString(ThreadId id);
// sched_yield.
void YieldThread() noexcept;

}  // namespace osdep
}  // namespace zel
}  // namespace vq
