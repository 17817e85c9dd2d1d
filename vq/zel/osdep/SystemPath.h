// The product's fixed system paths ("/etc/vqsys/...", "/tmp/qmt_versions", "/usr/share/zoneinfo",
// ...) keep their real values in the code. PC builds put one root prefix in front of all of them so
// that tests can point them at a temporary tree: the environment variable VQ_ROOT_PREFIX, an
// absolute directory (unset, empty or relative: no prefix). The controller build
// (VQ_TARGET_CONTROLLER) uses the paths as they are.
#pragma once

#include "vq/zel/StringBase.h"

namespace vq {
namespace zel {
namespace osdep {

// The environment variable that holds the root prefix of PC builds.
constexpr const char* kRootPrefixVariable = "VQ_ROOT_PREFIX";

// fixedPath (absolute) under the current root prefix, read at each call.
NarrowString SystemPath(const char* fixedPath);

}  // namespace osdep
}  // namespace zel
}  // namespace vq
