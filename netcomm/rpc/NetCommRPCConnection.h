// A robot program's connection to the NetCommRPC service, and the generated clients over it.
//
// It connects with the service's full address (ProxySocketPath.h: the name alone, or the name with
// a shorter address length, reaches no socket), wraps the descriptor in Thrift's socket, and over it
// two buffered transports with the binary protocol and the service's settings (RPCProtocol.h): one
// for what goes out, one for what comes in. The concurrent client lets one thread send while
// another reads its reply; over one shared transport the two would race on the transport's
// message-size counters. It makes the single-threaded or the concurrent generated client over
// them. The clients share the connection; it closes when the last of them and this object are
// gone, or on close().
#pragma once

#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TSocket.h>

#include <memory>
#include <string>

#include "NetCommRPC.h"
#include "netcomm/rpc/ProxySocketPath.h"
#include "netcomm/rpc/RPCProtocol.h"

class NetCommRPCConnection {
 public:
  // Connects to the service at `socketPath` (the product's by default). Throws
  // TTransportException NOT_OPEN, with the system's error number, when it cannot.
  explicit NetCommRPCConnection(const std::string& socketPath = MakeProxySocketPath());

  // Wraps `connectedFd`, a stream socket already connected to the service; takes ownership.
  explicit NetCommRPCConnection(int connectedFd);


  // A client for one call at a time (every call with sequence id 0).
  std::unique_ptr<NetCommRPCClient> makeClient() const;

  // A client that several threads may share, with a fresh sync info of its own.
  std::unique_ptr<NetCommRPCConcurrentClient> makeConcurrentClient() const;

  // Closes the socket; calls of clients over it then fail with TTransportException.
  void close();

 private:
  void wrap(int fd);

  std::shared_ptr<apache::thrift::transport::TSocket> socket_;
  std::shared_ptr<apache::thrift::transport::TBufferedTransport> input_;
  std::shared_ptr<apache::thrift::transport::TBufferedTransport> output_;
  std::shared_ptr<RPCProtocol> inputProtocol_;
  std::shared_ptr<RPCProtocol> outputProtocol_;
};

// Opens a stream socket connected to `socketPath` with the full address and returns its
// descriptor (close-on-exec); throws TTransportException NOT_OPEN as above.
int ConnectNetCommRPCSocket(const std::string& socketPath);
