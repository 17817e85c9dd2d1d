// RPCStallGuard: the server's time limits for a peer in the middle of a message.
//
// A worker serves one connection for as long as it stays open, and there are only 12 of them. A
// peer that waits between messages is a robot program with nothing to ask and keeps its worker (the
// thirteenth connection is served when one closes). A peer that starts a message and sends nothing
// more, or that sends calls and never takes the replies, would hold its worker for ever: the
// server's sockets receive and send with a limit of kStallLimitMs, set once per connection, and a
// peer that exceeds either is disconnected by the server (TTransportException TIMED_OUT ends the
// connection). This processor, placed in front of the service's own, exempts the wait for the first
// byte of each message: a receive that times out there, with nothing of a message read, simply
// waits again. Nothing is set on the socket per message, so a call costs no system calls beyond its
// receive and its send.
#pragma once

#include <thrift/TProcessor.h>

#include <cstdint>
#include <memory>

class RPCStallGuard : public apache::thrift::TProcessor {
 public:
  static constexpr int kStallLimitMs = 5000;

  explicit RPCStallGuard(std::shared_ptr<apache::thrift::TProcessor> inner)
      : inner_(std::move(inner)) {}

  // Waits for the next message to begin, for as long as it takes (false when the peer has closed
  // or the server interrupts the wait), then lets the inner processor read and answer it under the
  // limit.
  bool process(std::shared_ptr<apache::thrift::protocol::TProtocol> in,
               std::shared_ptr<apache::thrift::protocol::TProtocol> out,
               void* connectionContext) override;

 private:
  std::shared_ptr<apache::thrift::TProcessor> inner_;
};
