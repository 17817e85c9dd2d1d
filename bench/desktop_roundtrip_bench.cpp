// Control packet to status reply on loopback through the desktop link object, against a bare UDP
// echo loop on the same loopback: the cost of selecting, decoding, acting on and answering a packet.
//
// Goals: median latency at most 1.5x the echo's (counter median_us in both); every packet of a 1 kHz
// stream answered for 10 s (counter missed, 0 in both).
#include "netcomm/desktop/ProcessLink.h"

#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "LoopbackStreams.h"
#include "netcomm/testsupport/UdpPeer.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

// An enabled teleoperated control packet with two joystick records, as a driver station sends it.
Bytes Packet(uint16_t seq) {
  return {static_cast<uint8_t>(seq >> 8),
          static_cast<uint8_t>(seq),
          1,
          0x04,
          0,
          2,
          10,
          12,
          4,
          1,
          2,
          3,
          4,
          12,
          0x55,
          0x0F,
          0,
          9,
          12,
          2,
          0x7F,
          0x80,
          8,
          0x81,
          1,
          0,
          90};
}

// Decoders as the product makes them, with the current generation's TCP streams on ports the system
// chooses.
std::unique_ptr<ProtocolDecoder> Decoders(const uint8_t* packet, uint32_t length) {
  return ProtocolDecoder::create(packet, length, ProtocolDecoder::TcpPorts{0, 0, true});
}

// The desktop link on its own receive ports, replying to replyPort.
class Link {
 public:
  explicit Link(uint16_t replyPort) {
    NetworkCommunication::Settings settings;
    settings.controlPort = 0;
    settings.secondaryControlPort = 0;
    settings.replyPort = replyPort;
    settings.decoderFactory = Decoders;
    LinkUse link = ProcessLink::Use(&settings);
    port_ = link->boundControlPort();
  }
  ~Link() { ProcessLink::Destroy(); }
  uint16_t port() const { return port_; }

 private:
  uint16_t port_ = 0;
};

// Sends every datagram back to where it came from.
class Echo {
 public:
  Echo() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = benchnet::LoopbackAddress(0);
    socklen_t length = sizeof a;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~Echo() {
    running_ = false;
    thread_.join();
    ::close(fd_);
  }
  uint16_t port() const { return port_; }

 private:
  void Run() {
    uint8_t buffer[2048];
    while (running_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      sockaddr_in from{};
      socklen_t length = sizeof from;
      const ssize_t n =
          ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
      if (n >= 0) {
        ::sendto(fd_, buffer, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&from),
                 length);
      }
    }
  }
  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> running_{true};
  std::thread thread_;
};

// One packet, one answer per iteration; the median of the round trips as a counter.
void Roundtrips(benchmark::State& state, nettest::UdpPeer& ds, uint16_t port,
                nettest::UdpPeer& replies) {
  uint16_t seq = 0;
  int64_t lost = 0;
  std::vector<double> times;
  for (auto _ : state) {
    // The decoder counts without wrap-around: restart the count through a resync run.
    if (seq >= 30000) {
      state.PauseTiming();
      for (uint16_t s = 1; s <= 3; ++s) {
        ds.sendTo(port, Packet(s));
        replies.next(50);
      }
      seq = 3;
      state.ResumeTiming();
    }
    const Bytes packet = Packet(++seq);
    const Clock::time_point start = Clock::now();
    ds.sendTo(port, packet);
    if (!replies.next(1000)) ++lost;
    times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
  state.counters["median_us"] = times.empty() ? 0 : times[times.size() / 2];
  state.counters["lost"] = static_cast<double>(lost);
}

void BM_DesktopRoundtrip(benchmark::State& state) {
  nettest::UdpPeer ds;
  nettest::UdpPeer replies;
  Link link(replies.port());
  Roundtrips(state, ds, link.port(), replies);
}

void Baseline_DesktopRoundtrip(benchmark::State& state) {
  nettest::UdpPeer ds;
  Echo echo;
  Roundtrips(state, ds, echo.port(), ds);
}

// A 1 kHz stream for 10 s; a reader counts the answers.
void Stream(benchmark::State& state, nettest::UdpPeer& ds, uint16_t port,
            nettest::UdpPeer& replies) {
  constexpr int kPackets = 10000;
  for (auto _ : state) {
    std::atomic<int> answered{0};
    std::atomic<bool> reading{true};
    std::thread reader([&] {
      while (reading) {
        if (replies.next(20)) ++answered;
      }
      while (replies.next(0)) ++answered;
    });
    Clock::time_point next = Clock::now();
    for (int i = 0; i < kPackets; ++i) {
      ds.sendTo(port, Packet(static_cast<uint16_t>(i + 1)));
      next += std::chrono::microseconds(1000);
      std::this_thread::sleep_until(next);
    }
    const Clock::time_point until = Clock::now() + std::chrono::seconds(2);
    while (answered < kPackets && Clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    reading = false;
    reader.join();
    state.counters["missed"] = kPackets - answered.load();
  }
}

void BM_DesktopStream1kHz(benchmark::State& state) {
  nettest::UdpPeer ds;
  nettest::UdpPeer replies;
  Link link(replies.port());
  Stream(state, ds, link.port(), replies);
}

void Baseline_DesktopStream1kHz(benchmark::State& state) {
  nettest::UdpPeer ds;
  Echo echo;
  Stream(state, ds, echo.port(), ds);
}

BENCHMARK(BM_DesktopRoundtrip)->UseRealTime();
BENCHMARK(Baseline_DesktopRoundtrip)->UseRealTime();
BENCHMARK(BM_DesktopStream1kHz)->UseRealTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Baseline_DesktopStream1kHz)->UseRealTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
