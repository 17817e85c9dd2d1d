#include "vq/zel/osdep/KillProcess.h"

#include <cerrno>
#include <csignal>

#include "vq/zel/ThrowSites.h"
#include "vq/zel/exception.h"
#include "vq/zel/osdep/OSException.h"

namespace vq {
namespace zel {
namespace osdep {

void KillProcess(int32_t pid) {
  // kill(0) and kill(-n) address process groups, kill(-1) every process we may signal.
  if (pid <= 0) exception::Throw<PosixError>(sites::kKillProcess, static_cast<int32_t>(EINVAL));
  if (kill(pid, SIGKILL) != 0 && errno != ESRCH) {
    exception::Throw<PosixError>(sites::kKillProcess, static_cast<int32_t>(errno));
  }
}

}  // namespace osdep
}  // namespace zel
}  // namespace vq
