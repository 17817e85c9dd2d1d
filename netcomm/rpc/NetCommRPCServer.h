// NetCommRPCServer: the running NetCommRPC service of the daemon.
//
// It owns the handler, the generated processor over it and a Thrift thread-pool server that
// listens on the service's abstract Unix-domain socket (ProxySocketPath.h). The accept loop runs in
// the server's own thread, "qmt_ncmm_server"; 12 worker threads serve one connection each for as
// long as it stays open, and further accepted connections wait for a free worker. The running
// flag tells the daemon's main, which polls it, whether serving goes on.
//
// Mended faults, each guarded by a test:
// - Strings and lists a client announces are bounded (RPCProtocol.h).
// - At most kMaxConnections connections are accepted at a time; later ones wait in the socket's
//   backlog, so a flood of idle connections cannot exhaust the process's descriptors.
// - The running flag drops on every return from serving that stop() did not cause, also when the
//   accept loop gives up without an exception (for example when accept fails), so main notices a
//   dead service.
// - stop() and the destructor stop the Thrift server before they join the server thread, which
//   would otherwise wait for ever; connections waiting for their next message end with it.
// - A peer that stalls in the middle of a message, or does not take its replies, is disconnected
//   after RPCStallGuard::kStallLimitMs, so twelve such peers cannot hold every worker for good;
//   a peer idle between messages keeps its connection (RPCStallGuard.h).
// - The limit holds per message, not per receive: a message must be complete within it of its
//   first byte, a reply taken within it of its first send, so peers that trickle one byte every
//   2 s are cut off as well.
//
// Every call of the peer is made with the peer's kernel-reported credentials published to the
// worker thread (RPCPeerCredentials.h).
//
// Thread use: main's thread calls everything but serve(), which the server thread runs.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "NetCommRPC.h"
#include "netcomm/rpc/ProxySocketPath.h"
#include "netcomm/rpc/RPCProtocol.h"

namespace apache {
namespace thrift {
namespace concurrency {
class ThreadFactory;
class ThreadManager;
}  // namespace concurrency
namespace server {
class TThreadPoolServer;
}  // namespace server
namespace transport {
class TBufferedTransportFactory;
class TServerSocket;
}  // namespace transport
}  // namespace thrift
}  // namespace apache

class NetCommRPCServer {
 public:
  static constexpr int kWorkerCount = 12;
  static constexpr int64_t kMaxConnections = 64;
  static constexpr const char* kThreadName = "qmt_ncmm_server";

  // The daemon's one server: over a NetCommRPCHandler on the product's socket, created on first use
  // (NetCommRPCServerInstance.cpp, beside the handler, so that this library needs no link object).
  // Takes no lock: only main's thread calls it. Construction failures pass to the caller.
  static NetCommRPCServer* getInstance();
  // True while the daemon's server exists.
  static bool hasInstance();

  // Builds the service over `handler` on `socketPath`: the product's name by default; in-process
  // tests pass their own. Switches the Thrift library's console output off and starts the 12
  // workers; nothing is bound until serving starts. Failures pass to the caller.
  explicit NetCommRPCServer(std::shared_ptr<NetCommRPCIf> handler,
                            std::string socketPath = MakeProxySocketPath());

  // Stops serving (server first, then the thread), clears the singleton when this is it, and
  // releases everything.
  ~NetCommRPCServer();

  NetCommRPCServer(const NetCommRPCServer&) = delete;
  NetCommRPCServer& operator=(const NetCommRPCServer&) = delete;

  // Sets the running flag and starts the server thread, once. Does nothing when the thread exists
  // or stop() was called. A failure to start the thread passes to the caller.
  void start();

  // The accept loop; run by the server thread. Binds and listens, then serves until stop(). A
  // failure to bind or listen, or any end of the loop that stop() did not cause, clears the running
  // flag; exceptions other than the library's pass on after that.
  void serve();

  // Stops the Thrift server, so serve() returns once every connection has ended (each waiting for
  // its next message ends at once; a call in progress still gets its reply), then clears the
  // running flag and joins the server thread. Exceptions from the library's stop are ignored. A
  // stopped server is not restarted.
  void stop();

  // True from start() until serving ends or stop().
  bool isRunning() const { return running_.load(); }

  // The number of connections accepted and not yet closed.
  int64_t connectionCount() const;

  const std::string& socketPath() const { return socketPath_; }

 private:
  class NetCommServerThread;
  class ServerEvents;
  class ListeningSocket;

  void noteListening();
  void noteServeEnded();
  // Waits until serve() listens or has ended, so a stop cannot slip in before the socket exists.
  void waitUntilListeningOrEnded();

  static NetCommRPCServer* instance_;

  std::atomic<bool> running_{false};
  std::shared_ptr<NetCommServerThread> thread_;
  std::shared_ptr<NetCommRPCIf> handler_;
  std::shared_ptr<NetCommRPCProcessor> processor_;
  std::shared_ptr<apache::thrift::transport::TServerSocket> serverSocket_;
  std::shared_ptr<apache::thrift::transport::TBufferedTransportFactory> transportFactory_;
  std::shared_ptr<RPCProtocolFactory> protocolFactory_;
  std::shared_ptr<apache::thrift::concurrency::ThreadManager> threadManager_;
  std::shared_ptr<apache::thrift::concurrency::ThreadFactory> threadFactory_;
  std::shared_ptr<apache::thrift::server::TThreadPoolServer> server_;
  std::shared_ptr<ServerEvents> events_;
  std::string socketPath_;

  std::atomic<bool> stopRequested_{false};
  std::mutex serveMutex_;
  std::condition_variable serveChanged_;
  bool listening_ = false;   // guarded by serveMutex_
  bool serveEnded_ = false;  // guarded by serveMutex_
};
