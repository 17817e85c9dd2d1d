/*
 * Wraps the POSIX self and yield calls and formats an id as hexadecimal text.
 */
#include "vq/zel/osdep/ThreadId.h"

#include <sched.h>

namespace vq {
namespace zel {
namespace osdep {

ThreadId CurrentThreadId() noexcept { return ThreadId(pthread_self()); }

NarrowString ThreadIdToString(ThreadId id) {
  static const char kDigits[] = "0123456789ABCDEF";
  char text[sizeof(pthread_t) * 2];
  char* end = text + sizeof text;
  char* p = end;
  auto value = static_cast<std::make_unsigned<pthread_t>::type>(id.Native());
  // Digits are stored backwards from the end: 0x1A2 stores 2, A, 1. An id of 0 still gives "0".
  do {
    *--p = kDigits[value & 0xF];
    value >>= 4;
  } while (value != 0);
  return NarrowString(p, static_cast<uint32_t>(end - p));
}

void YieldThread() noexcept { sched_yield(); }

}  // namespace osdep
}  // namespace zel
}  // namespace vq
