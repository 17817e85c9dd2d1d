/*
 * Builds a path by appending the fixed part to an optional root taken from the environment.
 */
#include "vq/zel/osdep/SystemPath.h"

#include <cstdlib>

namespace vq {
namespace zel {
namespace osdep {

NarrowString SystemPath(const char* fixedPath) {
  NarrowString path;
#ifndef VQ_TARGET_CONTROLLER
  const char* prefix = std::getenv(kRootPrefixVariable);
  // A prefix of "/" is trimmed to nothing, so the fixed path comes out unchanged.
  if (prefix != nullptr && prefix[0] == '/') {
    path.Assign(prefix);
    // "/root" + "/etc/x", never "/root//etc/x"
    while (path.Length() > 0 && path[path.Length() - 1] == '/') path.Erase(path.Length() - 1);
  }
#endif
  path.Append(fixedPath);
  return path;
}

}  // namespace osdep
}  // namespace zel
}  // namespace vq
