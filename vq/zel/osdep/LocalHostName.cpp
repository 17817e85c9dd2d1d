#include "vq/zel/osdep/LocalHostName.h"

#include <unistd.h>

namespace vq {
namespace zel {
namespace osdep {

NarrowString GetLocalHostNameNarrow() {
  char buffer[257];
  if (gethostname(buffer, 256) != 0) return NarrowString("localhost");
  buffer[256] = '\0';  // a name cut at 256 bytes carries no NUL of its own
  return NarrowString(buffer);
}

WideString GetLocalHostName() { return WideString(GetLocalHostNameNarrow()); }

}  // namespace osdep
}  // namespace zel
}  // namespace vq
