// Runs a check in a child process with its own network, host-name and (optionally) mount
// namespaces, so that tests can create real adapters, set the host name and replace /etc/hosts
// without touching the machine. Everything the child sets up dies with it.
//
// The body runs in the child and returns the failures it found as text (empty: all passed); the
// parent compares that text. A body that cannot set up what it needs throws Skip.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

namespace vq {
namespace zel {
namespace testing {

struct Skip : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct NamespaceRun {
  bool skipped = false;
  std::string output;  // the body's failures, or the reason of a skip
};

// Collects failed expectations inside the child.
class Failures {
 public:
  void Expect(bool condition, const std::string& what) {
    if (!condition) text_ += what + "\n";
  }
  template <class A, class B>
  void ExpectEq(const A& actual, const B& expected, const std::string& what) {
    if (!(actual == expected)) text_ += what + "\n";
  }
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

// Runs a shell command in the child; a failure means the namespace cannot be set up: Skip.
inline void Shell(const std::string& command) {
  const int rc = std::system((command + " >/dev/null 2>&1").c_str());
  if (rc != 0) throw Skip("setup command failed: " + command);
}

// Makes the file at target show the given text, for this mount namespace only.
inline void BindText(const std::string& target, const std::string& text) {
  char path[] = "/tmp/vqzel-bind-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) throw Skip("mkstemp failed");
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  struct stat file;
  const bool known = fstat(fd, &file) == 0;
  close(fd);
  const bool bound = written && known && mount(path, target.c_str(), nullptr, MS_BIND, nullptr) == 0;
  unlink(path);  // the mount keeps the file alive
  struct stat seen;
  if (!bound || stat(target.c_str(), &seen) != 0 || seen.st_ino != file.st_ino ||
      seen.st_dev != file.st_dev) {
    throw Skip("cannot bind a file over " + target);
  }
}

// Replaces the text of a file that BindText put over target. Refuses (Skip) unless target is
// still a bound file of this namespace, so that the real file is never written.
inline void RewriteBoundText(const std::string& target, const std::string& text) {
  struct stat seen;
  if (stat(target.c_str(), &seen) != 0 || seen.st_nlink != 0) {
    throw Skip("not a bound file: " + target);
  }
  const int fd = open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) throw Skip("cannot open " + target);
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  if (!written) throw Skip("cannot write " + target);
}

// Forks; the child enters new network and UTS namespaces (plus a private mount namespace when
// withMounts is set), brings loopback up and runs body.
inline NamespaceRun RunInNamespaces(bool withMounts, const std::function<std::string()>& body) {
  NamespaceRun run;
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    run.skipped = true;
    run.output = "pipe failed";
    return run;
  }
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipeFds[0]);
    std::string result;
    try {
      int flags = CLONE_NEWNET | CLONE_NEWUTS | (withMounts ? CLONE_NEWNS : 0);
      if (unshare(flags) != 0) throw Skip(std::string("unshare: ") + std::strerror(errno));
      if (withMounts && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        throw Skip(std::string("private mounts: ") + std::strerror(errno));
      }
      Shell("ip link set lo up");
      result = "R" + body();
    } catch (const Skip& e) {
      result = std::string("S") + e.what();
    } catch (const std::exception& e) {
      result = std::string("Runexpected exception: ") + e.what() + "\n";
    }
    const char* p = result.data();
    size_t left = result.size();
    while (left > 0) {
      const ssize_t n = write(pipeFds[1], p, left);
      if (n <= 0) break;
      p += n;
      left -= static_cast<size_t>(n);
    }
    _exit(0);
  }
  close(pipeFds[1]);
  if (pid < 0) {
    close(pipeFds[0]);
    run.skipped = true;
    run.output = "fork failed";
    return run;
  }
  std::string all;
  char chunk[4096];
  ssize_t n;
  while ((n = read(pipeFds[0], chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) all.append(chunk, static_cast<size_t>(n));
  }
  close(pipeFds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (all.empty()) {
    run.output = "child died without a result";
    return run;
  }
  run.skipped = all[0] == 'S';
  run.output = all.substr(1);
  return run;
}

}  // namespace testing
}  // namespace zel
}  // namespace vq

// Runs the body (a lambda, the macro's last argument) in namespaces; skips the test when they cannot be made here, else expects no failures.
#define VQ_EXPECT_IN_NAMESPACES(withMounts, ...)                                       \
  do {                                                                                 \
    const ::vq::zel::testing::NamespaceRun vqRun =                                     \
        ::vq::zel::testing::RunInNamespaces((withMounts), (__VA_ARGS__));                 \
    if (vqRun.skipped) GTEST_SKIP() << "namespaces not available: " << vqRun.output;   \
    EXPECT_EQ(vqRun.output, "");                                                       \
  } while (0)
