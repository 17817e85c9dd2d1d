// NetCommRPC round trips through the real server on an abstract socket.
//
// BM_GetControlWordRoundTrip: one generated client calling getControlWord, against
// Baseline_GetControlWordRoundTrip: a raw AF_UNIX ping-pong of the same byte sizes (the call's 27
// bytes out, the reply's 45 bytes back). Goal: at least 0.8x the raw calls per second, that is a
// time ratio of at most 1.25.
//
// BM_TwelveClients: 12 clients on their own connections and threads sharing a batch of calls,
// against Baseline_TwelveClients: one client making the whole batch. The time ratio is the inverse
// of the aggregate speed-up; goal: a speed-up of at least 4, that is a ratio of at most 0.25.
//
// The same two pairs with the daemon's real handler over a link object (on ports of the system's
// choice, without a driver station): BM_HandlerGetControlWordRoundTrip and BM_HandlerTwelveClients.
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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

void Baseline_GetControlWordRoundTrip(benchmark::State& state) {
  int fds[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
  std::thread peer([fd = fds[1]] {
    char call[kCallBytes];
    const std::string reply(kReplyBytes, 'r');
    while (ReadFully(fd, call, sizeof(call)))
      if (::write(fd, reply.data(), reply.size()) != static_cast<ssize_t>(reply.size())) break;
  });
  const std::string call(kCallBytes, 'c');
  char reply[kReplyBytes];
  for (auto _ : state) {
    if (::write(fds[0], call.data(), call.size()) != static_cast<ssize_t>(call.size()) ||
        !ReadFully(fds[0], reply, sizeof(reply))) {
      state.SkipWithError("ping-pong failed");
      break;
    }
  }
  ::shutdown(fds[0], SHUT_RDWR);
  peer.join();
  ::close(fds[0]);
  ::close(fds[1]);
}
BENCHMARK(Baseline_GetControlWordRoundTrip);

void RoundTrip(benchmark::State& state, NetCommRPCServer& server) {
  NetCommRPCConnection connection(server.socketPath());
  auto client = connection.makeClient();
  ControlWord word;
  for (auto _ : state) client->getControlWord(word);
  benchmark::DoNotOptimize(word.controlWord);
}

void BM_GetControlWordRoundTrip(benchmark::State& state) { RoundTrip(state, Server()); }
BENCHMARK(BM_GetControlWordRoundTrip);

void Baseline_HandlerGetControlWordRoundTrip(benchmark::State& state) {
  Baseline_GetControlWordRoundTrip(state);
}
BENCHMARK(Baseline_HandlerGetControlWordRoundTrip);

void BM_HandlerGetControlWordRoundTrip(benchmark::State& state) {
  RoundTrip(state, HandlerServer());
}
BENCHMARK(BM_HandlerGetControlWordRoundTrip);

constexpr int kClients = 12;
constexpr int kBatch = kClients * 250;

void OneClientBatch(benchmark::State& state, NetCommRPCServer& server) {
  NetCommRPCConnection connection(server.socketPath());
  auto client = connection.makeClient();
  ControlWord word;
  for (auto _ : state)
    for (int i = 0; i < kBatch; ++i) client->getControlWord(word);
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void TwelveClients(benchmark::State& state, NetCommRPCServer& server) {
  std::vector<std::unique_ptr<NetCommRPCConnection>> connections;
  std::vector<std::unique_ptr<NetCommRPCClient>> clients;
  for (int i = 0; i < kClients; ++i) {
    connections.push_back(std::make_unique<NetCommRPCConnection>(server.socketPath()));
    clients.push_back(connections.back()->makeClient());
  }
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
