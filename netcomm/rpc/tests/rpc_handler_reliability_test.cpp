// The real handler behind the real server under load: a flood of idle connections, many threads
// sharing one concurrent client, and a shut-down while workers wait in checkEvent.
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "netcomm/rpc/ProxySocketPath.h"
#include "netcomm/rpc/tests/HandlerFixture.h"

namespace {

int OpenDescriptors() {
  int count = 0;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  while (::readdir(dir) != nullptr) ++count;
  ::closedir(dir);
  return count;
}

class HandlerUnderLoad : public HandlerFixture {};

TEST_F(HandlerUnderLoad, TwoThousandIdleConnectionsLeaveTheServerServingAndNoDescriptorsBehind) {
  startService();
  client.reset();
  connection.reset();
  ASSERT_TRUE(rpctest::WaitFor([&] { return server->connectionCount() == 0; }));
  const int before = OpenDescriptors();

  sockaddr_un address;
  const socklen_t length = FillProxySocketAddress(server->socketPath(), address);
  std::vector<rpctest::Fd> idle;
  int connected = 0;
  for (int i = 0; i < 2000; ++i) {
    rpctest::Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    ASSERT_GE(fd.get(), 0);
    // Once the backlog is full a non-blocking connect is refused with EAGAIN; the rest wait.
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), length) == 0) ++connected;
    idle.push_back(std::move(fd));
  }
  EXPECT_GT(connected, int(NetCommRPCServer::kMaxConnections));
  ASSERT_TRUE(rpctest::WaitFor(
      [&] { return server->connectionCount() == NetCommRPCServer::kMaxConnections; }));
  EXPECT_TRUE(server->isRunning());

  idle.clear();
  ASSERT_TRUE(rpctest::WaitFor([&] { return server->connectionCount() == 0; }));
  auto fresh = connect();
  EXPECT_EQ(fresh->makeClient()->pingServer(), NetCommRPCHandler::kPingServerAnswer);
  fresh.reset();
  EXPECT_TRUE(rpctest::WaitFor([&] { return OpenDescriptors() <= before; }))
      << OpenDescriptors() << " descriptors, " << before << " before";
  EXPECT_TRUE(server->isRunning());
}

TEST_F(HandlerUnderLoad, ThreadsSharingOneConcurrentClientEachGetTheirOwnAnswers) {
  startService();
  auto shared = connect();
  auto concurrent = shared->makeConcurrentClient();
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        if (t % 2 == 0) {
          ControlWord word;
          concurrent->getControlWord(word);
          if (word.controlWord != 0 || word.status != 0) ++wrong;
        } else {
          AllianceStation station;
          concurrent->getAllianceStation(station);
          if (station.status != -44018) ++wrong;
          if (concurrent->pingServer() != NetCommRPCHandler::kPingServerAnswer) ++wrong;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong, 0);
}

TEST_F(HandlerUnderLoad, StopEndsServingWhileWorkersWaitInCheckEvent) {
  startService();
  client.reset();
  connection.reset();
  // Every worker busy in checkEvent, and one more connection waiting for a worker.
  constexpr int kClients = NetCommRPCServer::kWorkerCount + 1;
  std::atomic<int> started{0}, finished{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kClients; ++i) {
    threads.emplace_back([&] {
      try {
        auto own = connect();
        auto c = own->makeClient();
        ++started;
        for (;;) {
          std::vector<QMTNetComm_Event> events;
          c->checkEvent(events);
        }
      } catch (const apache::thrift::TException&) {
      }
      ++finished;
    });
  }
  ASSERT_TRUE(rpctest::WaitFor([&] { return started == kClients; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  const auto begin = std::chrono::steady_clock::now();
  server->stop();
  const auto took = std::chrono::steady_clock::now() - begin;
  EXPECT_FALSE(server->isRunning());
  // A guard against a hang, not a speed figure: a worker finishes its wait (at most 1 s) first.
  EXPECT_LT(took, std::chrono::seconds(10));
  for (auto& t : threads) t.join();
  EXPECT_EQ(finished, kClients);
}

}  // namespace
