/*
 * Both overloads put an optional root prefix in front of a fixed path by plain concatenation, so
 * the path's own leading '/' is the only separator.
 */
#include "vq/zel/osdep/FixedPath.h"

#include <cstdlib>
#include <cstring>

#include "vq/zel/osdep/pathText.h"

namespace vq {
namespace zel {
namespace osdep {

namespace {

// The prefix without its trailing '/', or null when none applies.
const char* RootPrefix(size_t& length) {
#ifdef VQ_CONTROLLER_BUILD
  length = 0;
  return nullptr;
#else
  const char* prefix = std::getenv(kRootPrefixVariable);
  if (prefix == nullptr || prefix[0] != '/') return nullptr;
  // The length leaves out trailing slashes that the returned text still contains, so callers must
  // use both. "/tmp/t/" with "/etc/a" gives "/tmp/t/etc/a", and a prefix of "/" shrinks to length
  // 0 and changes nothing.
  length = std::strlen(prefix);
  while (length > 0 && prefix[length - 1] == '/') --length;
  return prefix;
#endif
}

}  // namespace

NarrowString FixedPath(const char* realPath) {
  size_t length = 0;
  const char* prefix = RootPrefix(length);
  NarrowString result(prefix == nullptr ? "" : prefix, static_cast<uint32_t>(length));
  result.Append(realPath);
  return result;
}

WideString FixedPath(const wchar_t* realPath) {
  size_t length = 0;
  const char* prefix = RootPrefix(length);
  WideString result = FromNarrowPath(prefix, length);
  result.Append(realPath);
  return result;
}

}  // namespace osdep
}  // namespace zel
}  // namespace vq
