#include "netcomm/rpc/RPCStallGuard.h"

#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TSocket.h>
#include <sys/socket.h>

using apache::thrift::transport::TBufferedTransport;
using apache::thrift::transport::TSocket;
using apache::thrift::transport::TTransportException;
using apache::thrift::transport::TTransport;

namespace {

TSocket* SocketOf(TTransport* transport) {
  auto* buffered = dynamic_cast<TBufferedTransport*>(transport);
  if (buffered == nullptr) return nullptr;
  return dynamic_cast<TSocket*>(buffered->getUnderlyingTransport().get());
}

}  // namespace

bool RPCStallGuard::process(std::shared_ptr<apache::thrift::protocol::TProtocol> in,
                            std::shared_ptr<apache::thrift::protocol::TProtocol> out,
                            void* connectionContext) {
  TTransport* transport = in->getTransport().get();
  TSocket* socket = SocketOf(transport);
  if (socket == nullptr) return inner_->process(std::move(in), std::move(out), connectionContext);
  // Between messages: as long as the peer likes (a stop of the server still interrupts).
  socket->setRecvTimeout(0);
  if (!transport->peek()) return false;
  socket->setRecvTimeout(kStallLimitMs);
  try {
    return inner_->process(std::move(in), std::move(out), connectionContext);
  } catch (const TTransportException& e) {
    // Closing the connection flushes what is left of a reply: against a peer that takes nothing
    // that would wait out the limit a second time. Shut down, the flush fails at once.
    if (e.getType() == TTransportException::TIMED_OUT) ::shutdown(socket->getSocketFD(), SHUT_RDWR);
    throw;
  }
}
