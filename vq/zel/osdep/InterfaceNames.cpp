/*
 * Wraps if_indextoname and if_nametoindex for narrow and wide texts. The wide forms convert and
 * pass the work to the narrow ones, and name lookups end in the byte-range form, which makes the
 * system call. Outputs are reset on failure, so no old value survives.
 */
#include "vq/zel/osdep/InterfaceNames.h"

#include <net/if.h>

#include <cstring>

namespace vq {
namespace zel {
namespace osdep {

bool InterfaceIndexToName(uint32_t index, NarrowString& name) {
  char buffer[IF_NAMESIZE + 1] = {};
  if (index == 0 || if_indextoname(index, buffer) == nullptr) {
    name.Clear();
    return false;
  }
  name.Assign(buffer);
  return true;
}

bool InterfaceIndexToName(uint32_t index, WideString& name) {
  NarrowString narrow;
  if (!InterfaceIndexToName(index, narrow)) {
    name.Clear();
    return false;
  }
  name = WideString(narrow);
  return true;
}

bool InterfaceNameToIndex(const char* first, const char* last, uint32_t& index) {
  index = 0;
  const size_t length = static_cast<size_t>(last - first);
  // A NUL inside would make the system see a shorter, different name.
  if (first == nullptr || length == 0 || length >= IF_NAMESIZE ||
      std::memchr(first, '\0', length) != nullptr) {
    return false;
  }
  // The range carries no terminator, so the name is copied to add one. The length is at most
  // IF_NAMESIZE - 1 here, which leaves room for it.
  char name[IF_NAMESIZE];
  std::memcpy(name, first, length);
  name[length] = '\0';
  index = if_nametoindex(name);
  return index != 0;
}

bool InterfaceNameToIndex(const NarrowString& name, uint32_t& index) {
  return InterfaceNameToIndex(name.Begin(), name.End(), index);
}

bool InterfaceNameToIndex(const WideString& name, uint32_t& index) {
  index = 0;
  const NarrowString narrow(name);
  // Converting back exposes a lossy conversion: a name that became "eth?" differs from the
  // original and is refused before the lookup.
  if (WideString(narrow) != name) return false;
  return InterfaceNameToIndex(narrow, index);
}

}  // namespace osdep
}  // namespace zel
}  // namespace vq
