// Console lines through the current decoder's send path to a TCP client on loopback, against raw
// framed writes of the same messages on the same kind of socket (an accepted loopback stream). A
// thread on the client side reads everything as it arrives in both cases.
//
// Goal: the decoder reaches at least half the raw rate (BM_ time at most twice Baseline_ time).
// Both run with every thread of the program on one CPU (BenchPinning.h).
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

#include "BenchPinning.h"
#include "LoopbackStreams.h"
#include "netcomm/decoders/MonotonicClock.h"
#include "netcomm/decoders/ProtocolDecoder1.h"

namespace {

using benchnet::ConnectLoopback;
using benchnet::Drain;
using benchnet::Line;

constexpr double kWarmUpSeconds = 0.2;

void BM_TcpConsoleLine(benchmark::State& state) {
  benchpin::OneCpu pin;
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
  benchpin::OneCpu pin;
  benchnet::RawConsoleLines(state);
}

BENCHMARK(BM_TcpConsoleLine)->Arg(80)->Arg(1000)->UseRealTime()->MinWarmUpTime(kWarmUpSeconds);
BENCHMARK(Baseline_TcpConsoleLine)
    ->Arg(80)
    ->Arg(1000)
    ->UseRealTime()
    ->MinWarmUpTime(kWarmUpSeconds);

}  // namespace
