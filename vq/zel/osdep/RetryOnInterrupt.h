// Repeating a system call that a signal interrupted.
#pragma once

#include <cerrno>

namespace vq {
namespace zel {
namespace osdep {

// Repeats call() while it fails with -1 and EINTR; returns its last result (errno as it left it).
template <class Call>
auto RetryOnInterrupt(Call call) -> decltype(call()) {
  decltype(call()) rc;
  do {
    rc = call();
  } while (rc == -1 && errno == EINTR);
  return rc;
}

}  // namespace osdep
}  // namespace zel
}  // namespace vq
