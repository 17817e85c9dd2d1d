#include "netcomm/decoders/TCPConnection.h"

#include <ace/INET_Addr.h>
#include <ace/SOCK_Acceptor.h>
#include <ace/SOCK_Stream.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>

#include "netcomm/decoders/TcpReceiveBuffer.h"
#include "vq/zel/ThrowSites.h"
#include "vq/zel/osdep/OSException.h"
#include "netcomm/decoders/TcpThread.h"
#include "vq/zel/osdep/RetryOnInterrupt.h"

using vq::zel::osdep::MutexGuard;

// Thread names are a setting of each build of the decoder library (qmt_add_decoder_library).
#if !defined(QMT_TCP_ACCEPT_THREAD_NAME) || !defined(QMT_TCP_STREAM_THREAD_NAME)
#error "QMT_TCP_ACCEPT_THREAD_NAME and QMT_TCP_STREAM_THREAD_NAME come from the library's build"
#endif

// The connection's own throw site: the pipe that wakes its threads could not be created. The name is
// the one its error reports have always carried.
static constexpr vq::zel::exception::ThrowSite kStopPipeSite{140, "netcomm/daemon/TCPConnection"};

namespace {

constexpr int kBacklog = 5;
// Bytes one receive call takes at most.
constexpr uint32_t kReceiveChunk = 2048;
// A stream thread wakes at least this often while its client is idle.
constexpr uint32_t kReceiveWaitMs = 2000;
// While a client's buffer is full, its thread looks for room this often.
constexpr uint32_t kFullBufferPollMs = 20;

enum class Wait { kReady, kTimedOut, kStopped, kError };

// Waits until fd is readable, the stop pipe is readable, or ms have passed (-1: no limit). The stop
// pipe wins when both are ready.
Wait WaitReadable(int fd, int stopFd, int ms) {
  pollfd fds[2] = {{stopFd, POLLIN, 0}, {fd, POLLIN, 0}};
  const nfds_t count = fd >= 0 ? 2 : 1;
  const int rc = vq::zel::osdep::RetryOnInterrupt([&] { return ::poll(fds, count, ms); });
  if (rc < 0) return Wait::kError;
  if (rc == 0) return Wait::kTimedOut;
  if (fds[0].revents != 0) return Wait::kStopped;
  return Wait::kReady;
}

void SetCloseOnExec(ACE_HANDLE handle) {
  int flags = ::fcntl(handle, F_GETFD);
  if (flags >= 0) ::fcntl(handle, F_SETFD, flags | FD_CLOEXEC);
}

// Writes all of data to a non-blocking stream, waiting for room until the time-out (counted for the
// whole message, not per wait) or without limit when there is none.
TCPConnection::SendOutcome SendAll(const ACE_SOCK_Stream& stream, const uint8_t* data,
                                   uint32_t length, const ACE_Time_Value* timeout) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline =
      timeout != nullptr
          ? Clock::now() + std::chrono::microseconds(
                               static_cast<int64_t>(timeout->sec()) * 1000000 + timeout->usec())
          : Clock::time_point::max();
  uint32_t sent = 0;
  while (sent < length) {
    ssize_t n = stream.send(data + sent, length - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<uint32_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return {sent, false};
    int waitMs = -1;
    if (timeout != nullptr) {
      auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
      if (left.count() <= 0) return {sent, true};
      waitMs = static_cast<int>((left.count() + 999) / 1000);
    }
    pollfd fd = {stream.get_handle(), POLLOUT, 0};
    if (::poll(&fd, 1, waitMs) < 0 && errno != EINTR) return {sent, false};
  }
  return {sent, false};
}

}  // namespace

struct TCPConnection::Client {
  ~Client() { stream.close(); }

  // Non-blocking. Closed by its stream thread at the end (client lock held); others only shut it
  // down.
  ACE_SOCK_Stream stream;
  uint32_t peer = 0;
  // Set when the client is cut off: its thread ends and its unread messages are not handed out.
  std::atomic<bool> cutOff{false};
  TcpReceiveBuffer received;  // receiveLock_
};

class TCPConnection::TCPConnectionAcceptThread : public TcpThread {
 public:
  explicit TCPConnectionAcceptThread(TCPConnection* connection) : connection_(connection) {}
  ~TCPConnectionAcceptThread() override { JoinAndReset(); }

 protected:
  uint32_t Run() override { return connection_->acceptLoop(); }

 private:
  TCPConnection* connection_;
};

class TCPConnection::TCPConnectionStreamThread : public TcpThread {
 public:
  TCPConnectionStreamThread(TCPConnection* connection, std::shared_ptr<Client> client)
      : connection_(connection), client_(std::move(client)) {}
  ~TCPConnectionStreamThread() override { JoinAndReset(); }

  bool finished() const { return finished_.load(); }

 protected:
  uint32_t Run() override {
    connection_->receiveLoop(client_);
    finished_.store(true);
    return 0;
  }

 private:
  TCPConnection* connection_;
  std::shared_ptr<Client> client_;
  std::atomic<bool> finished_{false};
};

TCPConnection::TCPConnection(uint16_t port) : port_(port) {
  if (::pipe2(stopPipe_, O_CLOEXEC) != 0) {
    vq::zel::exception::Throw<vq::zel::osdep::PosixError>(kStopPipeSite, errno);
  }
  try {
    acceptThread_ = std::make_unique<TCPConnectionAcceptThread>(this);
    acceptThread_->Start(QMT_TCP_ACCEPT_THREAD_NAME, kAcceptThreadStack);
  } catch (...) {
    acceptThread_.reset();
    ::close(stopPipe_[0]);
    ::close(stopPipe_[1]);
    throw;
  }
}

TCPConnection::~TCPConnection() {
  running_.store(false);
  // Wakes every wait of every thread at once; the byte is never read, so the pipe stays readable.
  const char stop = 1;
  vq::zel::osdep::RetryOnInterrupt([&] { return ::write(stopPipe_[1], &stop, 1); });
  acceptThread_.reset();
  // The accept thread is gone, so the list no longer grows; join outside the lock so that a stream
  // thread at its end never waits for the thread lock.
  std::list<std::unique_ptr<TCPConnectionStreamThread>> threads;
  {
    MutexGuard guard(threadLock_);
    threads.swap(threads_);
  }
  threads.clear();
  ::close(stopPipe_[0]);
  ::close(stopPipe_[1]);
}

bool TCPConnection::waitForStop(uint32_t ms) const {
  return WaitReadable(-1, stopPipe_[0], static_cast<int>(ms)) == Wait::kStopped;
}

uint32_t TCPConnection::acceptLoop() {
  while (running_.load()) {
    ACE_SOCK_Acceptor acceptor;
    ACE_INET_Addr local(port_.load(), static_cast<ACE_UINT32>(INADDR_ANY));
    if (acceptor.open(local, 1, PF_INET, kBacklog) == -1) {
      acceptor.close();
      // Port in use, descriptors exhausted, ...: try again after a pause. Retrying at once would
      // spin for as long as the cause lasts.
      if (waitForStop(kReopenPauseMs)) break;
      continue;
    }
    SetCloseOnExec(acceptor.get_handle());
    acceptor.enable(ACE_NONBLOCK);
    if (port_.load() == 0) {
      ACE_INET_Addr bound;
      if (acceptor.get_local_addr(bound) == 0) port_.store(bound.get_port_number());
    }
    uint8_t admitted = 0;
    bool pause = false;
    while (running_.load()) {
      Wait wait = WaitReadable(acceptor.get_handle(), stopPipe_[0], kAcceptWaitMs);
      if (wait == Wait::kStopped) break;
      if (wait != Wait::kReady) {
        // No client within the wait: reap, and listen afresh.
        reapFinishedThreads();
        pause = wait == Wait::kError;
        break;
      }
      auto client = std::make_unique<Client>();
      ACE_INET_Addr remote;
      if (acceptor.accept(client->stream, &remote, nullptr, true) == -1) {
        // The client left again before it was taken: keep listening.
        if (errno == EAGAIN || errno == EWOULDBLOCK) continue;
        reapFinishedThreads();
        break;
      }
      client->peer = remote.get_ip_address();
      admitClient(std::move(client));
      if ((++admitted & 0x3F) == 0) reapFinishedThreads();
    }
    acceptor.close();
    if (pause && waitForStop(kReopenPauseMs)) break;
  }
  return 0;
}

void TCPConnection::admitClient(std::unique_ptr<Client> owned) {
  std::shared_ptr<Client> client(std::move(owned));
  SetCloseOnExec(client->stream.get_handle());
  client->stream.enable(ACE_NONBLOCK);
  {
    MutexGuard guard(clientLock_);
    const uint32_t allowed = allowedPeer_.load();
    if (!running_.load() || clients_.size() >= kMaxClients ||
        (allowed != 0 && client->peer != allowed)) {
      return;  // closed as the last reference goes
    }
    clients_.push_back(client);
    clientCount_.store(static_cast<uint32_t>(clients_.size()));
  }
  // Started without the client lock: Start takes the new thread's run lock, which that thread holds
  // while it takes the client lock at its end.
  auto thread = std::make_unique<TCPConnectionStreamThread>(this, client);
  try {
    thread->Start(QMT_TCP_STREAM_THREAD_NAME, kStreamThreadStack);
  } catch (const std::exception&) {
    MutexGuard guard(clientLock_);
    clients_.erase(std::remove(clients_.begin(), clients_.end(), client), clients_.end());
    clientCount_.store(static_cast<uint32_t>(clients_.size()));
    return;
  }
  MutexGuard guard(threadLock_);
  threads_.push_back(std::move(thread));
}

void TCPConnection::reapFinishedThreads() {
  std::list<std::unique_ptr<TCPConnectionStreamThread>> finished;
  {
    MutexGuard guard(threadLock_);
    for (auto it = threads_.begin(); it != threads_.end();) {
      auto next = std::next(it);
      if ((*it)->finished()) finished.splice(finished.end(), threads_, it);
      it = next;
    }
  }
  finished.clear();  // joins; each has already left its loop
}

void TCPConnection::receiveLoop(const std::shared_ptr<Client>& client) {
  {
    MutexGuard guard(receiveLock_);
    readers_.push_back(client);
  }
  const ACE_HANDLE handle = client->stream.get_handle();
  uint8_t chunk[kReceiveChunk];
  while (running_.load() && !client->cutOff.load()) {
    uint32_t room;
    {
      MutexGuard guard(receiveLock_);
      room = client->received.Room();
    }
    if (room == 0) {
      // The owner has not read for a while: the rest stays in the socket, so the peer's sends wait
      // instead of the buffer growing.
      if (waitForStop(kFullBufferPollMs)) break;
      continue;
    }
    Wait wait = WaitReadable(handle, stopPipe_[0], static_cast<int>(kReceiveWaitMs));
    if (wait == Wait::kStopped || wait == Wait::kError) break;
    if (wait == Wait::kTimedOut) continue;
    ssize_t n = client->stream.recv(chunk, std::min(room, kReceiveChunk), MSG_DONTWAIT);
    if (n > 0) {
      MutexGuard guard(receiveLock_);
      client->received.Append(chunk, static_cast<uint32_t>(n));
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    break;  // closed by the peer, cut off here, or failed
  }
  {
    MutexGuard guard(receiveLock_);
    readers_.erase(std::remove(readers_.begin(), readers_.end(), client), readers_.end());
  }
  MutexGuard guard(clientLock_);
  clients_.erase(std::remove(clients_.begin(), clients_.end(), client), clients_.end());
  clientCount_.store(static_cast<uint32_t>(clients_.size()));
  client->stream.close();
}

uint32_t TCPConnection::readMessage(uint8_t* buffer, uint32_t capacity) {
  if (buffer == nullptr || !running_.load()) return 0;
  MutexGuard guard(receiveLock_);
  const size_t count = readers_.size();
  for (size_t i = 0; i < count; ++i) {
    const size_t index = (nextReader_ + i) % count;
    if (readers_[index]->cutOff.load()) continue;
    TcpReceiveBuffer& received = readers_[index]->received;
    const uint32_t total = received.NextMessageSize();
    if (total == 0) continue;
    if (total > capacity) return total;
    received.TakeMessage(buffer, capacity);
    nextReader_ = index + 1;
    return total;
  }
  return 0;
}

void TCPConnection::cutOffLocked(const std::shared_ptr<Client>& client) {
  client->cutOff.store(true);
  ::shutdown(client->stream.get_handle(), SHUT_RDWR);
}

uint32_t TCPConnection::sendLocked(const uint8_t* data, uint32_t length,
                                   const ACE_Time_Value* timeout) {
  if (data == nullptr || length == 0 || clients_.empty()) return 0;
  for (auto it = clients_.begin(); it != clients_.end();) {
    const SendOutcome outcome = SendAll((*it)->stream, data, length, timeout);
    if (KeepsClient(outcome, length)) {
      ++it;
      continue;
    }
    // Failed, cut short partway (the rest of this stream could never be framed again), or not
    // taken within the time-out: a client that stopped reading would otherwise make every later
    // send wait out the time-out, for as long as it stays connected.
    cutOffLocked(*it);
    it = clients_.erase(it);
  }
  clientCount_.store(static_cast<uint32_t>(clients_.size()));
  return clients_.empty() ? 0 : length;
}

uint32_t TCPConnection::sendToAll(const ACE_Message_Block& message, const ACE_Time_Value& timeout) {
  MutexGuard guard(clientLock_);
  return sendLocked(reinterpret_cast<const uint8_t*>(message.rd_ptr()),
                    static_cast<uint32_t>(message.length()), &timeout);
}

uint32_t TCPConnection::sendBytesToAll(const void* data, uint32_t length,
                                       const ACE_Time_Value* timeout) {
  MutexGuard guard(clientLock_);
  return sendLocked(static_cast<const uint8_t*>(data), length, timeout);
}

void TCPConnection::setAllowedPeer(uint32_t address) {
  MutexGuard guard(clientLock_);
  allowedPeer_.store(address);
  if (address == 0) return;
  for (auto it = clients_.begin(); it != clients_.end();) {
    if ((*it)->peer == address) {
      ++it;
      continue;
    }
    cutOffLocked(*it);
    it = clients_.erase(it);
  }
  clientCount_.store(static_cast<uint32_t>(clients_.size()));
}
