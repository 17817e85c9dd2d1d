// Control packet to status reply on loopback through the link object, against a bare UDP echo loop
// on the same loopback: the cost of selecting, decoding, acting on and answering a packet.
//
// Both sides have the same shape: the driver station sends from one socket and takes the replies on
// another; the answering thread receives on a socket with the link's receive buffer size and replies
// from a socket of its own with a datagram of the status reply's size. Every thread of the program
// runs on one CPU while a benchmark runs (BenchPinning.h), so the ratio compares CPU work, not where
// the scheduler put the answering thread.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "BenchPinning.h"
#include "LoopbackStreams.h"
#include "netcomm/link/NetworkCommunication.h"

namespace {

class Socket {
 public:
  Socket() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = benchnet::LoopbackAddress(0);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~Socket() { ::close(fd_); }
  void sendTo(uint16_t port, const uint8_t* data, size_t n) {
    sockaddr_in a = benchnet::LoopbackAddress(port);
    ::sendto(fd_, data, n, 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  // The size of the next datagram, waiting at most timeoutMs; -1 when none came.
  ssize_t receive(int timeoutMs) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return -1;
    uint8_t buffer[2048];
    return ::recv(fd_, buffer, sizeof buffer, 0);
  }
  void setReceiveBuffer(int bytes) {
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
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
// The link's status reply to that packet once the first has been answered, and the receive buffer
// of the link's control sockets.
constexpr size_t kReplySize = 8;
constexpr int kLinkReceiveBuffer = 5200;
constexpr double kWarmUpSeconds = 0.2;

void BM_DsRoundtrip(benchmark::State& state) {
  benchpin::OneCpu pin;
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
  ssize_t replySize = 0;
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
    replySize = replies.receive(1000);
    if (replySize < 0) ++lost;
  }
  state.counters["lost"] = static_cast<double>(lost);
  // Should equal kReplySize, which the baseline sends.
  state.counters["replyBytes"] = static_cast<double>(replySize);
  delete link;
}

void Baseline_DsRoundtrip(benchmark::State& state) {
  benchpin::OneCpu pin;
  Socket ds;
  Socket replies;
  Socket echo;
  Socket echoSend;
  echo.setReceiveBuffer(kLinkReceiveBuffer);
  std::atomic<bool> running{true};
  std::thread server([&] {
    uint8_t buffer[2048];
    const uint8_t reply[kReplySize] = {};
    while (running) {
      pollfd p{echo.fd(), POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      sockaddr_in from{};
      socklen_t length = sizeof from;
      if (::recvfrom(echo.fd(), buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from),
                     &length) >= 0) {
        echoSend.sendTo(replies.port(), reply, sizeof reply);
      }
    }
  });
  uint8_t packet[kPacketSize];
  uint16_t seq = 0;
  int64_t lost = 0;
  for (auto _ : state) {
    FillPacket(packet, ++seq);
    ds.sendTo(echo.port(), packet, kPacketSize);
    if (replies.receive(1000) < 0) ++lost;
  }
  state.counters["lost"] = static_cast<double>(lost);
  running = false;
  server.join();
}

BENCHMARK(BM_DsRoundtrip)->UseRealTime()->MinWarmUpTime(kWarmUpSeconds);
BENCHMARK(Baseline_DsRoundtrip)->UseRealTime()->MinWarmUpTime(kWarmUpSeconds);

}  // namespace
