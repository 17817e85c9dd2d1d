// Fixed system paths ("/etc/vqsys/...", "/var/tmp/vqsys/shared", ...) under the PC build's root
// prefix.
//
// The product uses its fixed paths as they are. A PC build (every build without
// VQ_CONTROLLER_BUILD) also reads the environment variable VQ_ROOT_PREFIX: when it holds an absolute
// path, every fixed path is placed below it, so that tests and black-box runs can point the whole
// set at a temporary tree. The prefix is read at each call.
#pragma once

#include "vq/zel/StringBase.h"

namespace vq {
namespace zel {
namespace osdep {

// The environment variable that holds the root prefix in PC builds.
constexpr const char* kRootPrefixVariable = "VQ_ROOT_PREFIX";

// realPath (an absolute path) under the root prefix, or realPath itself when there is none. The
// wide form throws UnableToConvert for a prefix that the locale's code set cannot hold.
WideString FixedPath(const wchar_t* realPath);
NarrowString FixedPath(const char* realPath);

}  // namespace osdep
}  // namespace zel
}  // namespace vq
