// KillProcess: ends one child process at once with SIGKILL.
//
// Used when a wait for an external program runs out of time. Only a single positive process id is
// ever signalled: kill() reads 0 and negative ids as whole process groups (or every process), which
// a stale or unset id must never reach.

#pragma once

#include <cstdint>

namespace vq {
namespace zel {
namespace osdep {

// Sends SIGKILL to process pid. A process that no longer exists (ESRCH) is not an error. A pid of 0
// or less throws PosixError (EINVAL) without signalling anything; any other failure of kill throws
// PosixError with the OS error.
void KillProcess(int32_t pid);

}  // namespace osdep
}  // namespace zel
}  // namespace vq
