// The controller's time-zone link "/etc/vqsys/share/localtime", which points into
// "/usr/share/zoneinfo/" and which the driver station may move to another zone.
//
// The zone name arrives from the network, so it is checked before it touches the file system: it must
// consist of the characters of zone names (letters, digits, '_', '-', '+' and '/' between non-empty
// components), name a regular file that really lies under the zoneinfo root once every link is
// resolved, and the link is changed only when it exists and is a symbolic link. The new link is made
// under a temporary name beside the old one and renamed over it, so the link is never missing or
// half-written, whatever happens in between.
#pragma once

#include <string>

namespace nTimeZoneLink {

constexpr size_t kMaxNameLength = 128;

enum class Result {
  kChanged,    // the link now points to the zone
  kUnchanged,  // it already did
  kRefused,    // bad name, no such zone file, or no link to replace
  kFailed,     // the system refused to create or rename the new link; the old one is untouched
};

bool IsAllowedName(const std::string& name);

// Points linkPath at zoneInfoRoot + "/" + name under the rules above.
Result Apply(const std::string& name, const std::string& zoneInfoRoot, const std::string& linkPath);

// The same with the fixed paths under the root prefix of FixedPaths.h.
Result Apply(const std::string& name);

}  // namespace nTimeZoneLink
