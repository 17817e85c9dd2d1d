// A driver station for the desktop library's tests: loopback UDP peers and the control packets of the
// three generations. Knows nothing of the library, so black-box tests of the built module use it too.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "netcomm/decoders/tests/LegacyRecordBuilder.h"

namespace desktoptest {

using Bytes = std::vector<uint8_t>;

// Waits up to timeoutMs for cond; long by default, since a loaded machine can take seconds for what
// is instant when idle, and a wait that succeeds returns at once.
inline bool WaitFor(const std::function<bool()>& cond, int timeoutMs = 10000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > deadline) return cond();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A UDP socket bound to a loopback address ("127.0.0.2" plays a stranger) and port (0: any).
class Peer {
 public:
  explicit Peer(const char* address = "127.0.0.1", uint16_t port = 0) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int size = 1 << 20;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    sockaddr_in a = Address(address, port);
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    socklen_t length = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length);
    port_ = ntohs(a.sin_port);
  }
  ~Peer() { ::close(fd_); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  bool bound() const { return bound_; }
  uint16_t port() const { return port_; }
  int fd() const { return fd_; }

  void sendTo(uint16_t port, const Bytes& data, const char* address = "127.0.0.1") {
    sockaddr_in a = Address(address, port);
    ::sendto(fd_, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }

  // The next datagram within timeoutMs, or false.
  bool receive(Bytes& out, int timeoutMs = 10000) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return false;
    uint8_t buffer[4096];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n < 0) return false;
    out.assign(buffer, buffer + n);
    return true;
  }

  // True when nothing arrives within timeoutMs.
  bool quiet(int timeoutMs = 300) {
    Bytes ignored;
    return !receive(ignored, timeoutMs);
  }

  void drain() {
    Bytes ignored;
    while (receive(ignored, 0)) {
    }
  }

  static sockaddr_in Address(const char* address, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &a.sin_addr);
    return a;
  }

 private:
  int fd_ = -1;
  bool bound_ = false;
  uint16_t port_ = 0;
};

// ---- Control packets of the three generations ----

constexpr uint8_t kEnabled = 0x04;
constexpr uint8_t kFieldAttached = 0x08;
constexpr uint8_t kEStop = 0x80;
// Current generation: bit 0 test, bit 1 autonomous.
constexpr uint8_t kTest = 0x01;
constexpr uint8_t kAutonomous = 0x02;

inline Bytes Record(uint8_t id, const Bytes& data) {
  Bytes r = {static_cast<uint8_t>(data.size() + 1), id};
  r.insert(r.end(), data.begin(), data.end());
  return r;
}

// Current generation (protocol byte 1): header and records.
inline Bytes CurrentPacket(uint16_t sequence, uint8_t control = 0, uint8_t request = 0,
                           uint8_t station = 0, const std::vector<Bytes>& records = {}) {
  Bytes p = {static_cast<uint8_t>(sequence >> 8),
             static_cast<uint8_t>(sequence),
             1,
             control,
             request,
             station};
  for (const Bytes& r : records) p.insert(p.end(), r.begin(), r.end());
  return p;
}

// Previous generation (protocol byte 0): the same header; control bit 0 autonomous, 1 test.
inline Bytes PreviousPacket(uint16_t sequence, uint8_t control = 0) {
  return {static_cast<uint8_t>(sequence >> 8), static_cast<uint8_t>(sequence), 0, control, 0, 0};
}

// Legacy generation: a 1024-byte record with its CRC; control bit 2 resync marker (a station's first
// packets carry it, and the generation is told by it), 5 enabled, 6 not e-stopped.
inline Bytes LegacyPacket(uint16_t sequence, uint8_t control = 0x44) {
  return LegacyRecordBuilder(sequence, control).Bytes();
}

}  // namespace desktoptest
