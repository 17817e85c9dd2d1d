/*
 * Holds the process-wide root prefix behind a mutex and joins it to fixed paths; the stored string
 * is set up on first use.
 */
#include "netcomm/link/FixedPaths.h"

#include <cstdlib>
#include <mutex>

#include "vq/zel/osdep/FixedPath.h"

namespace nFixedPaths {

namespace {

std::mutex& PrefixLock() {
  static std::mutex lock;
  return lock;
}

std::string& PrefixStorage() {
#ifdef VQ_CONTROLLER_BUILD
  static std::string prefix;
#else
  // Runs once, at the first access, so changing the variable later has no effect.
  static std::string prefix = [] {
    // The same setting as the support library's fixed paths: only an absolute directory counts.
    const char* env = std::getenv(vq::zel::osdep::kRootPrefixVariable);
    std::string p = env != nullptr && env[0] == '/' ? env : "";
    while (!p.empty() && p.back() == '/') p.pop_back();
    return p;
  }();
#endif
  return prefix;
}

}  // namespace

std::string RootPrefix() {
  std::lock_guard<std::mutex> guard(PrefixLock());
  return PrefixStorage();
}

void SetRootPrefix(const std::string& prefix) {
  // "/tmp/t//" becomes "/tmp/t" and "/" becomes empty, so appending a path that starts with '/'
  // adds no double slash.
  std::string p = prefix;
  while (!p.empty() && p.back() == '/') p.pop_back();
  std::lock_guard<std::mutex> guard(PrefixLock());
  PrefixStorage() = p;
}

std::string Rooted(const char* fixedPath) { return RootPrefix() + fixedPath; }

}  // namespace nFixedPaths
