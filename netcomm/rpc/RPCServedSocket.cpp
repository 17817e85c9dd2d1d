/*
 * Holds a connection's reads and sends to a deadline for the whole message or reply instead of one
 * per call. beginMessage fixes the read deadline and clears the write deadline, which the next
 * write_partial sets. Waiting goes through waitUntil, which throws once the time is up; outside a
 * message, reads go straight to the library.
 */
#include "netcomm/rpc/RPCServedSocket.h"

#include <poll.h>
#include <sys/socket.h>

#include <thrift/transport/TTransportException.h>

#include <cerrno>

using apache::thrift::transport::TTransportException;

RPCServedSocket::RPCServedSocket(THRIFT_SOCKET fd, std::chrono::milliseconds limit)
    : TSocket(fd), limit_(limit) {}

void RPCServedSocket::beginMessage() {
  inMessage_ = true;
  readDeadline_ = Clock::now() + limit_;
  writeDeadline_.reset();
}

void RPCServedSocket::endMessage() {
  inMessage_ = false;
  writeDeadline_.reset();
}

uint32_t RPCServedSocket::read(uint8_t* buf, uint32_t len) {
  // Readable (data, end of stream or an error) before the deadline: the library's receive then
  // returns at once and reports the outcome as it always does.
  if (inMessage_ && getSocketFD() != THRIFT_INVALID_SOCKET) waitUntil(POLLIN, readDeadline_);
  return TSocket::read(buf, len);
}

uint32_t RPCServedSocket::write_partial(const uint8_t* buf, uint32_t len) {
  if (getSocketFD() == THRIFT_INVALID_SOCKET) return TSocket::write_partial(buf, len);  // throws
  // Kept across partial sends, so a peer that takes a few bytes at a time does not extend it.
  if (!writeDeadline_) writeDeadline_ = Clock::now() + limit_;
  for (;;) {
    // MSG_DONTWAIT keeps a full buffer from blocking past the deadline; MSG_NOSIGNAL turns a
    // closed peer into EPIPE instead of SIGPIPE.
    const ssize_t sent = ::send(getSocketFD(), buf, len, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent >= 0) return static_cast<uint32_t>(sent);
    const int error = errno;
    if (error == EINTR) continue;
    if (error == EAGAIN || error == EWOULDBLOCK) {
      waitUntil(POLLOUT, *writeDeadline_);
      continue;
    }
    // As the library's own send reports them.
    if (error == EPIPE || error == ECONNRESET || error == ENOTCONN)
      throw TTransportException(TTransportException::NOT_OPEN, "write() send()", error);
    throw TTransportException(TTransportException::UNKNOWN, "write() send()", error);
  }
}

void RPCServedSocket::waitUntil(short events, Clock::time_point deadline) {
  for (;;) {
    // Rounded up, so 0.3 ms left polls for 1 ms instead of counting as expired.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0)
      throw TTransportException(TTransportException::TIMED_OUT, "message or reply over time");
    pollfd p{getSocketFD(), events, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    // Errors and hang-ups also count as ready; the receive or send that follows reports them.
    if (ready > 0) return;
    if (ready < 0 && errno != EINTR)
      throw TTransportException(TTransportException::UNKNOWN, "poll()", errno);
  }
}
