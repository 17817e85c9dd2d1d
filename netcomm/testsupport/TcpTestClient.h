// A driver station's TCP stream for the tests: a real loopback client with bounded waits.
//
// Connect retries until the listener is up (the connection listens on its own thread and reopens
// its listener from time to time). Reads wait at most a few seconds, so a missing message fails the
// test instead of hanging it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "netcomm/testsupport/UdpPeer.h"
#include "netcomm/testsupport/WaitFor.h"

namespace tcptest {

using Bytes = std::vector<uint8_t>;
constexpr int kWaitMs = 5000;

using nettest::WaitFor;

// A framed message: size (big-endian, tag + data) then tag and data.
inline Bytes Frame(uint8_t tag, const Bytes& data) {
  Bytes m;
  uint32_t size = static_cast<uint32_t>(data.size()) + 1;
  m.push_back(static_cast<uint8_t>(size >> 8));
  m.push_back(static_cast<uint8_t>(size));
  m.push_back(tag);
  m.insert(m.end(), data.begin(), data.end());
  return m;
}

inline Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

class Client {
 public:
  Client() = default;
  ~Client() { Close(); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Connects to 127.0.0.1:port from `source` (any loopback address, e.g. "127.0.0.2"), retrying
  // until kWaitMs have passed. receiveBuffer > 0 shrinks the socket's receive buffer first.
  bool Connect(uint16_t port, const char* source = "127.0.0.1", int receiveBuffer = 0) {
    return WaitFor([&] {
      Close();
      fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd_ < 0) return false;
      // Lets the listener reopen on a port that this socket happens to hold for a moment.
      int one = 1;
      ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
      if (receiveBuffer > 0) {
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
      }
      sockaddr_in local{};
      local.sin_family = AF_INET;
      ::inet_pton(AF_INET, source, &local.sin_addr);
      if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return false;
      sockaddr_in to = nettest::LoopbackAddress(port);
      if (port == 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        return false;
      }
      // While nothing listens, a retry can draw the target port itself as its ephemeral port and
      // connect the socket to itself.
      sockaddr_in self{};
      socklen_t length = sizeof self;
      if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&self), &length) == 0 &&
          self.sin_port == to.sin_port && self.sin_addr.s_addr == to.sin_addr.s_addr) {
        return false;
      }
      ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      return true;
    });
  }

  bool Send(const Bytes& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
      ssize_t n = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return false;
      at += static_cast<size_t>(n);
    }
    return true;
  }

  // Exactly n bytes, or fewer when the stream ends or nothing arrives for ms.
  Bytes Receive(size_t n, int ms = kWaitMs) {
    Bytes out(n);
    size_t at = 0;
    while (at < n) {
      pollfd p = {fd_, POLLIN, 0};
      if (::poll(&p, 1, ms) <= 0) break;
      ssize_t got = ::recv(fd_, out.data() + at, n - at, 0);
      if (got <= 0) break;
      at += static_cast<size_t>(got);
    }
    out.resize(at);
    return out;
  }

  // The next whole framed message (prefix included), or what arrived of it.
  Bytes ReceiveMessage(int ms = kWaitMs) {
    Bytes prefix = Receive(2, ms);
    if (prefix.size() < 2) return prefix;
    size_t size = (static_cast<size_t>(prefix[0]) << 8) | prefix[1];
    Bytes rest = Receive(size, ms);
    prefix.insert(prefix.end(), rest.begin(), rest.end());
    return prefix;
  }

  // True when nothing arrives within ms (and the stream is still open).
  bool Quiet(int ms = 200) {
    pollfd p = {fd_, POLLIN, 0};
    return ::poll(&p, 1, ms) == 0;
  }

  // True once the server has closed the stream (end of stream or reset), reading away what came
  // before.
  bool ClosedByServer(int ms = kWaitMs) {
    uint8_t sink[4096];
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
      pollfd p = {fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      ssize_t got = ::recv(fd_, sink, sizeof sink, 0);
      if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) return true;
    }
    return false;
  }

  // Closes with a reset instead of an orderly end.
  void Abort() {
    linger l = {1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    Close();
  }

  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

inline uint32_t Loopback(uint8_t last) { return (127u << 24) | last; }

}  // namespace tcptest
