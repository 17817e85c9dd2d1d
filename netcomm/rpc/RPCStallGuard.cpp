#include "netcomm/rpc/RPCStallGuard.h"

#include <sys/socket.h>

#include "netcomm/rpc/RPCServedSocket.h"

using apache::thrift::transport::TTransport;
using apache::thrift::transport::TTransportException;

bool RPCStallGuard::process(std::shared_ptr<apache::thrift::protocol::TProtocol> in,
                            std::shared_ptr<apache::thrift::protocol::TProtocol> out,
                            void* connectionContext) {
  TTransport* transport = in->getTransport().get();
  // Between messages: as long as the peer likes. A receive that times out has read nothing (the
  // buffer is filled only by a receive that returns), so waiting again loses no byte.
  for (;;) {
    try {
      if (!transport->peek()) return false;
      break;
    } catch (const TTransportException& e) {
      if (e.getType() != TTransportException::TIMED_OUT) throw;
    }
  }
  RPCServedSocket* socket = ServedSocket(transport);
  struct MessageLimits {
    RPCServedSocket* socket;
    explicit MessageLimits(RPCServedSocket* s) : socket(s) {
      if (socket != nullptr) socket->beginMessage();
    }
    ~MessageLimits() {
      if (socket != nullptr) socket->endMessage();
    }
  } limits(socket);
  try {
    return inner_->process(std::move(in), std::move(out), connectionContext);
  } catch (const TTransportException& e) {
    // Closing the connection flushes what is left of a reply: against a peer that takes nothing
    // that would wait out the limit a second time. Shut down, the flush fails at once.
    if (e.getType() == TTransportException::TIMED_OUT && socket != nullptr)
      ::shutdown(socket->getSocketFD(), SHUT_RDWR);
    throw;
  }
}
