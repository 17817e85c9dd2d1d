// RetryOnInterrupt: repeats a system call while a signal interrupts it.
//
// call is any callable that makes one call and returns its result. It is made again while that
// result reports a failure with errno EINTR: -1 (any negative value) for an integral result, null
// for a pointer. Any other result comes back as it is, errno as the last call left it. A call
// that must not be repeated after EINTR (close) or that reports errors by its return value
// (the pthread functions, getaddrinfo, clock_nanosleep) is not for this helper.
#pragma once

#include <cerrno>
#include <type_traits>

namespace vq {
namespace zel {
namespace osdep {

template <class Call>
auto RetryOnInterrupt(Call call) -> decltype(call()) {
  for (;;) {
    auto rc = call();
    bool failed;
    if constexpr (std::is_pointer<decltype(rc)>::value) {
      failed = rc == nullptr;
    } else {
      failed = rc < 0;
    }
    if (!failed || errno != EINTR) return rc;
  }
}

}  // namespace osdep
}  // namespace zel
}  // namespace vq
