// A component version file as the daemon reads it from the world-writable version directory: any
// name and any contents, INI or not. Nothing the entry holds may come from outside the file: the
// name from the file name or the file, the version from the file.
//
// Input: the first byte is the length of the file name, the rest after the name is the contents.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "netcomm/link/VersionList.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t nameLength = data[0] < size - 1 ? data[0] : size - 1;
  const std::string name(reinterpret_cast<const char*>(data + 1), nameLength);
  const std::string contents(reinterpret_cast<const char*>(data + 1 + nameLength),
                             size - 1 - nameLength);
  const VersionEntry entry = nVersionList::ParseComponentVersion(name, contents);
  Check(entry.name.size() <= name.size() || entry.name.size() <= contents.size());
  Check(entry.version.size() <= contents.size());
  return 0;
}
