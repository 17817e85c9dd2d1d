// Helpers of the file-system tests: environment variables and the umask set for one scope, wide
// paths from the ASCII paths of a TempDir, and quick looks at the file system through the C API.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "vq/zel/StringBase.h"

namespace vq {
namespace zel {
namespace testing {

// Sets (or with null unsets) an environment variable and restores the old value.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (had_) {
      setenv(name_.c_str(), old_.c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::string old_;
  bool had_ = false;
};

class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(umask(mask)) {}
  ~ScopedUmask() { umask(old_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t old_;
};

// An ASCII path as wide text.
inline WideString W(const std::string& ascii) {
  WideString w;
  for (char c : ascii) w.Append(static_cast<wchar_t>(static_cast<unsigned char>(c)));
  return w;
}

// A wide path with ASCII characters only, back to narrow text.
inline std::string ToNarrowForTest(const WideString& w) {
  std::string s;
  for (uint32_t i = 0; i < w.Length(); ++i) s.push_back(static_cast<char>(w[i]));
  return s;
}

inline bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}
inline bool IsLink(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}
inline bool IsDir(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
// Permission bits, or -1 when the path does not exist (links not followed).
inline int Mode(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

}  // namespace testing
}  // namespace zel
}  // namespace vq
