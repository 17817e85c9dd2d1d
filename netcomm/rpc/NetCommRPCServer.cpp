#include "netcomm/rpc/NetCommRPCServer.h"

#include <sys/socket.h>
#include <thrift/Thrift.h>  // GlobalOutput
#include <thrift/concurrency/ThreadFactory.h>
#include <thrift/concurrency/ThreadManager.h>
#include <thrift/server/TThreadPoolServer.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TServerSocket.h>
#include <thrift/transport/TSocket.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "netcomm/rpc/RPCPeerCredentials.h"
#include "netcomm/rpc/RPCServedSocket.h"
#include "netcomm/rpc/RPCStallGuard.h"
#include "vq/zel/osdep/Thread.h"

using apache::thrift::TException;
using apache::thrift::concurrency::ThreadFactory;
using apache::thrift::concurrency::ThreadManager;
using apache::thrift::protocol::TProtocol;
using apache::thrift::server::TThreadPoolServer;
using apache::thrift::transport::TBufferedTransport;
using apache::thrift::transport::TBufferedTransportFactory;
using apache::thrift::transport::TServerSocket;
using apache::thrift::transport::TSocket;
using apache::thrift::transport::TTransport;

// The server thread: its body is serve(). The owner stops the Thrift server before it joins.
class NetCommRPCServer::NetCommServerThread : public vq::zel::osdep::Thread {
 public:
  explicit NetCommServerThread(NetCommRPCServer* server) : server_(server) {}
  ~NetCommServerThread() override { JoinAndReset(); }

 protected:
  uint32_t Run() override {
    server_->serve();
    return 0;
  }

 private:
  NetCommRPCServer* server_;  // not owned
};

// Hooks of the Thrift server: when it listens, and per connection the peer's credentials and the
// socket, so that the end of serving can end the connection's wait for its next message.
class NetCommRPCServer::ServerEvents : public apache::thrift::server::TServerEventHandler {
 public:
  explicit ServerEvents(NetCommRPCServer* server) : server_(server) {}

  void preServe() override { server_->noteListening(); }

  // Runs on the worker when it begins to serve the connection.
  void* createContext(std::shared_ptr<TProtocol> input, std::shared_ptr<TProtocol>) override {
    auto connection = std::make_unique<Connection>();
    if (TSocket* socket = ServedSocket(input->getTransport().get())) {
      connection->fd = socket->getSocketFD();
      connection->peer = ReadPeerCredentials(connection->fd);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // A connection that the end of serving overtook (waiting for a worker then) ends at its first
    // wait.
    if (stopping_) EndReceiving(connection->fd);
    served_.push_back(connection.get());
    return connection.release();
  }

  void processContext(void* serverContext, std::shared_ptr<TTransport>) override {
    SetCurrentRPCPeer(static_cast<Connection*>(serverContext)->peer);
  }

  // Runs before the library closes the connection's socket.
  void deleteContext(void* serverContext, std::shared_ptr<TProtocol>,
                     std::shared_ptr<TProtocol>) override {
    SetCurrentRPCPeer(std::nullopt);
    std::unique_ptr<Connection> connection(static_cast<Connection*>(serverContext));
    std::lock_guard<std::mutex> lock(mutex_);
    served_.erase(std::remove(served_.begin(), served_.end(), connection.get()), served_.end());
  }

  // Ends the wait for the next message on every connection served now or later, as if its peer
  // had closed. Reading is shut down, not writing: a call in progress still gets its reply out.
  void stopReceiving() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    for (const Connection* connection : served_) EndReceiving(connection->fd);
  }

 private:
  struct Connection {
    int fd = -1;
    std::optional<RPCPeerCredentials> peer;
  };

  static void EndReceiving(int fd) {
    if (fd >= 0) ::shutdown(fd, SHUT_RD);
  }

  NetCommRPCServer* server_;  // not owned
  std::mutex mutex_;
  bool stopping_ = false;            // guarded by mutex_
  std::vector<Connection*> served_;  // guarded by mutex_; a socket here is still open
};

// The listening socket. Each accepted connection gets a served socket, which keeps the per-message
// limits. The library closes the listening socket when serving ends, because of a stop or because
// its accept loop gave up; the served connections then stop receiving too, so that their workers
// end and serving can finish.
class NetCommRPCServer::ListeningSocket : public TServerSocket {
 public:
  ListeningSocket(const std::string& path, std::shared_ptr<ServerEvents> events)
      : TServerSocket(path), events_(std::move(events)) {}

  void close() override {
    events_->stopReceiving();
    TServerSocket::close();
  }

 protected:
  std::shared_ptr<TSocket> createSocket(THRIFT_SOCKET client) override {
    return std::make_shared<RPCServedSocket>(client,
                                             std::chrono::milliseconds(RPCStallGuard::kStallLimitMs));
  }

 private:
  std::shared_ptr<ServerEvents> events_;
};

namespace {
void DiscardThriftOutput(const char*) {}
}  // namespace

NetCommRPCServer* NetCommRPCServer::instance_ = nullptr;

bool NetCommRPCServer::hasInstance() { return instance_ != nullptr; }

NetCommRPCServer::NetCommRPCServer(std::shared_ptr<NetCommRPCIf> handler, std::string socketPath)
    : handler_(std::move(handler)), socketPath_(std::move(socketPath)) {
  // The library prints nothing: a refused client or a failed bind is no console message.
  apache::thrift::GlobalOutput.setOutputFunction(&DiscardThriftOutput);

  processor_ = std::make_shared<NetCommRPCProcessor>(handler_);
  events_ = std::make_shared<ServerEvents>(this);
  // Thrift binds offsetof(sun_path) + the path's size: the path zero-filled to the whole path
  // field makes that exactly the full address the service is known by.
  serverSocket_ = std::make_shared<ListeningSocket>(FullSunPath(socketPath_), events_);
  // A peer that does not complete a message, or take a reply, within the limit loses its
  // connection (RPCStallGuard.h). The served sockets keep the deadlines per message and send
  // without blocking; the receive timeout set here only ends each wait between messages now and
  // then, and the stall guard waits again.
  serverSocket_->setRecvTimeout(RPCStallGuard::kStallLimitMs);
  // The end of serving ends the connections' waits itself (ListeningSocket). The library's way, a
  // pipe polled beside the socket, costs a poll before every receive of every call.
  serverSocket_->setInterruptableChildren(false);
  transportFactory_ = std::make_shared<TBufferedTransportFactory>();
  protocolFactory_ = MakeRPCProtocolFactory();
  threadManager_ = ThreadManager::newSimpleThreadManager(kWorkerCount, 0);
  threadFactory_ = std::make_shared<ThreadFactory>(/*detached=*/true);
  threadManager_->threadFactory(threadFactory_);
  threadManager_->start();
  server_ = std::make_shared<TThreadPoolServer>(std::make_shared<RPCStallGuard>(processor_),
                                                serverSocket_, transportFactory_, protocolFactory_,
                                                threadManager_);
  server_->setConcurrentClientLimit(kMaxConnections);
  server_->setServerEventHandler(events_);
}

NetCommRPCServer::~NetCommRPCServer() {
  if (thread_) stop();
  if (instance_ == this) instance_ = nullptr;
  socketPath_.clear();
  server_.reset();
  events_.reset();
  threadFactory_.reset();
  threadManager_.reset();
  protocolFactory_.reset();
  transportFactory_.reset();
  serverSocket_.reset();
  processor_.reset();
  handler_.reset();
  thread_.reset();
}

void NetCommRPCServer::start() {
  if (thread_ || stopRequested_.load()) return;
  running_ = true;
  auto thread = std::make_shared<NetCommServerThread>(this);
  thread->Start(kThreadName, 0);
  thread_ = std::move(thread);
}

void NetCommRPCServer::serve() {
  if (!server_) return;
  struct EndOfServing {
    NetCommRPCServer* server;
    ~EndOfServing() {
      if (!server->stopRequested_.load()) server->running_ = false;
      server->noteServeEnded();
    }
  } end{this};
  if (stopRequested_.load()) return;
  try {
    server_->serve();
  } catch (const TException&) {
    // The socket could not be bound or listened on: serving ends, and the flag tells main.
  }
}

void NetCommRPCServer::stop() {
  stopRequested_ = true;
  if (server_ && thread_) {
    waitUntilListeningOrEnded();
    try {
      server_->stop();
    } catch (const TException&) {
    }
  }
  if (thread_) {
    running_ = false;
    thread_->Join();
  }
}

int64_t NetCommRPCServer::connectionCount() const { return server_->getConcurrentClientCount(); }

void NetCommRPCServer::noteListening() {
  std::lock_guard<std::mutex> lock(serveMutex_);
  listening_ = true;
  serveChanged_.notify_all();
}

void NetCommRPCServer::noteServeEnded() {
  std::lock_guard<std::mutex> lock(serveMutex_);
  serveEnded_ = true;
  serveChanged_.notify_all();
}

void NetCommRPCServer::waitUntilListeningOrEnded() {
  std::unique_lock<std::mutex> lock(serveMutex_);
  serveChanged_.wait(lock, [this] { return listening_ || serveEnded_; });
}
