// The link object's robot-program paths against their bare equivalents:
// - LinkConsoleLine: console lines through NetworkCommunication::sendConsoleLine (decoder lock, queue
//   flush, sequence number, the current decoder's TCP send) to a driver-station stream on loopback,
//   against raw framed writes of the same messages on an accepted loopback stream. Goal: at least
//   half the raw rate (BM_ time at most twice Baseline_ time).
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

#include "ByteOrder.h"
#include "MonotonicClock.h"
#include "NetworkCommunication.h"
#include "ProtocolDecoder1.h"

namespace {

// The link never sees time pass, so it never counts the link as lost while a benchmark runs.
double FrozenClock() { return 1000.0; }

std::unique_ptr<ProtocolDecoder> StreamDecoder(const uint8_t* packet, uint32_t length) {
  return ProtocolDecoder::create(packet, length, ProtocolDecoder::TcpPorts{0, 0, true});
}

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// Connects to 127.0.0.1:port, retrying while the listener comes up; -1 on failure.
int ConnectLoopback(uint16_t port) {
  for (int attempt = 0; attempt < 5000 && port != 0; ++attempt) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to = Loopback(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) return fd;
    ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return -1;
}

// Reads and drops everything that arrives on fd until destroyed.
class Sink {
 public:
  explicit Sink(int fd) : fd_(fd), thread_([this] { Run(); }) {}
  ~Sink() {
    stop_ = true;
    thread_.join();
  }

 private:
  void Run() {
    std::vector<char> buffer(1 << 16);
    while (!stop_) {
      pollfd p = {fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0 && ::recv(fd_, buffer.data(), buffer.size(), 0) <= 0) break;
    }
  }
  int fd_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The process-wide link object on ports of its own; with a driver station, one control packet
// creates the current-generation decoder.
class BenchLink {
 public:
  explicit BenchLink(bool withDriverStation) {
    udp_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(0);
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
    sockaddr_in to = Loopback(link_->boundControlPort());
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

 private:
  int udp_ = -1;
  NetworkCommunication* link_ = nullptr;
};

std::string Line(int64_t length) { return std::string(static_cast<size_t>(length), 'c') + "\n"; }

void BM_LinkConsoleLine(benchmark::State& state) {
  const std::string line = Line(state.range(0));
  BenchLink bench(true);
  NetworkCommunication* link = bench.link();
  int client = ConnectLoopback(bench.streamPort());
  if (client < 0) {
    state.SkipWithError("cannot connect");
    return;
  }
  while (!link->withDecoder([](ProtocolDecoder* d) { return d != nullptr && d->isTcpConnected(); })) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  {
    Sink sink(client);
    for (auto _ : state) link->sendConsoleLine(line);
    state.counters["queued"] = static_cast<double>(link->queuedConsoleLines());
  }
  ::close(client);
  state.SetItemsProcessed(state.iterations());
}

void Baseline_LinkConsoleLine(benchmark::State& state) {
  const std::string line = Line(state.range(0));
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr = Loopback(0);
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
    Sink sink(client);
    // Tag 12: size, tag, time, sequence, the line without its newline; framed afresh each time.
    const size_t text = line.size() - 1;
    std::vector<uint8_t> message(text + 9);
    uint16_t sequence = 0;
    for (auto _ : state) {
      nByteOrder::StoreBE16(message.data(), static_cast<uint16_t>(text + 7));
      message[2] = 12;
      nByteOrder::StoreBEFloat(message.data() + 3, static_cast<float>(GetMonotonicSeconds()));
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

BENCHMARK(BM_LinkConsoleLine)->Arg(80)->Arg(1000);
BENCHMARK(Baseline_LinkConsoleLine)->Arg(80)->Arg(1000);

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
