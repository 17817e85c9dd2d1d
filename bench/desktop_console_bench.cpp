// QMT_NetworkCommunication_sendConsoleLine of the built library to a driver station's TCP client on
// 1740, against raw framed writes of the same messages on an accepted loopback stream. The library
// runs on the product's ports (UDP 1110 and 1150, TCP 1740): nothing else may hold them meanwhile.
// A station thread keeps the link alive with control packets at 50 Hz.
//
// Goal: the library reaches at least half the raw rate (BM_ time at most twice Baseline_ time).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "LoopbackStreams.h"
#include "netcomm/desktop/tests/DesktopModule.h"

namespace {

// A station on 127.0.0.1 sending current-generation packets to 1110 every 20 ms; replies to 1150
// are read away.
class Station {
 public:
  Station() {
    send_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    replies_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = benchnet::LoopbackAddress(1150);
    bound_ = ::bind(replies_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    thread_ = std::thread([this] { Run(); });
  }
  ~Station() {
    running_ = false;
    thread_.join();
    ::close(send_);
    ::close(replies_);
  }
  bool bound() const { return bound_; }
  uint64_t replies() const { return replyCount_; }

 private:
  void Run() {
    uint16_t sequence = 0;
    while (running_) {
      const uint8_t packet[6] = {
          static_cast<uint8_t>(++sequence >> 8), static_cast<uint8_t>(sequence), 1, 0, 0, 0};
      sockaddr_in to = benchnet::LoopbackAddress(1110);
      ::sendto(send_, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
      pollfd p{replies_, POLLIN, 0};
      uint8_t buffer[2048];
      if (::poll(&p, 1, 20) > 0 && ::recv(replies_, buffer, sizeof buffer, 0) > 0) ++replyCount_;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  int send_ = -1;
  int replies_ = -1;
  bool bound_ = false;
  std::atomic<bool> running_{true};
  std::atomic<uint64_t> replyCount_{0};
  std::thread thread_;
};

void BM_DesktopConsoleLine(benchmark::State& state) {
  const std::string line = benchnet::Line(state.range(0));
  desktoptest::DesktopModule library;
  library.Reserve();
  {
    Station station;
    if (!station.bound()) {
      state.SkipWithError("UDP 1150 is in use");
      library.Unreserve();
      return;
    }
    while (station.replies() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const int client = benchnet::ConnectLoopback(1740);
    if (client < 0) {
      state.SkipWithError("cannot connect to 1740");
    } else {
      // The first line that arrives shows the stream is served.
      pollfd p{client, POLLIN, 0};
      while (::poll(&p, 1, 0) == 0) {
        library.SendConsoleLine("ready");
        ::poll(&p, 1, 20);
      }
      benchnet::Drain drain(client);
      for (auto _ : state) library.SendConsoleLine(line.c_str());
      state.SetItemsProcessed(state.iterations());
    }
    ::close(client);
  }
  library.Unreserve();
}

void Baseline_DesktopConsoleLine(benchmark::State& state) { benchnet::RawConsoleLines(state); }

BENCHMARK(BM_DesktopConsoleLine)->Arg(80)->Arg(1000);
BENCHMARK(Baseline_DesktopConsoleLine)->Arg(80)->Arg(1000);

}  // namespace
