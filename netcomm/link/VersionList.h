// The version list that the daemon sends when the driver station asks for it: the controller image's
// version, one entry per component version file, and an empty end marker.
//
// Sources (under the root prefix of FixedPaths.h): the image metadata file
// "/etc/vqsys/share/wvh_imagemetadata.ini" (section "ImageMetadata", key "IMAGEVERSION") and the
// directory "/tmp/qmt_versions", whose files are INI files with the section "Version" and the keys
// "model", "currentVersion" and "deviceID" (hexadecimal). A file that is not INI or lacks keys still
// gives an entry: its name without the extension, and its first line as the version.
//
// The version directory lies in /tmp, where any user can plant files, so every file is read through
// SmallFileReader (no symbolic links, regular files only, at most kDefaultCap bytes) relative to the
// directory opened without following a link; a file that fails those checks gives no entry, and at
// most kMaxComponentFiles entries are taken from the directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct VersionEntry {
  uint32_t deviceId = 0;
  std::string name;
  std::string version;

  bool operator==(const VersionEntry& o) const {
    return deviceId == o.deviceId && name == o.name && version == o.version;
  }
};

namespace nVersionList {

constexpr size_t kMaxComponentFiles = 256;

// ("Kestrel Image" entry) The IMAGEVERSION value of the metadata file, empty when the file or the
// key is missing.
std::string ReadImageVersion(const std::string& metadataPath);

// The entry of one component version file, from its name and contents: the INI keys when the
// contents load as INI, else (and for each key missing) the name without its extension and the
// first line (without a trailing carriage return).
VersionEntry ParseComponentVersion(const std::string& fileName, const std::string& contents);

// One entry per file of the directory whose name does not begin with ".", in directory order. A
// missing directory gives none.
std::vector<VersionEntry> ReadComponentVersions(const std::string& directory);

// The whole list in sending order: (0, "Kestrel Image", image version), the components, and the end
// marker (0, "", ""), from the fixed paths under the root prefix.
std::vector<VersionEntry> CollectVersionList();

}  // namespace nVersionList
