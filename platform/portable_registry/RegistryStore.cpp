/*
 * Maps key paths onto directories below a root and value names onto files named with their type,
 * reading the file system anew on each call and keeping no state but the root. KeyExists is the
 * common gate: listing, reading and removing all pass through it, so a malformed path is turned
 * away before a directory is opened or deleted. Failures come back as false without a reason.
 */
#include "RegistryStore.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace portable_registry_sim {

namespace {

// lstat looks at the entry itself, so a symbolic link to a directory does not count as a key.
bool IsRealDirectory(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A value file's name "<name>@<type>"; false for any other name.
bool SplitValueFileName(const std::string& file, std::string& name, int32_t& type) {
  // The last '@' separates, so a name may itself contain one: "a@b@3" gives name "a@b" and type 3.
  // Nothing after the '@' is refused.
  const size_t at = file.rfind('@');
  if (at == std::string::npos || at + 1 >= file.size()) return false;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(file.c_str() + at + 1, &end, 10);
  if (errno != 0 || *end != '\0' || value < INT32_MIN || value > INT32_MAX) return false;
  name = file.substr(0, at);
  type = static_cast<int32_t>(value);
  return true;
}

int RemoveEntry(const char* path, const struct stat*, int typeflag, struct FTW*) {
  // The walk is depth first, so a directory arrives as FTW_DP once its contents are gone and rmdir
  // can succeed. A nonzero result stops the walk.
  const int rc = typeflag == FTW_DP ? rmdir(path) : unlink(path);
  return rc == 0 ? 0 : -1;
}

}  // namespace

RegistryStore::RegistryStore(std::string root) : root_(std::move(root)) {}

bool RegistryStore::Valid() const {
  struct stat st;
  // Uses stat, so the root itself may be a symbolic link, unlike the keys below it.
  return !root_.empty() && stat(root_.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool RegistryStore::IsKeyPath(const std::string& path) {
  // An embedded NUL is refused because c_str() would end there and the system calls would see a
  // shorter path than the one checked.
  if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) return false;
  if (path == "/") return true;
  size_t start = 1;
  for (;;) {
    const size_t slash = path.find('/', start);
    const std::string part = path.substr(start, slash == std::string::npos ? slash : slash - start);
    // A trailing slash leaves an empty last part, so "/a/" is refused like "/a//b".
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string::npos) return true;
    start = slash + 1;
  }
}

std::string RegistryStore::LastComponent(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string RegistryStore::ChildPath(const std::string& parent, const std::string& name) {
  return parent == "/" ? "/" + name : parent + "/" + name;
}

std::string RegistryStore::Directory(const std::string& keyPath) const {
  std::string dir = root_;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  // The key path brings its own leading slash: root "/r/" is trimmed to "/r", and key "/a" becomes
  // "/r/a".
  return keyPath == "/" ? dir : dir + keyPath;
}

bool RegistryStore::KeyExists(const std::string& path) const {
  return IsKeyPath(path) && IsRealDirectory(Directory(path));
}

bool RegistryStore::Children(const std::string& path, std::vector<std::string>& names) const {
  names.clear();
  if (!KeyExists(path)) return false;
  const std::string dir = Directory(path);
  std::unique_ptr<DIR, int (*)(DIR*)> stream(opendir(dir.c_str()), closedir);
  if (!stream) return false;
  while (const dirent* entry = readdir(stream.get())) {
    const std::string name = entry->d_name;
    // Names with a leading dot are left out of listings, though KeyExists still accepts a key such
    // as "/.a".
    if (name.empty() || name[0] == '.') continue;
    if (IsRealDirectory(dir + "/" + name)) names.push_back(name);
  }
  // readdir promises no order; sorting makes enumerations repeatable.
  std::sort(names.begin(), names.end());
  return true;
}

bool RegistryStore::ReadValue(const std::string& keyPath, const std::string& name, int32_t& type,
                              std::vector<std::string>& strings) const {
  strings.clear();
  if (!KeyExists(keyPath) || name.empty() || name.find('/') != std::string::npos) return false;
  const std::string dir = Directory(keyPath);
  std::string file;
  {
    std::unique_ptr<DIR, int (*)(DIR*)> stream(opendir(dir.c_str()), closedir);
    if (!stream) return false;
    while (const dirent* entry = readdir(stream.get())) {
      std::string valueName;
      int32_t valueType = 0;
      if (entry->d_name[0] != '.' && SplitValueFileName(entry->d_name, valueName, valueType) &&
          valueName == name) {
        file = dir + "/" + entry->d_name;
        // Stored before the file is opened, so type may have changed even when the method returns
        // false.
        type = valueType;
        break;
      }
    }
  }
  if (file.empty()) return false;
  const int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  std::string bytes;
  char chunk[8192];
  ssize_t n;
  // A read interrupted by a signal is retried; the loop ends with n at 0 for end of file or
  // negative for a real error.
  while ((n = read(fd, chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) bytes.append(chunk, static_cast<size_t>(n));
  }
  close(fd);
  if (n < 0) return false;
  size_t start = 0;
  // Each newline ends a string: "a\n\nb\n" gives "a", "" and "b", with no extra string for the
  // final newline. An empty file gives none.
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    strings.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  return true;
}

bool RegistryStore::RemoveKey(const std::string& path) const {
  if (!KeyExists(path) || path == "/") return false;
  // FTW_PHYS keeps the walk from following links, so a link is unlinked and its target stays. A
  // failure midway does not restore what was already removed.
  return nftw(Directory(path).c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS) == 0;
}

}  // namespace portable_registry_sim
