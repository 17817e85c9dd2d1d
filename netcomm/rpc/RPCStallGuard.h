// RPCStallGuard: the server's time limits for a peer in the middle of a message.
//
// A worker serves one connection for as long as it stays open, and there are only 12 of them. A
// peer that waits between messages is a robot program with nothing to ask and keeps its worker (the
// thirteenth connection is served when one closes). A peer that starts a message and sends nothing
// more, or that sends calls and never takes the replies, would hold its worker for ever: this
// processor, placed in front of the service's own, waits without limit only for the first byte of
// each message, and reads the rest of it with a limit of kStallLimitMs per receive. The server's
// socket sends with the same limit. A peer that exceeds either is disconnected by the server
// (TTransportException TIMED_OUT ends the connection).
#pragma once

#include <thrift/TProcessor.h>

#include <cstdint>
#include <memory>

class RPCStallGuard : public apache::thrift::TProcessor {
 public:
  static constexpr int kStallLimitMs = 5000;

  explicit RPCStallGuard(std::shared_ptr<apache::thrift::TProcessor> inner)
      : inner_(std::move(inner)) {}

  // Waits for the next message to begin (false when the peer has closed), then lets the inner
  // processor read and answer it under the limit.
  bool process(std::shared_ptr<apache::thrift::protocol::TProtocol> in,
               std::shared_ptr<apache::thrift::protocol::TProtocol> out,
               void* connectionContext) override;

 private:
  std::shared_ptr<apache::thrift::TProcessor> inner_;
};
