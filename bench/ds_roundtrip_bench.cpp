// Control packet to status reply on loopback through the link object, against a bare UDP echo loop
// on the same loopback: the cost of selecting, decoding, acting on and answering a packet.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "LoopbackStreams.h"
#include "netcomm/link/NetworkCommunication.h"

namespace {

class Socket {
 public:
  Socket() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(0);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~Socket() { ::close(fd_); }
  static sockaddr_in Loopback(uint16_t port) { return benchnet::Loopback(port); }
  void sendTo(uint16_t port, const uint8_t* data, size_t n) {
    sockaddr_in a = Loopback(port);
    ::sendto(fd_, data, n, 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  bool receive(int timeoutMs) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return false;
    uint8_t buffer[2048];
    return ::recv(fd_, buffer, sizeof buffer, 0) >= 0;
  }
  int fd() const { return fd_; }
  uint16_t port() const { return port_; }

 private:
  int fd_;
  uint16_t port_ = 0;
};

// An enabled teleoperated control packet with one joystick record, as a driver station sends it.
void FillPacket(uint8_t* p, uint16_t seq) {
  const uint8_t packet[] = {0, 0, 1, 0x04, 0, 0, 10, 12, 4, 1, 2, 3, 4, 12, 0x55, 0x0F, 0};
  std::copy(packet, packet + sizeof packet, p);
  p[0] = static_cast<uint8_t>(seq >> 8);
  p[1] = static_cast<uint8_t>(seq);
}
constexpr size_t kPacketSize = 17;

void BM_DsRoundtrip(benchmark::State& state) {
  Socket ds;
  Socket replies;
  NetworkCommunication::Settings settings;
  settings.controlPort = 0;
  settings.secondaryControlPort = 0;
  settings.replyPort = replies.port();
  NetworkCommunication::setSettings(settings);
  NetworkCommunication* link = NetworkCommunication::getInstance();
  const uint16_t port = link->boundControlPort();
  uint8_t packet[kPacketSize];
  uint16_t seq = 0;
  int64_t lost = 0;
  for (auto _ : state) {
    if (seq >= 30000) {
      // The decoder counts without wrap-around: restart the count through a resync run.
      state.PauseTiming();
      for (uint16_t s = 1; s <= 3; ++s) {
        FillPacket(packet, s);
        ds.sendTo(port, packet, kPacketSize);
        replies.receive(50);
      }
      seq = 3;
      state.ResumeTiming();
    }
    FillPacket(packet, ++seq);
    ds.sendTo(port, packet, kPacketSize);
    if (!replies.receive(1000)) ++lost;
  }
  state.counters["lost"] = static_cast<double>(lost);
  delete link;
}

void Baseline_DsRoundtrip(benchmark::State& state) {
  Socket ds;
  Socket echo;
  std::atomic<bool> running{true};
  std::thread server([&] {
    uint8_t buffer[2048];
    while (running) {
      pollfd p{echo.fd(), POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      sockaddr_in from{};
      socklen_t len = sizeof from;
      ssize_t n = ::recvfrom(echo.fd(), buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n >= 0) ::sendto(echo.fd(), buffer, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&from), len);
    }
  });
  uint8_t packet[kPacketSize];
  uint16_t seq = 0;
  for (auto _ : state) {
    FillPacket(packet, ++seq);
    ds.sendTo(echo.port(), packet, kPacketSize);
    ds.receive(1000);
  }
  running = false;
  server.join();
}

BENCHMARK(BM_DsRoundtrip)->UseRealTime();
BENCHMARK(Baseline_DsRoundtrip)->UseRealTime();

}  // namespace
