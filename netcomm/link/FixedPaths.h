// The daemon's fixed file-system paths and the one root prefix that moves them in PC builds.
//
// The daemon reads and writes fixed places ("/etc/vqsys/share/...", "/tmp/qmt_versions",
// "/usr/share/zoneinfo", "/usr/local/qmt/bin/..."). They keep their real values everywhere; a PC build
// can put a root prefix in front of all of them at once, so that tests (and a daemon run on a
// development machine) work inside a temporary tree instead of the host's own files. The controller
// build has no prefix.
//
// The prefix comes from the environment variable VQ_ROOT_PREFIX when the process first asks for a
// path, or from SetRootPrefix (tests). It is a directory without a trailing '/', empty for none.
#pragma once

#include <string>

namespace nFixedPaths {

constexpr const char* kImageMetadataFile = "/etc/vqsys/share/wvh_imagemetadata.ini";
constexpr const char* kVersionDirectory = "/tmp/qmt_versions";
constexpr const char* kZoneInfoRoot = "/usr/share/zoneinfo";
constexpr const char* kLocalTimeLink = "/etc/vqsys/share/localtime";
constexpr const char* kRestartScript = "/usr/local/qmt/bin/qmtKillRobot.sh";

// The prefix in effect ("" for none).
std::string RootPrefix();
// Replaces the prefix; a trailing '/' is dropped. Takes effect for every later Rooted call; callers
// set it while no daemon thread is using paths.
void SetRootPrefix(const std::string& prefix);
// The fixed path with the prefix in front.
std::string Rooted(const char* fixedPath);

}  // namespace nFixedPaths
