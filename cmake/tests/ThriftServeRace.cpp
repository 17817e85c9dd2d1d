// A deliberate data race in our code on the thread that runs a Thrift thread-pool server's accept
// loop (TServerFramework::serve), in one of the three places where that loop calls us:
//   preServe          the server event handler's preServe, once the server listens;
//   getProtocol       the protocol factory's getProtocol, for an accepted connection;
//   socketDestructor  the served socket's destructor, when the loop drops the last reference
//                     to a connection whose worker has finished.
// The race is DeliberateRace.h's. TsanSuppressions_test runs this program once per place and
// expects the race to be reported. Should it be hidden, the program stops the server and exits 0.
// The server listens on a loopback port the system picks; a report ends the program at once, and
// leaves no socket file behind.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thrift/TProcessor.h>
#include <thrift/concurrency/ThreadFactory.h>
#include <thrift/concurrency/ThreadManager.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/server/TThreadPoolServer.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TServerSocket.h>
#include <thrift/transport/TSocket.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "DeliberateRace.h"

using apache::thrift::TProcessor;
using apache::thrift::concurrency::ThreadFactory;
using apache::thrift::concurrency::ThreadManager;
using apache::thrift::protocol::TBinaryProtocolFactory;
using apache::thrift::protocol::TProtocol;
using apache::thrift::server::TConnectedClient;
using apache::thrift::server::TServerEventHandler;
using apache::thrift::server::TThreadPoolServer;
using apache::thrift::transport::TBufferedTransportFactory;
using apache::thrift::transport::TServerSocket;
using apache::thrift::transport::TSocket;
using apache::thrift::transport::TTransport;

namespace {

enum class Place { kPreServe, kGetProtocol, kSocketDestructor };

Place place;

__attribute__((noinline)) void RaceInPreServe() { deliberate_race::Write(); }
__attribute__((noinline)) void RaceInGetProtocol() { deliberate_race::Write(); }
__attribute__((noinline)) void RaceInSocketDestructor() { deliberate_race::Write(); }

// Tells the main thread, properly synchronised, that the server listens; or races there.
class Events : public TServerEventHandler {
 public:
  void preServe() override {
    if (place == Place::kPreServe) return RaceInPreServe();
    std::lock_guard<std::mutex> lock(mutex_);
    listening_ = true;
    changed_.notify_all();
  }

  void waitUntilListening() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return listening_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool listening_ = false;
};

class RacingProtocolFactory : public TBinaryProtocolFactory {
 public:
  std::shared_ptr<TProtocol> getProtocol(std::shared_ptr<TTransport> transport) override {
    if (place == Place::kGetProtocol) RaceInGetProtocol();
    return TBinaryProtocolFactory::getProtocol(std::move(transport));
  }
};

class RacingSocket : public TSocket {
 public:
  explicit RacingSocket(THRIFT_SOCKET fd) : TSocket(fd) {}
  ~RacingSocket() override {
    if (place == Place::kSocketDestructor) RaceInSocketDestructor();
  }
};

class RacingServerSocket : public TServerSocket {
 public:
  using TServerSocket::TServerSocket;

 protected:
  std::shared_ptr<TSocket> createSocket(THRIFT_SOCKET client) override {
    return std::make_shared<RacingSocket>(client);
  }
};

// Ends every connection at its first message; the peers here send none.
class ClosingProcessor : public TProcessor {
 public:
  bool process(std::shared_ptr<TProtocol>, std::shared_ptr<TProtocol>, void*) override {
    return false;
  }
};

// A thread-pool server whose accept loop, after handing a connection to a worker, waits until the
// worker has finished with it: the loop then holds the last references and drops them itself.
class LastReferenceServer : public TThreadPoolServer {
 public:
  using TThreadPoolServer::TThreadPoolServer;

 protected:
  void onClientConnected(const std::shared_ptr<TConnectedClient>& client) override {
    TThreadPoolServer::onClientConnected(client);
    if (place != Place::kSocketDestructor) return;
    // The worker's task holds the other reference until the connection has ended.
    while (client.use_count() > 1) std::this_thread::yield();
  }
};

// Connects to the server on the loopback `port` and closes the connection at once.
bool ConnectAndClose(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected =
      ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

bool ParsePlace(const std::string& name) {
  static const std::pair<const char*, Place> kPlaces[] = {
      {"preServe", Place::kPreServe},
      {"getProtocol", Place::kGetProtocol},
      {"socketDestructor", Place::kSocketDestructor},
  };
  for (const auto& [text, value] : kPlaces) {
    if (name == text) {
      place = value;
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || !ParsePlace(argv[1])) {
    std::fprintf(stderr, "usage: %s preServe|getProtocol|socketDestructor\n", argv[0]);
    return 2;
  }
  auto threads = ThreadManager::newSimpleThreadManager(1);
  threads->threadFactory(std::make_shared<ThreadFactory>());
  threads->start();
  auto events = std::make_shared<Events>();
  auto listening = std::make_shared<RacingServerSocket>("127.0.0.1", 0);
  LastReferenceServer server(std::make_shared<ClosingProcessor>(), listening,
                             std::make_shared<TBufferedTransportFactory>(),
                             std::make_shared<RacingProtocolFactory>(), threads);
  server.setServerEventHandler(events);
  std::thread serving([&server] { server.serve(); });

  bool connected = true;
  if (place != Place::kPreServe) {
    events->waitUntilListening();
    connected = ConnectAndClose(listening->getPort());
  }
  const int seen = connected ? deliberate_race::AwaitAndRead() : 0;

  server.stop();
  serving.join();
  threads->stop();
  return connected && seen == 1 ? 0 : 1;
}
