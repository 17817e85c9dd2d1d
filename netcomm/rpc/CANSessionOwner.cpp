#include "netcomm/rpc/CANSessionOwner.h"

#include <sys/stat.h>

#include <cstdio>

namespace {

// Whether process `pid` still runs: its /proc entry exists. Any failure counts as gone.
bool ProcessExists(int32_t pid) {
  char path[32];
  std::snprintf(path, sizeof(path), "/proc/%i", pid);
  struct stat status;
  return ::stat(path, &status) == 0;
}

}  // namespace

CANSessionOwner& CANSessionOwner::Instance() {
  static CANSessionOwner owner;
  return owner;
}

bool CANSessionOwner::Reserve(int32_t pid, std::optional<pid_t> caller) {
  if (!caller || *caller != pid) return false;
  vq::zel::osdep::MutexGuard guard(lock_);
  if (owner_ == -1 || owner_ == pid || !ProcessExists(owner_)) {
    owner_ = pid;
    return true;
  }
  return false;
}

int32_t CANSessionOwner::Owner() {
  vq::zel::osdep::MutexGuard guard(lock_);
  return owner_;
}
