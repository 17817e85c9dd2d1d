// The local host name (gethostname), as the host cache and the usage reports see it.
#pragma once

#include "vq/zel/StringBase.h"

namespace vq {
namespace zel {
namespace osdep {

// gethostname into 256 bytes; "localhost" when it fails.
NarrowString GetLocalHostNameNarrow();
// The same as wide text.
WideString GetLocalHostName();

}  // namespace osdep
}  // namespace zel
}  // namespace vq
