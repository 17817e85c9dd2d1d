// Runs a check in a forked child with a private mount namespace (and the network and host-name
// namespaces of Namespaces.h), so that a test can put small
// tmpfs file systems over fixed directories ("/var/volatile/tmp", "/etc/vqsys/share/zarevu") and
// run the real tool there without touching the machine's files or mounts. Everything mounted in the
// child goes away when it exits.
//
// A fixed directory that does not exist on the machine is made inside an overlay of its nearest
// existing ancestor, whose upper layer lives on a tmpfs of the child's: the machine's directory is
// never written. The body runs in the child and returns its failures as text (empty: passed); it
// throws Skip when the namespaces cannot be set up here.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "vq/zel/osdep/tests/Namespaces.h"

namespace vqmig_testing {

using vq::zel::testing::Failures;
using vq::zel::testing::Skip;

// A failure text that shows what was found.
inline std::string Found(const std::string& what, const std::string& actual) {
  return what + ", found [" + actual + "]";
}

inline bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The names in a directory but "." and "..", in the order readdir gives them; none when it cannot
// be opened.
inline std::vector<std::string> Entries(const std::string& directory) {
  std::vector<std::string> names;
  if (DIR* d = opendir(directory.c_str())) {
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  return names;
}

inline std::string ReadFile(const std::string& path) {
  std::string bytes;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  char chunk[65536];
  ssize_t n;
  while ((n = read(fd, chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) bytes.append(chunk, static_cast<size_t>(n));
  }
  close(fd);
  return bytes;
}

inline void WriteFile(const std::string& path, const std::string& bytes, mode_t mode = 0600) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) throw Skip("cannot create " + path + ": " + std::strerror(errno));
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      close(fd);
      throw Skip("cannot write " + path);
    }
    done += static_cast<size_t>(n);
  }
  close(fd);
}

inline void MakeDirectories(const std::string& path) {
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string prefix = path.substr(0, slash);
    if (mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) {
      throw Skip("mkdir " + prefix + ": " + std::strerror(errno));
    }
    if (slash == std::string::npos) return;
  }
}

// The mounts of one child. Stage() is a tmpfs of the child's own for scratch files.
class MountSpace {
 public:
  explicit MountSpace(std::string stage) : stage_(std::move(stage)) {
    if (mount("vqmig-stage", stage_.c_str(), "tmpfs", 0, "size=64m,mode=0700") != 0) {
      throw Skip(std::string("tmpfs on the stage: ") + std::strerror(errno));
    }
  }

  const std::string& Stage() const { return stage_; }

  // Puts a fresh tmpfs (mount options such as "size=64k") over the directory, creating it first
  // inside an overlay when the machine has no such directory.
  void Tmpfs(const std::string& directory, const std::string& options = "size=16m") {
    if (!Exists(directory)) MakeInOverlay(directory);
    const std::string all = "mode=0755" + (options.empty() ? "" : "," + options);
    if (mount("vqmig-test", directory.c_str(), "tmpfs", 0, all.c_str()) != 0) {
      throw Skip("tmpfs on " + directory + ": " + std::strerror(errno));
    }
  }

 private:
  void MakeInOverlay(const std::string& directory) {
    std::string ancestor = directory;
    while (!Exists(ancestor)) ancestor = ancestor.substr(0, ancestor.rfind('/'));
    if (ancestor.empty()) ancestor = "/";
    bool overlaid = false;
    for (const std::string& done : overlays_) {
      overlaid = overlaid || ancestor == done || ancestor.compare(0, done.size() + 1, done + "/") == 0;
    }
    if (!overlaid) {
      const std::string layer = stage_ + "/overlay" + std::to_string(overlays_.size());
      MakeDirectories(layer + "/upper");
      MakeDirectories(layer + "/work");
      const std::string options = "lowerdir=" + ancestor + ",upperdir=" + layer +
                                  "/upper,workdir=" + layer + "/work";
      if (mount("vqmig-overlay", ancestor.c_str(), "overlay", 0, options.c_str()) != 0) {
        throw Skip("overlay on " + ancestor + ": " + std::strerror(errno));
      }
      overlays_.insert(ancestor);
    }
    MakeDirectories(directory);
  }

  std::string stage_;
  std::set<std::string> overlays_;
};

// Runs the body in a child with private namespaces (Namespaces.h), with a tmpfs stage over a fresh
// directory that the parent removes (then empty) again.
inline vq::zel::testing::NamespaceRun RunWithPrivateMounts(
    const std::function<std::string(MountSpace&)>& body) {
  const char* base = std::getenv("TMPDIR");
  std::string stage = std::string(base != nullptr && *base == '/' ? base : "/tmp") +
                      "/vqmig-mounts-XXXXXX";
  if (mkdtemp(&stage[0]) == nullptr) return {true, "mkdtemp failed"};
  const vq::zel::testing::NamespaceRun run =
      vq::zel::testing::RunInNamespaces(true, [&]() -> std::string {
        MountSpace space(stage);
        return body(space);
      });
  rmdir(stage.c_str());
  return run;
}

}  // namespace vqmig_testing

// Runs the body (a lambda taking MountSpace&) with private mounts; skips the test when they cannot
// be made here, else expects no failures.
#define VQMIG_EXPECT_WITH_PRIVATE_MOUNTS(...)                                         \
  do {                                                                                \
    const ::vq::zel::testing::NamespaceRun vqmigRun =                                        \
        ::vqmig_testing::RunWithPrivateMounts(__VA_ARGS__);                           \
    if (vqmigRun.skipped) GTEST_SKIP() << "private mounts not available: " << vqmigRun.output; \
    EXPECT_EQ(vqmigRun.output, "");                                                   \
  } while (0)
