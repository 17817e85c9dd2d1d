#include "netcomm/rpc/NetCommRPCServer.h"

#include <thrift/Thrift.h>  // GlobalOutput
#include <thrift/concurrency/ThreadFactory.h>
#include <thrift/concurrency/ThreadManager.h>
#include <thrift/server/TThreadPoolServer.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TServerSocket.h>
#include <thrift/transport/TSocket.h>

#include <utility>

#include "netcomm/rpc/RPCPeerCredentials.h"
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

// Hooks of the Thrift server: when it listens, and per connection the peer's credentials.
class NetCommRPCServer::ServerEvents : public apache::thrift::server::TServerEventHandler {
 public:
  explicit ServerEvents(NetCommRPCServer* server) : server_(server) {}

  void preServe() override { server_->noteListening(); }

  void* createContext(std::shared_ptr<TProtocol> input, std::shared_ptr<TProtocol>) override {
    return new Connection{PeerOf(input->getTransport())};
  }

  void processContext(void* serverContext, std::shared_ptr<TTransport>) override {
    SetCurrentRPCPeer(static_cast<Connection*>(serverContext)->peer);
  }

  void deleteContext(void* serverContext, std::shared_ptr<TProtocol>,
                     std::shared_ptr<TProtocol>) override {
    SetCurrentRPCPeer(std::nullopt);
    delete static_cast<Connection*>(serverContext);
  }

 private:
  struct Connection {
    std::optional<RPCPeerCredentials> peer;
  };

  static std::optional<RPCPeerCredentials> PeerOf(const std::shared_ptr<TTransport>& transport) {
    auto* buffered = dynamic_cast<TBufferedTransport*>(transport.get());
    if (buffered == nullptr) return std::nullopt;
    auto* socket = dynamic_cast<TSocket*>(buffered->getUnderlyingTransport().get());
    if (socket == nullptr) return std::nullopt;
    return ReadPeerCredentials(socket->getSocketFD());
  }

  NetCommRPCServer* server_;  // not owned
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
  // Thrift binds offsetof(sun_path) + the path's size: the path zero-filled to the whole path
  // field makes that exactly the full address the service is known by.
  serverSocket_ = std::make_shared<TServerSocket>(FullSunPath(socketPath_));
  // A peer that stalls in a message or does not take a reply within the limit loses its
  // connection; the limits are set once per connection (RPCStallGuard.h).
  serverSocket_->setSendTimeout(RPCStallGuard::kStallLimitMs);
  serverSocket_->setRecvTimeout(RPCStallGuard::kStallLimitMs);
  transportFactory_ = std::make_shared<TBufferedTransportFactory>();
  protocolFactory_ = MakeRPCProtocolFactory();
  threadManager_ = ThreadManager::newSimpleThreadManager(kWorkerCount, 0);
  threadFactory_ = std::make_shared<ThreadFactory>(/*detached=*/true);
  threadManager_->threadFactory(threadFactory_);
  threadManager_->start();
  server_ = std::make_shared<TThreadPoolServer>(std::make_shared<RPCStallGuard>(processor_),
                                                serverSocket_, transportFactory_,
                                                protocolFactory_, threadManager_);
  server_->setConcurrentClientLimit(kMaxConnections);
  server_->setServerEventHandler(std::make_shared<ServerEvents>(this));
}

NetCommRPCServer::~NetCommRPCServer() {
  if (thread_) stop();
  if (instance_ == this) instance_ = nullptr;
  socketPath_.clear();
  server_.reset();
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
