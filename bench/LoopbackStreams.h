// Loopback TCP pieces shared by the console-line benchmarks: a client that connects while the
// listener comes up, a reader thread that drains what arrives, and the raw baseline that writes
// framed console-line messages on an accepted loopback stream.
#pragma once

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "netcomm/decoders/ByteOrder.h"
#include "netcomm/decoders/MonotonicClock.h"
#include "netcomm/testsupport/UdpPeer.h"

namespace benchnet {

using nettest::LoopbackAddress;

// Connects to 127.0.0.1:port, retrying while the listener comes up; -1 on failure.
inline int ConnectLoopback(uint16_t port) {
  for (int attempt = 0; attempt < 5000 && port != 0; ++attempt) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to = LoopbackAddress(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) return fd;
    ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return -1;
}

// Reads and drops everything that arrives on fd until destroyed.
class Drain {
 public:
  explicit Drain(int fd) : fd_(fd), thread_([this] { Run(); }) {}
  ~Drain() {
    stop_.store(true);
    thread_.join();
  }
  Drain(const Drain&) = delete;
  Drain& operator=(const Drain&) = delete;

 private:
  void Run() {
    std::vector<char> sink(1 << 16);
    while (!stop_.load()) {
      pollfd p = {fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      if (::recv(fd_, sink.data(), sink.size(), 0) <= 0) break;
    }
  }

  int fd_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

inline std::string Line(int64_t length) {
  return std::string(static_cast<size_t>(length), 'c') + "\n";
}

// The baseline of the console-line benchmarks: the same message the decoder sends (size, tag 12,
// time, sequence, the line without its newline), framed afresh for every write on an accepted
// loopback stream whose client side a Drain reads.
inline void RawConsoleLines(benchmark::State& state) {
  const std::string line = Line(state.range(0));
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr = LoopbackAddress(0);
  socklen_t length = sizeof addr;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener, 1) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    state.SkipWithError("cannot listen");
    ::close(listener);
    return;
  }
  int client = ConnectLoopback(ntohs(addr.sin_port));
  int server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ::close(listener);
  {
    Drain drain(client);
    const size_t text = line.size() - 1;
    std::vector<uint8_t> message(text + 9);
    const float base = static_cast<float>(GetMonotonicSeconds());
    uint16_t sequence = 0;
    for (auto _ : state) {
      nByteOrder::StoreBE16(message.data(), static_cast<uint16_t>(text + 7));
      message[2] = 12;
      nByteOrder::StoreBEFloat(message.data() + 3,
                               static_cast<float>(GetMonotonicSeconds()) - base);
      nByteOrder::StoreBE16(message.data() + 7, ++sequence);
      std::memcpy(message.data() + 9, line.data(), text);
      for (size_t at = 0; at < message.size();) {
        ssize_t n = ::send(server, message.data() + at, message.size() - at, MSG_NOSIGNAL);
        if (n <= 0) break;
        at += static_cast<size_t>(n);
      }
    }
  }
  ::close(server);
  ::close(client);
  state.SetItemsProcessed(state.iterations());
}

}  // namespace benchnet
