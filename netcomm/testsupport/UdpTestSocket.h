// A UDP socket on 127.0.0.1 with an ephemeral port, for tests that play a driver station or capture
// what a decoder sends. Receives wait at most a given time, so a missing datagram fails the test
// instead of hanging it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

class UdpTestSocket {
 public:
  struct Datagram {
    std::vector<uint8_t> bytes;
    uint16_t fromPort = 0;
  };

  UdpTestSocket() : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    if (fd_ < 0) throw std::runtime_error("socket");
    int size = 1 << 20;
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    sockaddr_in a = Loopback(0);
    socklen_t len = sizeof a;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      close(fd_);
      throw std::runtime_error("bind");
    }
    port_ = ntohs(a.sin_port);
  }
  ~UdpTestSocket() { close(fd_); }
  UdpTestSocket(const UdpTestSocket&) = delete;
  UdpTestSocket& operator=(const UdpTestSocket&) = delete;

  uint16_t Port() const { return port_; }

  void SendTo(uint16_t port, const std::vector<uint8_t>& bytes) {
    sockaddr_in a = Loopback(port);
    if (sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a) !=
        static_cast<ssize_t>(bytes.size())) {
      throw std::runtime_error("sendto");
    }
  }

  // The next datagram (at most 2048 bytes), or none within timeoutMs.
  std::optional<Datagram> Receive(int timeoutMs = 2000) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) != 1) return std::nullopt;
    Datagram d;
    d.bytes.resize(2048);
    sockaddr_in from{};
    socklen_t len = sizeof from;
    ssize_t n =
        recvfrom(fd_, d.bytes.data(), d.bytes.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) return std::nullopt;
    d.bytes.resize(static_cast<size_t>(n));
    d.fromPort = ntohs(from.sin_port);
    return d;
  }

  static constexpr uint32_t kLoopbackAddress = 0x7F000001;  // 127.0.0.1, host order

 private:
  static sockaddr_in Loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(kLoopbackAddress);
    return a;
  }

  int fd_;
  uint16_t port_ = 0;
};
