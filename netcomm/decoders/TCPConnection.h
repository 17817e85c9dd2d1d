// A TCP listener on one port: one receive thread per client, whole messages to the owner, and a
// send to all clients at once.
//
// The current decoder owns two of these, for the driver station's primary and secondary streams.
// The accept thread listens on any IPv4 address; while no client comes it closes and reopens its
// listener every kAcceptWaitMs, and when the listener cannot be opened at all it tries again after
// kReopenPauseMs, never at once. Each accepted client gets a stream thread that gathers its bytes
// into its own TcpReceiveBuffer; the owner takes complete messages with readMessage and sends with
// sendToAll. Only the size prefix of a message is known here (see TcpReceiveBuffer.h).
//
// Bounds and peers: at most kMaxClients clients at a time (further ones are closed at once), each
// buffer bounded, and once setAllowedPeer names an address only clients from it are served.
//
// Stream integrity: a send that fails, or that a client does not take whole before the time-out,
// cuts that client off: its stream would otherwise hold half a message and lose the framing for
// good, or, when it stopped reading, make every later send wait out the time-out again. The other
// clients are served as usual.
//
// Threads and locks: the accept thread, one stream thread per client, and the owner's threads,
// which call readMessage, sendToAll and clientCount. Three MutexHandles, never two held at once:
// the client lock (client list, sends, closing a socket), the thread lock (thread list) and the
// receive lock (the clients' receive buffers). Deleting the connection wakes every thread at once
// through a stop pipe and joins them.
//
// Sockets and descriptors are close-on-exec, and sends never raise SIGPIPE.
#pragma once

#include <ace/Message_Block.h>
#include <ace/Time_Value.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "vq/zel/osdep/Mutex.h"

class TCPConnection {
 public:
  static constexpr uint32_t kMaxClients = 8;
  // An idle listener is closed and opened again after this wait.
  static constexpr uint32_t kAcceptWaitMs = 2000;
  // Pause before the next try when the listener could not be opened (port in use, no descriptors).
  static constexpr uint32_t kReopenPauseMs = 2000;
  static constexpr uint32_t kStreamThreadStack = 20000;
  static constexpr uint32_t kAcceptThreadStack = 20000;

  // Starts the accept thread for `port`; listening begins on that thread. Port 0 lets the system
  // choose at the first listen; later listens reuse that port. Throws PosixError when the stop pipe
  // cannot be created, and whatever Thread::Start throws when the thread cannot be started.
  explicit TCPConnection(uint16_t port);
  // Stops and joins every thread (without waiting out their time-outs) and closes every socket.
  virtual ~TCPConnection();
  TCPConnection(const TCPConnection&) = delete;
  TCPConnection& operator=(const TCPConnection&) = delete;

  // The port listened on: the constructor's, or the system's choice once the first listen of a
  // port-0 connection has happened (0 until then).
  uint16_t port() const { return port_.load(); }

  // Takes the next complete message of some client into buffer, size prefix included, and returns
  // its total size (3 to 65537, or 2 for an empty one). Returns 0 when no client has a complete
  // message, buffer is null, or the connection is stopping. When the message is larger than
  // capacity nothing is taken and its total size is returned: call again with room for it (another
  // client's message may come first then). Clients are served in turn. Takes the receive lock.
  uint32_t readMessage(uint8_t* buffer, uint32_t capacity);

  // Sends the whole message to every client, waiting at most `timeout` for each; a client that does
  // not take all of it in that time is cut off. Returns the message's length when a client is still
  // connected afterwards (each of them has all of it); 0 when there is no client, the message is
  // empty, or every client was cut off.
  // Takes the client lock.
  uint32_t sendToAll(const ACE_Message_Block& message, const ACE_Time_Value& timeout);
  // The same for a plain byte range; a null timeout waits for as long as the clients need.
  uint32_t sendBytesToAll(const void* data, uint32_t length, const ACE_Time_Value* timeout);

  // What one send left on one client's stream: the bytes it took, and whether the time-out ended it.
  struct SendOutcome {
    uint32_t sent;
    bool timedOut;
  };
  // Whether a client keeps its place after a send of `length` bytes: only when it took them all
  // (see Stream integrity above).
  static bool KeepsClient(const SendOutcome& outcome, uint32_t length) {
    return outcome.sent == length;
  }

  // Clients connected now; needs no lock.
  uint32_t clientCount() const { return clientCount_.load(); }

  // Accept clients from this IPv4 address (host byte order) only, and cut off the connected clients
  // from any other; 0 accepts any address again. Takes the client lock.
  void setAllowedPeer(uint32_t address);

 private:
  class TCPConnectionAcceptThread;
  class TCPConnectionStreamThread;
  struct Client;

  uint32_t acceptLoop();
  // Serves one accepted client: checks peer and count, then starts its stream thread.
  void admitClient(std::unique_ptr<Client> client);
  void receiveLoop(const std::shared_ptr<Client>& client);
  void reapFinishedThreads();
  // Shuts the client's socket down so its stream thread ends; the stream thread closes it. Client
  // lock held.
  void cutOffLocked(const std::shared_ptr<Client>& client);
  uint32_t sendLocked(const uint8_t* data, uint32_t length, const ACE_Time_Value* timeout);
  // Waits until the stop pipe is readable or ms have passed; true when stopping.
  bool waitForStop(uint32_t ms) const;

  std::unique_ptr<TCPConnectionAcceptThread> acceptThread_;
  std::list<std::unique_ptr<TCPConnectionStreamThread>> threads_;  // threadLock_
  std::atomic<bool> running_{true};
  std::atomic<uint16_t> port_;
  std::vector<std::shared_ptr<Client>> clients_;  // clientLock_
  std::vector<std::shared_ptr<Client>> readers_;  // receiveLock_
  size_t nextReader_ = 0;                         // receiveLock_
  std::atomic<uint32_t> clientCount_{0};
  std::atomic<uint32_t> allowedPeer_{0};
  vq::zel::osdep::MutexHandle clientLock_;
  vq::zel::osdep::MutexHandle threadLock_;
  vq::zel::osdep::MutexHandle receiveLock_;
  // Read end and write end; the destructor writes one byte and every wait returns.
  int stopPipe_[2] = {-1, -1};
};
