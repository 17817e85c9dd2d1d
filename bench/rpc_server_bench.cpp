// NetCommRPC round trips through the real server on an abstract socket.
//
// BM_GetControlWordRoundTrip: one generated client calling getControlWord, against
// Baseline_GetControlWordRoundTrip: a raw AF_UNIX ping-pong of the same byte sizes (the call's 27
// bytes out, the reply's 45 bytes back) between a client connected to an abstract name and a
// thread on the accepted socket, as with the service. Goal: at least 0.8x the raw calls per
// second, that is a time ratio of at most 1.25. Both run with every thread of the program on one
// CPU (BenchPinning.h), so they compare CPU work, not where the scheduler put the answering thread.
//
// BM_TwelveClients: 12 clients on their own connections and threads sharing a batch of calls,
// against Baseline_TwelveClients: one client making the whole batch. The time ratio is the inverse
// of the aggregate speed-up; goal: a speed-up of at least 4, that is a ratio of at most 0.25, on a
// machine with 5 CPUs free for the run. The speed-up is bounded by the CPUs the run gets, which the
// counter cpus shows (the process's CPU time over the wall time): one client keeps about 0.95 of a
// CPU busy, and a call takes 1.2 to 1.5 times its CPU time when twelve run at once (more switches
// between threads), so a speed-up of 4 needs some 5 CPUs. Where fewer are free, the goal is a
// speed-up of at least 0.6 times the ratio of the two runs' cpus.
//
// The same two pairs with the daemon's real handler over a link object (on ports of the system's
// choice, without a driver station): BM_HandlerGetControlWordRoundTrip and BM_HandlerTwelveClients.
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchPinning.h"
#include "NetCommRPC.h"
#include "netcomm/link/NetworkCommunication.h"
#include "netcomm/rpc/NetCommRPCConnection.h"
#include "netcomm/rpc/NetCommRPCHandler.h"
#include "netcomm/rpc/NetCommRPCServer.h"

namespace {

class ControlWordHandler : public NetCommRPCNull {
 public:
  void getControlWord(ControlWord& out) override {
    out.controlWord = 0x25;
    out.status = 0;
  }
};

std::string BenchSocketPath(const char* tag) {
  std::string path(1, '\0');
  path += std::string("qmt_rpc_bench_") + tag + "_" + std::to_string(getpid());
  path.push_back('\0');
  return path;
}

NetCommRPCServer* StartServer(std::shared_ptr<NetCommRPCIf> handler, const char* tag) {
  auto* s = new NetCommRPCServer(std::move(handler), BenchSocketPath(tag));
  s->start();
  for (int i = 0; i < 1000; ++i) {
    try {
      NetCommRPCConnection probe(s->socketPath());
      break;
    } catch (const apache::thrift::TException&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  return s;
}

// One server for the whole program.
NetCommRPCServer& Server() {
  static NetCommRPCServer* server = StartServer(std::make_shared<ControlWordHandler>(), "fake");
  return *server;
}

// The real handler over the process's link object, which listens on ports of the system's choice.
NetCommRPCServer& HandlerServer() {
  static NetCommRPCServer* server = [] {
    NetworkCommunication::Settings settings;
    settings.controlPort = 0;
    settings.secondaryControlPort = 0;
    NetworkCommunication::setSettings(settings);
    NetworkCommunication::getInstance();
    return StartServer(std::make_shared<NetCommRPCHandler>(), "handler");
  }();
  return *server;
}

constexpr size_t kCallBytes = 27;   // strict header "getControlWord" + empty args
constexpr size_t kReplyBytes = 45;  // strict header + result struct with ControlWord

bool ReadFully(int fd, char* buf, size_t n) {
  size_t done = 0;
  while (done < n) {
    const ssize_t got = ::read(fd, buf + done, n - done);
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

constexpr double kWarmUpSeconds = 0.2;

// A listening stream socket on `path`'s full abstract address; -1 on failure.
int ListenOn(const std::string& path) {
  sockaddr_un address;
  const socklen_t length = FillProxySocketAddress(path, address);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
      ::listen(fd, 1) == 0) {
    return fd;
  }
  if (fd >= 0) ::close(fd);
  return -1;
}

void RawRoundTrip(benchmark::State& state) {
  benchpin::OneCpu pin;
  const std::string path = BenchSocketPath("raw");
  const int listener = ListenOn(path);
  if (listener < 0) {
    state.SkipWithError("cannot listen");
    return;
  }
  const int client = ConnectNetCommRPCSocket(path);
  const int server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ::close(listener);
  std::thread peer([server] {
    char call[kCallBytes];
    const std::string reply(kReplyBytes, 'r');
    while (ReadFully(server, call, sizeof(call)))
      if (::write(server, reply.data(), reply.size()) != static_cast<ssize_t>(reply.size())) break;
  });
  const std::string call(kCallBytes, 'c');
  char reply[kReplyBytes];
  for (auto _ : state) {
    if (::write(client, call.data(), call.size()) != static_cast<ssize_t>(call.size()) ||
        !ReadFully(client, reply, sizeof(reply))) {
      state.SkipWithError("ping-pong failed");
      break;
    }
  }
  ::shutdown(client, SHUT_RDWR);
  peer.join();
  ::close(client);
  ::close(server);
}

void RoundTrip(benchmark::State& state, NetCommRPCServer& server) {
  benchpin::OneCpu pin;
  NetCommRPCConnection connection(server.socketPath());
  auto client = connection.makeClient();
  ControlWord word;
  for (auto _ : state) client->getControlWord(word);
  benchmark::DoNotOptimize(word.controlWord);
}

void Baseline_GetControlWordRoundTrip(benchmark::State& state) { RawRoundTrip(state); }
BENCHMARK(Baseline_GetControlWordRoundTrip)->UseRealTime()->MinWarmUpTime(kWarmUpSeconds);

void BM_GetControlWordRoundTrip(benchmark::State& state) { RoundTrip(state, Server()); }
BENCHMARK(BM_GetControlWordRoundTrip)->UseRealTime()->MinWarmUpTime(kWarmUpSeconds);

void Baseline_HandlerGetControlWordRoundTrip(benchmark::State& state) { RawRoundTrip(state); }
BENCHMARK(Baseline_HandlerGetControlWordRoundTrip)->UseRealTime()->MinWarmUpTime(kWarmUpSeconds);

void BM_HandlerGetControlWordRoundTrip(benchmark::State& state) {
  RoundTrip(state, HandlerServer());
}
BENCHMARK(BM_HandlerGetControlWordRoundTrip)->UseRealTime()->MinWarmUpTime(kWarmUpSeconds);

constexpr int kClients = 12;
constexpr int kBatch = kClients * 250;

// The CPUs a run kept busy on average: the process's CPU time over the wall time, from construction
// to Report.
class CpuShare {
 public:
  CpuShare() : cpu_(ProcessCpuSeconds()), wall_(std::chrono::steady_clock::now()) {}
  void Report(benchmark::State& state) const {
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wall_;
    if (wall.count() > 0) state.counters["cpus"] = (ProcessCpuSeconds() - cpu_) / wall.count();
  }

 private:
  static double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  }
  double cpu_;
  std::chrono::steady_clock::time_point wall_;
};

void OneClientBatch(benchmark::State& state, NetCommRPCServer& server) {
  NetCommRPCConnection connection(server.socketPath());
  auto client = connection.makeClient();
  ControlWord word;
  CpuShare share;
  for (auto _ : state)
    for (int i = 0; i < kBatch; ++i) client->getControlWord(word);
  share.Report(state);
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void TwelveClients(benchmark::State& state, NetCommRPCServer& server) {
  std::vector<std::unique_ptr<NetCommRPCConnection>> connections;
  std::vector<std::unique_ptr<NetCommRPCClient>> clients;
  for (int i = 0; i < kClients; ++i) {
    connections.push_back(std::make_unique<NetCommRPCConnection>(server.socketPath()));
    clients.push_back(connections.back()->makeClient());
  }
  CpuShare share;
  for (auto _ : state) {
    std::vector<std::thread> threads;
    for (int i = 0; i < kClients; ++i) {
      threads.emplace_back([&client = *clients[i]] {
        ControlWord word;
        for (int call = 0; call < kBatch / kClients; ++call) client.getControlWord(word);
      });
    }
    for (auto& t : threads) t.join();
  }
  share.Report(state);
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.counters["cores"] = static_cast<double>(std::thread::hardware_concurrency());
}

void Baseline_TwelveClients(benchmark::State& state) { OneClientBatch(state, Server()); }
BENCHMARK(Baseline_TwelveClients)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_TwelveClients(benchmark::State& state) { TwelveClients(state, Server()); }
BENCHMARK(BM_TwelveClients)->UseRealTime()->Unit(benchmark::kMillisecond);

void Baseline_HandlerTwelveClients(benchmark::State& state) {
  OneClientBatch(state, HandlerServer());
}
BENCHMARK(Baseline_HandlerTwelveClients)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_HandlerTwelveClients(benchmark::State& state) { TwelveClients(state, HandlerServer()); }
BENCHMARK(BM_HandlerTwelveClients)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
