// Helpers for the NetCommRPC tests: binary-protocol byte fixtures, test socket names and plain
// socket I/O with bounded waits.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>

#include "netcomm/testsupport/WaitFor.h"

namespace rpctest {

inline std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

inline std::string I32(int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  return B({static_cast<int>(u >> 24), static_cast<int>((u >> 16) & 0xFF),
            static_cast<int>((u >> 8) & 0xFF), static_cast<int>(u & 0xFF)});
}

inline std::string Str(const std::string& s) { return I32(static_cast<int32_t>(s.size())) + s; }

// Message types on the wire.
constexpr int kCall = 1, kReply = 2, kException = 3, kOneway = 4;

// A message header in the strict (versioned) form.
inline std::string Header(const std::string& name, int type, int32_t seqid) {
  return B({0x80, 0x01, 0x00, type}) + Str(name) + I32(seqid);
}

// A message header in the old form without version word.
inline std::string OldHeader(const std::string& name, int type, int32_t seqid) {
  return Str(name) + B({type}) + I32(seqid);
}

// The body of a TApplicationException: field 1 message, field 2 type, stop.
inline std::string AppException(const std::string& message, int32_t type) {
  return B({11, 0, 1}) + Str(message) + B({8, 0, 2}) + I32(type) + B({0});
}

// An i32 result envelope: field 0 success, stop.
inline std::string I32Result(int32_t v) { return B({8, 0, 0}) + I32(v) + B({0}); }

constexpr int32_t kUnknown = 0, kUnknownMethod = 1;

// A socket name of this test process that no other test shares.
inline std::string UniqueSocketPath(const std::string& tag) {
  static std::atomic<int> counter{0};
  std::string path(1, '\0');
  path += "qmt_rpc_test_" + tag + "_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
  path.push_back('\0');
  return path;
}

using nettest::WaitFor;

inline bool SendAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Reads exactly `n` bytes, waiting at most about ten seconds; fewer when the peer closes first.
inline std::string ReadExactly(int fd, size_t n) {
  std::string out;
  char buf[4096];
  while (out.size() < n) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) break;
    const ssize_t got = ::recv(fd, buf, std::min(sizeof(buf), n - out.size()), 0);
    if (got <= 0) break;
    out.append(buf, static_cast<size_t>(got));
  }
  return out;
}

// True when the peer has closed the connection (waiting at most a minute), after discarding
// whatever it sent before. The server closes at once after bytes it refuses, and within its 5 s
// message limit after a stall, but under a sanitizer on a loaded machine its accepting thread and
// worker have been seen to wait more than ten seconds for a processor; a close that comes returns
// at once, only a failing test waits the minute.
inline bool PeerCloses(int fd) {
  char buf[4096];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    const int ready = left.count() > 0 ? ::poll(&p, 1, static_cast<int>(left.count())) : 0;
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t got = ::recv(fd, buf, sizeof(buf), 0);
    if (got == 0) return true;
    if (got < 0) return errno == ECONNRESET;
  }
}

// True when nothing arrives within `ms` milliseconds.
inline bool NothingArrives(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, ms) == 0;
}

// Owns a descriptor.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd& operator=(Fd&& o) noexcept {
    reset(o.release());
    return *this;
  }
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

}  // namespace rpctest
