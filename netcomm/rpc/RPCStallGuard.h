// RPCStallGuard: the server's time limits for a peer in the middle of a message.
//
// A worker serves one connection for as long as it stays open, and there are only 12 of them. A
// peer that waits between messages is a robot program with nothing to ask and keeps its worker (the
// thirteenth connection is served when one closes). A peer that starts a message and does not
// finish it, or that sends calls and does not take the replies, would hold its worker for ever: a
// message must be complete within kStallLimitMs of its first byte, and a reply taken within
// kStallLimitMs of its first send, or the server disconnects the peer (TTransportException
// TIMED_OUT ends the connection). The limits hold per message, not per receive: twelve peers that
// each send one byte of a call every 2 s are cut off 5 s after their first byte, so a new robot
// program is not kept waiting behind them. The served socket keeps the deadlines
// (RPCServedSocket.h); this processor, placed in front of the service's own, starts them at the
// first byte of each message, after waiting for that byte for as long as it takes, and ends them
// once the message is served.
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
  // limits.
  bool process(std::shared_ptr<apache::thrift::protocol::TProtocol> in,
               std::shared_ptr<apache::thrift::protocol::TProtocol> out,
               void* connectionContext) override;

 private:
  std::shared_ptr<apache::thrift::TProcessor> inner_;
};
