// A deliberate data race in our code on the thread that runs a Thrift thread-pool server's accept
// loop (TServerFramework::serve), in one of the three places where that loop calls us:
//   preServe          the server event handler's preServe, once the server listens;
//   getProtocol       the protocol factory's getProtocol, for an accepted connection;
//   socketDestructor  the served socket's destructor, when the loop drops the last reference
//                     to a connection whose worker has finished.
// The race is DeliberateRace.h's. TsanSuppressions_test runs this program once per place and
// expects the race to be reported. Should it be hidden, the program stops the server and exits 0.
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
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
#include <cstdio>
#include <cstring>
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

// Connects to the server at `path` and closes the connection at once.
bool ConnectAndClose(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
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
  char folder[] = "/tmp/ThriftServeRace.XXXXXX";
  if (::mkdtemp(folder) == nullptr) return 1;
  const std::string path = std::string(folder) + "/server.sock";

  auto threads = ThreadManager::newSimpleThreadManager(1);
  threads->threadFactory(std::make_shared<ThreadFactory>());
  threads->start();
  auto events = std::make_shared<Events>();
  LastReferenceServer server(std::make_shared<ClosingProcessor>(),
                             std::make_shared<RacingServerSocket>(path),
                             std::make_shared<TBufferedTransportFactory>(),
                             std::make_shared<RacingProtocolFactory>(), threads);
  server.setServerEventHandler(events);
  std::thread serving([&server] { server.serve(); });

  bool connected = true;
  if (place != Place::kPreServe) {
    events->waitUntilListening();
    connected = ConnectAndClose(path);
  }
  const int seen = connected ? deliberate_race::AwaitAndRead() : 0;

  server.stop();
  serving.join();
  threads->stop();
  ::unlink(path.c_str());
  ::rmdir(folder);
  return connected && seen == 1 ? 0 : 1;
}
