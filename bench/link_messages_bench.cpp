// The link object's robot-program paths against their bare equivalents:
// - LinkConsoleLine: console lines through NetworkCommunication::sendConsoleLine (decoder lock, queue
//   flush, sequence number, the current decoder's TCP send) to a driver-station stream on loopback,
//   against raw framed writes of the same messages on an accepted loopback stream. Goal: at least
//   half the raw rate (BM_ time at most twice Baseline_ time). Both run with every thread of the
//   program on one CPU (BenchPinning.h): the writer, the reader and the link's threads.
// - ReplyUnderConsoleLoad: UDP reply round trips while console lines stream to the driver station's
//   TCP client, against the same round trips without them. Goal: no effect on the reply latency.
// - EventWake: an event fired as after an accepted packet until a robot program's checkEvent returns
//   it, against a bare condition-variable wake-up with the same handshake. Goal: less than 100 us
//   above the baseline.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BenchPinning.h"
#include "LoopbackStreams.h"
#include "netcomm/decoders/MonotonicClock.h"
#include "netcomm/link/NetworkCommunication.h"
#include "netcomm/decoders/ProtocolDecoder1.h"

namespace {

// The link never sees time pass, so it never counts the link as lost while a benchmark runs.
double FrozenClock() { return 1000.0; }

std::unique_ptr<ProtocolDecoder> StreamDecoder(const uint8_t* packet, uint32_t length) {
  return ProtocolDecoder::create(packet, length, ProtocolDecoder::TcpPorts{0, 0, true});
}

using benchnet::ConnectLoopback;
using benchnet::Drain;
using benchnet::Line;
using benchnet::LoopbackAddress;

// The process-wide link object on ports of its own; with a driver station, one control packet
// creates the current-generation decoder.
class BenchLink {
 public:
  explicit BenchLink(bool withDriverStation) {
    udp_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = LoopbackAddress(0);
    ::bind(udp_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(udp_, reinterpret_cast<sockaddr*>(&a), &len);
    NetworkCommunication::Settings settings;
    settings.controlPort = 0;
    settings.secondaryControlPort = 0;
    settings.replyPort = ntohs(a.sin_port);
    settings.clock = FrozenClock;
    settings.decoderFactory = StreamDecoder;
    NetworkCommunication::setSettings(settings);
    link_ = NetworkCommunication::getInstance();
    if (!withDriverStation) return;
    const uint8_t packet[] = {0, 1, 1, 0, 0, 0};
    sockaddr_in to = LoopbackAddress(link_->boundControlPort());
    ::sendto(udp_, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    while (link_->getCommProtocolVersion() != ProtocolDecoder::kVersionCurrent) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ~BenchLink() {
    delete link_;
    NetworkCommunication::setSettings(NetworkCommunication::Settings());
    ::close(udp_);
  }
  NetworkCommunication* link() { return link_; }

  // Sends the next control packet and waits for its reply; false when none came within a second.
  bool roundTrip() {
    if (sequence_ >= 30000) {
      // The decoder counts without wrap-around: restart the count through a resync run.
      for (sequence_ = 0; sequence_ < 3;) exchange(++sequence_);
    }
    return exchange(++sequence_);
  }

  // A driver-station TCP client on the decoder's primary stream, once the decoder counts it as
  // connected; -1 when it cannot connect.
  int connectStream() {
    int client = ConnectLoopback(streamPort());
    if (client < 0) return -1;
    while (!link_->withDecoder(
        [](ProtocolDecoder* d) { return d != nullptr && d->isTcpConnected(); })) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return client;
  }

 private:
  uint16_t streamPort() {
    uint16_t port = 0;
    for (int i = 0; i < 5000 && port == 0; ++i) {
      port = link_->withDecoder([](ProtocolDecoder* d) -> uint16_t {
        auto* current = dynamic_cast<ProtocolDecoder1*>(d);
        return current != nullptr ? current->tcpPrimaryPort() : 0;
      });
      if (port == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return port;
  }

  bool exchange(uint16_t sequence) {
    const uint8_t packet[] = {
        static_cast<uint8_t>(sequence >> 8), static_cast<uint8_t>(sequence), 1, 0, 0, 0};
    sockaddr_in to = LoopbackAddress(link_->boundControlPort());
    ::sendto(udp_, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    uint8_t reply[1500];
    for (;;) {
      pollfd p = {udp_, POLLIN, 0};
      if (::poll(&p, 1, 1000) <= 0) return false;
      ssize_t n = ::recv(udp_, reply, sizeof reply, 0);
      if (n >= 2 && (reply[0] << 8 | reply[1]) == sequence) return true;
    }
  }

  int udp_ = -1;
  NetworkCommunication* link_ = nullptr;
  uint16_t sequence_ = 1;  // the constructor's packet
};

constexpr double kWarmUpSeconds = 0.2;

void BM_LinkConsoleLine(benchmark::State& state) {
  benchpin::OneCpu pin;
  const std::string line = Line(state.range(0));
  BenchLink bench(true);
  NetworkCommunication* link = bench.link();
  int client = bench.connectStream();
  if (client < 0) {
    state.SkipWithError("cannot connect");
    return;
  }
  {
    Drain drain(client);
    for (auto _ : state) link->sendConsoleLine(line);
    state.counters["queued"] = static_cast<double>(link->queuedConsoleLines());
  }
  ::close(client);
  state.SetItemsProcessed(state.iterations());
}

void Baseline_LinkConsoleLine(benchmark::State& state) {
  benchpin::OneCpu pin;
  benchnet::RawConsoleLines(state);
}

BENCHMARK(BM_LinkConsoleLine)->Arg(80)->Arg(1000)->UseRealTime()->MinWarmUpTime(kWarmUpSeconds);
BENCHMARK(Baseline_LinkConsoleLine)
    ->Arg(80)
    ->Arg(1000)
    ->UseRealTime()
    ->MinWarmUpTime(kWarmUpSeconds);

// The driver station's reply latency while a robot program streams console lines to its TCP client,
// against the same round trips without them. Goal: no effect (a ratio near 1).
void ReplyRoundTrips(benchmark::State& state, bool consoleLoad) {
  BenchLink bench(true);
  NetworkCommunication* link = bench.link();
  int client = bench.connectStream();
  if (client < 0) {
    state.SkipWithError("cannot connect");
    return;
  }
  {
    Drain drain(client);
    std::atomic<bool> running{consoleLoad};
    std::thread printer([&] {
      const std::string line = Line(80);
      while (running) link->sendConsoleLine(line);
    });
    int64_t lost = 0;
    for (auto _ : state) lost += bench.roundTrip() ? 0 : 1;
    running = false;
    printer.join();
    state.counters["lost"] = static_cast<double>(lost);
  }
  ::close(client);
}

void BM_ReplyUnderConsoleLoad(benchmark::State& state) { ReplyRoundTrips(state, true); }
void Baseline_ReplyUnderConsoleLoad(benchmark::State& state) { ReplyRoundTrips(state, false); }

BENCHMARK(BM_ReplyUnderConsoleLoad)->UseRealTime();
BENCHMARK(Baseline_ReplyUnderConsoleLoad)->UseRealTime();

// One wake-up per iteration: the main thread fires, the waiter returns and counts, the main thread
// waits for the count. The same handshake in both benchmarks.
void BM_EventWake(benchmark::State& state) {
  BenchLink bench(false);
  NetworkCommunication* link = bench.link();
  QMTNetComm_Event event;  // (0, 0), fields zero
  link->setEvent(event);
  std::atomic<bool> running{true};
  std::atomic<uint64_t> taken{0};
  std::thread waiter([&] {
    std::vector<QMTNetComm_Event> result;
    while (running) {
      link->checkEvent(result, 100);
      if (!result.empty()) ++taken;
    }
  });
  uint64_t expected = 0;
  for (auto _ : state) {
    link->signalNewDataEvents();
    ++expected;
    while (taken.load() < expected) {
    }
  }
  running = false;
  link->signalNewDataEvents();
  waiter.join();
}

void Baseline_EventWake(benchmark::State& state) {
  std::mutex mutex;
  std::condition_variable condition;
  bool signalled = false;
  std::atomic<bool> running{true};
  std::atomic<uint64_t> taken{0};
  std::thread waiter([&] {
    while (running) {
      std::unique_lock<std::mutex> lock(mutex);
      if (condition.wait_for(lock, std::chrono::seconds(1), [&] { return signalled; })) {
        signalled = false;
        lock.unlock();
        ++taken;
      }
    }
  });
  uint64_t expected = 0;
  for (auto _ : state) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      signalled = true;
    }
    condition.notify_one();
    ++expected;
    while (taken.load() < expected) {
    }
  }
  running = false;
  {
    std::lock_guard<std::mutex> lock(mutex);
    signalled = true;
  }
  condition.notify_one();
  waiter.join();
}

BENCHMARK(BM_EventWake)->UseRealTime();
BENCHMARK(Baseline_EventWake)->UseRealTime();

}  // namespace
