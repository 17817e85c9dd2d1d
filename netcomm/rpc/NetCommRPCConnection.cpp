/*
 * Opens a Unix-domain stream socket to the service and builds the Thrift layers the generated
 * clients use. Both constructors end in wrap(), which fills the members from the bottom up: the
 * socket, two buffered transports sharing it, then a protocol over each. The client makers hand
 * out shares of those two protocols, so clients of one connection read and write through the same
 * buffers.
 */
#include "netcomm/rpc/NetCommRPCConnection.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <thrift/async/TConcurrentClientSyncInfo.h>
#include <thrift/transport/TTransportException.h>

#include <cerrno>
#include <stdexcept>

#include "vq/zel/osdep/RetryOnInterrupt.h"

using apache::thrift::transport::TBufferedTransport;
using apache::thrift::transport::TSocket;
using apache::thrift::transport::TTransportException;

int ConnectNetCommRPCSocket(const std::string& socketPath) {
  sockaddr_un address;
  socklen_t length;
  try {
    length = FillProxySocketAddress(socketPath, address);
  } catch (const std::length_error& e) {
    // A path that cannot be turned into an address ends in the same exception type as a failed
    // socket() or connect().
    throw TTransportException(TTransportException::NOT_OPEN, e.what());
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    throw TTransportException(TTransportException::NOT_OPEN, "socket() for NetCommRPC failed",
                              errno);
  int result = vq::zel::osdep::RetryOnInterrupt(
      [&] { return ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length); });
  // A connect interrupted after the kernel completed it reports EISCONN when repeated.
  if (result != 0 && errno != EISCONN) {
    // Saved first, because close() may overwrite errno.
    const int error = errno;
    ::close(fd);
    throw TTransportException(TTransportException::NOT_OPEN, "connect() to NetCommRPC failed",
                              error);
  }
  return fd;
}

NetCommRPCConnection::NetCommRPCConnection(const std::string& socketPath) {
  wrap(ConnectNetCommRPCSocket(socketPath));
}

NetCommRPCConnection::NetCommRPCConnection(int connectedFd) { wrap(connectedFd); }

void NetCommRPCConnection::wrap(int fd) {
  try {
    // Until the TSocket exists nothing else owns fd, so a failed allocation must close it here;
    // afterwards the TSocket closes it.
    socket_ = std::make_shared<TSocket>(fd);
  } catch (...) {
    ::close(fd);
    throw;
  }
  input_ = std::make_shared<TBufferedTransport>(socket_);
  output_ = std::make_shared<TBufferedTransport>(socket_);
  inputProtocol_ = MakeRPCProtocol(input_);
  outputProtocol_ = MakeRPCProtocol(output_);
}

std::unique_ptr<NetCommRPCClient> NetCommRPCConnection::makeClient() const {
  return std::make_unique<NetCommRPCClient>(inputProtocol_, outputProtocol_);
}

std::unique_ptr<NetCommRPCConcurrentClient> NetCommRPCConnection::makeConcurrentClient() const {
  // The sync info pairs replies with waiting threads, so threads using the connection together
  // must share one concurrent client, not make one each.
  return std::make_unique<NetCommRPCConcurrentClient>(
      inputProtocol_, outputProtocol_,
      std::make_shared<apache::thrift::async::TConcurrentClientSyncInfo>());
}

void NetCommRPCConnection::close() { socket_->close(); }
