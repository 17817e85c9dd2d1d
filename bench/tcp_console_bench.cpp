// Console lines through the current decoder's send path to a TCP client on loopback, against raw
// framed writes of the same messages on the same kind of socket (an accepted loopback stream). A
// thread on the client side reads everything as it arrives in both cases.
//
// Goal: the decoder reaches at least half the raw rate (BM_ time at most twice Baseline_ time).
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

#include "ByteOrder.h"
#include "MonotonicClock.h"
#include "ProtocolDecoder1.h"

namespace {

// Connects to 127.0.0.1:port, retrying while the listener comes up; -1 on failure.
int ConnectLoopback(uint16_t port) {
  for (int attempt = 0; attempt < 5000; ++attempt) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (port != 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) return fd;
    ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return -1;
}

// Reads and drops everything that arrives on fd until stopped; counts the bytes.
class Drain {
 public:
  explicit Drain(int fd) : fd_(fd), thread_([this] { Run(); }) {}
  ~Drain() {
    stop_.store(true);
    thread_.join();
  }
  uint64_t Bytes() const { return bytes_.load(); }

 private:
  void Run() {
    std::vector<char> sink(1 << 16);
    while (!stop_.load()) {
      pollfd p = {fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      ssize_t n = ::recv(fd_, sink.data(), sink.size(), 0);
      if (n <= 0) break;
      bytes_ += static_cast<uint64_t>(n);
    }
  }

  int fd_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> bytes_{0};
  std::thread thread_;
};

std::string Line(int64_t length) { return std::string(static_cast<size_t>(length), 'c') + "\n"; }

void BM_TcpConsoleLine(benchmark::State& state) {
  const std::string line = Line(state.range(0));
  ProtocolDecoder1 decoder(ProtocolDecoder::TcpPorts{0, 0});
  while (decoder.tcpPrimaryPort() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  int client = ConnectLoopback(decoder.tcpPrimaryPort());
  if (client < 0) {
    state.SkipWithError("cannot connect");
    return;
  }
  while (!decoder.isTcpConnected()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  {
    Drain drain(client);
    uint16_t sequence = 0;
    int64_t failed = 0;
    for (auto _ : state) {
      failed += decoder.sendConsoleLine(GetMonotonicSeconds(), ++sequence, line) != 0;
    }
    state.counters["failed"] = static_cast<double>(failed);
  }
  ::close(client);
  state.SetItemsProcessed(state.iterations());
}

void Baseline_TcpConsoleLine(benchmark::State& state) {
  const std::string line = Line(state.range(0));
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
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
    // The same message the decoder sends: size, tag 12, time, sequence, the line without its
    // newline; framed afresh for every write.
    const size_t text = line.size() - 1;
    std::vector<uint8_t> message(text + 9);
    const float base = static_cast<float>(GetMonotonicSeconds());
    uint16_t sequence = 0;
    for (auto _ : state) {
      nByteOrder::StoreBE16(message.data(), static_cast<uint16_t>(text + 7));
      message[2] = 12;
      nByteOrder::StoreBEFloat(message.data() + 3, static_cast<float>(GetMonotonicSeconds()) - base);
      nByteOrder::StoreBE16(message.data() + 7, ++sequence);
      std::memcpy(message.data() + 9, line.data(), text);
      size_t at = 0;
      while (at < message.size()) {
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

BENCHMARK(BM_TcpConsoleLine)->Arg(80)->Arg(1000);
BENCHMARK(Baseline_TcpConsoleLine)->Arg(80)->Arg(1000);

}  // namespace
