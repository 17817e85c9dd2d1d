/*
 * Finds the current, temporary and application-data directories from the process state, the
 * environment and the password database, and returns them as wide text. System calls that fill a
 * caller's buffer are repeated with a doubled buffer on ERANGE, up to 1 MiB. Text that cannot be
 * converted throws from FromNarrowPath.
 */
#include "vq/zel/osdep/pathStandardDirectories.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "vq/zel/ThrowSites.h"
#include "vq/zel/osdep/OSException.h"
#include "vq/zel/osdep/RetryOnInterrupt.h"
#include "vq/zel/osdep/pathText.h"

namespace vq {
namespace zel {
namespace osdep {

namespace {

// The environment variable as wide text, or empty text when it is unset.
WideString Environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? WideString() : FromNarrowPath(value);
}

WideString PasswordHome() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when it has no limit to report, so 4096 is the starting size then.
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 4096);
  for (;;) {
    struct passwd entry;
    struct passwd* found = nullptr;
    const int rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
    if (rc == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc == EINTR) continue;
    if (found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
      // getpwuid_r returns 0 with a null result when the user has no entry; ENOENT stands in for
      // the missing error code.
      exception::Throw<PosixError>(sites::kPathNoHomeDirectory, rc != 0 ? rc : ENOENT);
    }
    // pw_dir points into buffer, so it is converted before the buffer goes away.
    return FromNarrowPath(found->pw_dir);
  }
}

}  // namespace

WideString CurrentDirectory() {
  std::vector<char> buffer(256);
  for (;;) {
    if (RetryOnInterrupt([&] { return getcwd(buffer.data(), buffer.size()); }) != nullptr) {
      return FromNarrowPath(buffer.data());
    }
    if (errno != ERANGE || buffer.size() >= (1u << 20)) {
      exception::Throw<PosixError>(sites::kPathCurrentDirectory);
    }
    buffer.resize(buffer.size() * 2);
  }
}

WideString ChangeCurrentDirectory(const WideString& path) {
  // The old directory is fetched and the new path converted before chdir, so a failure in either
  // changes nothing.
  WideString previous = CurrentDirectory();
  const NarrowString narrow = ToNarrowPath(path);
  if (RetryOnInterrupt([&] { return chdir(narrow.Data()); }) != 0) {
    exception::Throw<PosixError>(sites::kPathChangeDirectory);
  }
  return previous;
}

// The value of TMPDIR is not tested for being absolute; GetUniqueTempFileName does that itself.
WideString TempDirectory() {
  WideString dir = Environment("TMPDIR");
  return dir.IsEmpty() ? WideString(L"/tmp") : dir;
}

WideString GetUserAppDataDirectory() {
  WideString dir = Environment("VQUSRAPPDATADIR");
  // An unset, empty or relative value fails this test and falls through to the home directory. A
  // home of /home/u gives /home/u/vqsys.
  if (IsAbsolutePath(dir)) return dir;
  WideString home = Environment("HOME");
  if (home.IsEmpty()) home = PasswordHome();
  return JoinPath(home, WideString(L"vqsys"));
}

}  // namespace osdep
}  // namespace zel
}  // namespace vq
