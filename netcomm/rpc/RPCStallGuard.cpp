#include "netcomm/rpc/RPCStallGuard.h"

#include <sys/socket.h>

#include "netcomm/rpc/RPCServedSocket.h"

using apache::thrift::transport::TSocket;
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
  try {
    return inner_->process(std::move(in), std::move(out), connectionContext);
  } catch (const TTransportException& e) {
    // Closing the connection flushes what is left of a reply: against a peer that takes nothing
    // that would wait out the limit a second time. Shut down, the flush fails at once.
    if (e.getType() == TTransportException::TIMED_OUT) {
      if (TSocket* socket = ServedSocket(transport)) ::shutdown(socket->getSocketFD(), SHUT_RDWR);
    }
    throw;
  }
}
