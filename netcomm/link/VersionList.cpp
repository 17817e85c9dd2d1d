/*
 * Builds the version list from one metadata file and a directory of small version files.
 * CollectVersionList puts the image entry first, then what ReadComponentVersions gathers by
 * passing each readable file to ParseComponentVersion, then the end marker. Failures shrink the
 * result rather than stop it: an unreadable image file leaves an empty version, an unreadable
 * component file is passed over.
 */
#include "netcomm/link/VersionList.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "ini/Ini.h"
#include "netcomm/link/FixedPaths.h"
#include "vq/zel/osdep/SmallFileReader.h"

namespace nVersionList {

namespace {

struct IniDeleter {
  void operator()(IniDocument* doc) const { IniDestroy(doc); }
};
using IniPtr = std::unique_ptr<IniDocument, IniDeleter>;

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

// Parses file contents as INI; null when they do not load.
IniPtr ParseIni(const std::string& contents) {
  IniPtr doc(IniCreate(0));
  if (!doc) return nullptr;
  // fmemopen may refuse a size of zero, so empty contents count as a document without keys and not
  // as a failure.
  if (contents.empty()) return doc;
  std::unique_ptr<FILE, int (*)(FILE*)> stream(
      fmemopen(const_cast<char*>(contents.data()), contents.size(), "r"), &std::fclose);
  if (!stream) return nullptr;
  if (IniParseStream(doc.get(), stream.get()) != 0) return nullptr;
  return doc;
}

// Returns a copy, so the value outlives the document; a null document reads like a missing key.
std::string GetValue(IniDocument* doc, const char* section, const char* key) {
  const char* text = nullptr;
  if (doc != nullptr && IniGetString(doc, section, key, &text) == 1 && text != nullptr) return text;
  return std::string();
}

std::string FirstLine(const std::string& contents) {
  size_t end = contents.find('\n');
  // Without a newline, end is npos and substr takes the whole text.
  std::string line = contents.substr(0, end);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::string WithoutExtension(const std::string& name) {
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

std::string ReadImageVersion(const std::string& metadataPath) {
  std::string contents;
  if (!nSmallFileReader::ReadFile(metadataPath, contents)) return std::string();
  IniPtr doc = ParseIni(contents);
  return GetValue(doc.get(), "ImageMetadata", "IMAGEVERSION");
}

std::vector<VersionEntry> ReadComponentVersions(const std::string& directory) {
  std::vector<VersionEntry> entries;
  int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return entries;
  // On success the stream owns fd and closedir closes it; only when fdopendir fails is fd still
  // ours to close.
  std::unique_ptr<DIR, DirCloser> dir(fdopendir(fd));
  if (!dir) {
    ::close(fd);
    return entries;
  }
  size_t taken = 0;
  while (dirent* e = readdir(dir.get())) {
    if (e->d_name[0] == '.') continue;
    // Counts names before they are read, so files that fail to read use up the limit too and a
    // directory full of them cannot prolong the loop.
    if (taken++ >= kMaxComponentFiles) break;
    std::string contents;
    if (!nSmallFileReader::ReadFileAt(dirfd(dir.get()), e->d_name, contents)) continue;
    entries.push_back(ParseComponentVersion(e->d_name, contents));
  }
  return entries;
}

VersionEntry ParseComponentVersion(const std::string& fileName, const std::string& contents) {
  VersionEntry entry;
  if (IniPtr doc = ParseIni(contents)) {
    entry.name = GetValue(doc.get(), "Version", "model");
    entry.version = GetValue(doc.get(), "Version", "currentVersion");
    std::string id = GetValue(doc.get(), "Version", "deviceID");
    // Base 16 takes the digits with or without "0x": "1F" and "0x1F" both give 31, and a missing
    // key gives 0.
    entry.deviceId = static_cast<uint32_t>(std::strtoul(id.c_str(), nullptr, 16));
  }
  if (entry.name.empty()) entry.name = WithoutExtension(fileName);
  if (entry.version.empty()) entry.version = FirstLine(contents);
  return entry;
}

std::vector<VersionEntry> CollectVersionList() {
  std::vector<VersionEntry> list;
  list.push_back(
      {0, "Kestrel Image", ReadImageVersion(nFixedPaths::Rooted(nFixedPaths::kImageMetadataFile))});
  std::vector<VersionEntry> components =
      ReadComponentVersions(nFixedPaths::Rooted(nFixedPaths::kVersionDirectory));
  list.insert(list.end(), components.begin(), components.end());
  // No component looks like this marker: names beginning with "." are skipped, so even a name cut
  // at its last dot keeps a character.
  list.push_back({0, "", ""});
  return list;
}

}  // namespace nVersionList
