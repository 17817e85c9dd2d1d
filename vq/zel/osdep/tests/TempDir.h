// A temporary directory for a test, removed with everything in it when the object goes.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace vq {
namespace zel {
namespace testing {

class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                       "/vqzel-test-XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs the writable string. On failure
    // path_ stays empty, and the destructor then removes nothing.
    path_ = mkdtemp(&tmpl[0]) != nullptr ? tmpl : std::string();
  }
  ~TempDir() {
    if (!path_.empty()) Remove(path_);
  }
  // Two objects with the same path would both remove the directory, the first while the other
  // still uses it.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  // Writes a file with the given bytes and returns its path.
  std::string Write(const std::string& name, const std::string& bytes) const {
    const std::string p = File(name);
    FILE* f = std::fopen(p.c_str(), "wb");
    if (f != nullptr) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    return p;
  }
  // Returns an empty string for a file that cannot be opened, the same result as for an empty
  // file.
  static std::string Read(const std::string& path) {
    std::string bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return bytes;
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, n);
    std::fclose(f);
    return bytes;
  }

 private:
  // Uses lstat so that a symbolic link is unlinked itself and its target left alone. Children go
  // first because rmdir only removes an empty directory.
  static void Remove(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
      if (DIR* d = opendir(path.c_str())) {
        while (dirent* e = readdir(d)) {
          const std::string name = e->d_name;
          // Following "." or ".." would recurse into the same directory again or climb out of the
          // temporary one.
          if (name != "." && name != "..") Remove(path + "/" + name);
        }
        closedir(d);
      }
      rmdir(path.c_str());
    } else {
      unlink(path.c_str());
    }
  }

  std::string path_;
};

}  // namespace testing
}  // namespace zel
}  // namespace vq
