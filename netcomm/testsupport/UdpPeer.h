// Loopback UDP for tests and benchmarks that play a driver station, a stranger or a capture of what
// a decoder sends. Receives wait at most a given time, so a missing datagram fails a test instead
// of hanging it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "netcomm/testsupport/WaitFor.h"

namespace nettest {

constexpr uint32_t kLoopbackAddress = 0x7F000001;  // 127.0.0.1, host order

// 127.0.0.1:port as a socket address.
inline sockaddr_in LoopbackAddress(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(kLoopbackAddress);
  return a;
}

// Another loopback address ("127.0.0.2" plays a stranger) and port.
inline sockaddr_in LoopbackAddress(uint16_t port, const char* address) {
  sockaddr_in a = LoopbackAddress(port);
  ::inet_pton(AF_INET, address, &a.sin_addr);
  return a;
}

// Datagrams the kernel dropped, for want of room in their receive buffers, at the IPv4 UDP sockets
// of this network namespace bound to `port` (the drops column of /proc/net/udp). Lets a test tell a
// datagram that its receiver never saw from one that the receiver lost.
inline uint64_t KernelDrops(uint16_t port) {
  std::FILE* table = std::fopen("/proc/net/udp", "r");
  if (table == nullptr) return 0;
  uint64_t drops = 0;
  char line[512];
  std::fgets(line, sizeof line, table);  // the heading
  while (std::fgets(line, sizeof line, table) != nullptr) {
    unsigned localPort = 0;
    unsigned long long lineDrops = 0;
    // sl local rem st tx:rx tr:when retrnsmt uid timeout inode ref pointer drops
    if (std::sscanf(line, " %*u: %*x:%x %*x:%*x %*x %*x:%*x %*x:%*x %*x %*u %*u %*u %*u %*x %llu",
                    &localPort, &lineDrops) == 2 &&
        localPort == port) {
      drops += lineDrops;
    }
  }
  std::fclose(table);
  return drops;
}

// A UDP socket bound to a loopback address and port (0: any), with a 1 MiB receive buffer so that
// a burst the test provokes is not lost in the kernel. `reuseAddress` lets it share a fixed port;
// without it, binding a port that the code under test holds fails, which tests check.
class UdpPeer {
 public:
  using Bytes = std::vector<uint8_t>;

  struct Datagram {
    Bytes bytes;
    uint16_t fromPort = 0;
  };

  explicit UdpPeer(const char* address = "127.0.0.1", uint16_t port = 0,
                   bool reuseAddress = false) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (reuseAddress) {
      int one = 1;
      ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    }
    int size = 1 << 20;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    sockaddr_in a = LoopbackAddress(port, address);
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    socklen_t length = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length);
    port_ = ntohs(a.sin_port);
  }
  ~UdpPeer() { ::close(fd_); }
  UdpPeer(const UdpPeer&) = delete;
  UdpPeer& operator=(const UdpPeer&) = delete;

  bool bound() const { return bound_; }
  uint16_t port() const { return port_; }
  int fd() const { return fd_; }

  // True when the whole datagram went out.
  bool sendTo(uint16_t port, const Bytes& data, const char* address = "127.0.0.1") {
    sockaddr_in a = LoopbackAddress(port, address);
    return ::sendto(fd_, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a) ==
           static_cast<ssize_t>(data.size());
  }

  // The next datagram and its sender's port, or none within timeoutMs.
  std::optional<Datagram> next(int timeoutMs = kWaitMs) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return std::nullopt;
    uint8_t buffer[4096];
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t n =
        ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (n < 0) return std::nullopt;
    return Datagram{Bytes(buffer, buffer + n), ntohs(from.sin_port)};
  }

  // The next datagram within timeoutMs, or false.
  bool receive(Bytes& out, int timeoutMs = kWaitMs) {
    std::optional<Datagram> d = next(timeoutMs);
    if (!d) return false;
    out = std::move(d->bytes);
    return true;
  }

  // True when nothing arrives within timeoutMs.
  bool quiet(int timeoutMs = 300) { return !next(timeoutMs); }

  // Drops whatever is waiting.
  void drain() {
    while (next(0)) {
    }
  }

 private:
  int fd_ = -1;
  bool bound_ = false;
  uint16_t port_ = 0;
};

}  // namespace nettest
