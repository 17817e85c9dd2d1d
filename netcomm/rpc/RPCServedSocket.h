// The socket under one of the server's connections, and its time limits per message.
//
// The server gives each accepted connection a buffered transport over one of these sockets; the
// stall guard and the server's connection hooks reach it through ServedSocket.
//
// Limits (RPCStallGuard.h): once the stall guard has seen the first byte of a message
// (beginMessage), the rest of it must arrive within the limit, counted from that byte; and once the
// first byte of the reply is sent, the whole reply must be taken within the limit, counted from
// there. Past either deadline a receive or send throws TTransportException TIMED_OUT, which ends the
// connection. A limit per receive or per send is not enough: a peer that sends or takes one byte now
// and then would restart it each time and hold its worker for ever. Between messages (before
// beginMessage, after endMessage) the socket receives as a plain Thrift socket does, under the
// server's per-receive timeout, which the stall guard waits out again.
//
// Cost: a send that the socket takes at once is one system call, as before; a receive inside a
// message, which only a message longer than one receive needs, polls first.
//
// One worker uses a connection's socket at a time; it takes no lock.
#pragma once

#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TSocket.h>

#include <chrono>
#include <cstdint>
#include <optional>

class RPCServedSocket : public apache::thrift::transport::TSocket {
 public:
  using Clock = std::chrono::steady_clock;

  // Takes ownership of the accepted descriptor `fd`; `limit` is the time a message has to arrive
  // whole, and a reply to be taken.
  RPCServedSocket(THRIFT_SOCKET fd, std::chrono::milliseconds limit);

  // The first byte of a message is in: the rest must follow within the limit, and the reply's
  // limit starts with its first send.
  void beginMessage();
  // The message is served: no deadline until the next one begins.
  void endMessage();

  uint32_t read(uint8_t* buf, uint32_t len) override;
  uint32_t write_partial(const uint8_t* buf, uint32_t len) override;

 private:
  // Waits for `events` on the socket until `deadline`; throws TIMED_OUT once it has passed.
  void waitUntil(short events, Clock::time_point deadline);

  std::chrono::milliseconds limit_;
  bool inMessage_ = false;
  Clock::time_point readDeadline_;
  std::optional<Clock::time_point> writeDeadline_;  // set by the reply's first send
};

// The served socket under `transport` when it is a buffered transport over one; null otherwise
// (for example a processor fed from memory).
inline RPCServedSocket* ServedSocket(apache::thrift::transport::TTransport* transport) {
  auto* buffered = dynamic_cast<apache::thrift::transport::TBufferedTransport*>(transport);
  if (buffered == nullptr) return nullptr;
  return dynamic_cast<RPCServedSocket*>(buffered->getUnderlyingTransport().get());
}
