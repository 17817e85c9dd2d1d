/*
 * Points the local-time link at a named zone file, replacing the link in one step. A name passes a
 * check of its characters, then a check of where it really leads, and only then is the link
 * touched. Refusals come before any change to the file system; after that a failure leaves the old
 * link standing. The one-argument Apply supplies the fixed paths and runs the same steps.
 */
#include "netcomm/link/TimeZoneLink.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "netcomm/link/FixedPaths.h"

namespace nTimeZoneLink {

namespace {

bool IsNameCharacter(char c) {
  // The dot is left out, so neither "." nor ".." can be a component.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '+';
}

// realpath into a std::string; empty when it fails.
std::string Resolve(const std::string& path) {
  struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
  };
  // Given a null buffer, realpath allocates the result with malloc, hence the deleter that calls
  // free.
  std::unique_ptr<char, FreeDeleter> resolved(::realpath(path.c_str(), nullptr));
  return resolved ? std::string(resolved.get()) : std::string();
}

std::string ReadLink(const std::string& path) {
  char buffer[PATH_MAX];
  ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
  // readlink adds no terminator and cuts long targets silently, so a completely filled buffer
  // counts as a failure.
  if (n < 0 || static_cast<size_t>(n) >= sizeof buffer) return std::string();
  return std::string(buffer, static_cast<size_t>(n));
}

}  // namespace

bool IsAllowedName(const std::string& name) {
  if (name.empty() || name.size() > kMaxNameLength) return false;
  // True until the current component has a character: "Etc/GMT+5" passes, while "a//b" fails at
  // its second slash.
  bool componentStart = true;
  for (char c : name) {
    if (c == '/') {
      // No leading '/', no empty component.
      if (componentStart) return false;
      componentStart = true;
      continue;
    }
    if (!IsNameCharacter(c)) return false;
    componentStart = false;
  }
  return !componentStart;  // no trailing '/'
}

Result Apply(const std::string& name, const std::string& zoneInfoRoot,
             const std::string& linkPath) {
  if (!IsAllowedName(name)) return Result::kRefused;
  const std::string target = zoneInfoRoot + "/" + name;

  // The zone file itself, with every link resolved, must be a regular file inside the root.
  std::string root = Resolve(zoneInfoRoot);
  std::string resolved = Resolve(target);
  // The slash after root matters: with root "/zone", a file under "/zone2" would otherwise match
  // the prefix.
  if (root.empty() || resolved.empty() || resolved.compare(0, root.size() + 1, root + "/") != 0) {
    return Result::kRefused;
  }
  struct stat st;
  if (::stat(resolved.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return Result::kRefused;

  // lstat looks at the link itself. A missing path or an ordinary file is refused, so this never
  // overwrites anything but a symbolic link.
  if (::lstat(linkPath.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return Result::kRefused;
  // Compares the stored text, not the resolved file: a link reaching the same zone by another path
  // is rewritten.
  if (ReadLink(linkPath) == target) return Result::kUnchanged;

  // New link under a name of our own beside the old one, then one rename over it.
  static std::atomic<unsigned> counter{0};
  size_t slash = linkPath.rfind('/');
  // The temporary link goes in the same directory because rename cannot cross file systems.
  std::string dir = slash == std::string::npos ? std::string(".") : linkPath.substr(0, slash);
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string temp = dir + "/.localtime." + std::to_string(::getpid()) + "." +
                       std::to_string(counter.fetch_add(1));
    if (::symlink(target.c_str(), temp.c_str()) != 0) {
      // The name is already taken, perhaps left by an earlier process with the same ID; the
      // counter gives the next try another one.
      if (errno == EEXIST) continue;
      return Result::kFailed;
    }
    // rename replaces the old link atomically, so readers find either the old zone or the new one,
    // never a missing link.
    if (::rename(temp.c_str(), linkPath.c_str()) != 0) {
      ::unlink(temp.c_str());
      return Result::kFailed;
    }
    return Result::kChanged;
  }
  // Reached only when all 16 names were taken.
  return Result::kFailed;
}

Result Apply(const std::string& name) {
  return Apply(name, nFixedPaths::Rooted(nFixedPaths::kZoneInfoRoot),
               nFixedPaths::Rooted(nFixedPaths::kLocalTimeLink));
}

}  // namespace nTimeZoneLink
