// Robot programs' console lines and errors on their way to the driver station: the message sequence
// numbers and the two queues that carry messages across the times when no decoder exists or the
// decoder cannot send. Shared by both link objects, the daemon's and the desktop's.
//
// A message is stamped with the link's time and the next sequence number (console lines and errors
// draw from one counter, 1 at construction, wrapping from 65535 to 0). It is sent directly only when
// both queues could be emptied first, so messages of one kind reach the decoder in the order of their
// numbers; a refused message stays at the head of its queue and blocks newer ones until a later flush
// gets it out. A queued message keeps its time stamp and number.
//
// Bounds (robot programs can print while no driver station is connected): each queue holds at most
// kMaxQueuedMessages messages with at most kMaxQueuedBytes of text together; at the bound the oldest
// go first and are counted. A queued message's texts are cut (at a character boundary) to
// kMaxQueuedMessageBytes, more than one driver-station message can carry.
//
// The decoder's own console lines (the game-data echo) come in on the network thread, which must
// not wait for a send: collectDecoderLines puts them in an inbox under a lock no send holds, and
// they join the console queue, behind the lines queued before them, at the next send, queueing or
// flush, which the link's send thread makes after the packet.
//
// Locks: the caller holds its link's decoderLock around send and flush (and hands in the decoder it
// guards, null for none), from drawing the sequence number until the message is sent or queued, so
// concurrent senders reach the decoder, or the queue, in the order of their numbers. Inside it:
// sequenceLock (a leaf) guards the counter; consoleQueueLock and errorQueueLock each guard their
// queue and are taken one at a time, console before error, never while the other is held;
// inboxLock (a leaf) guards the inbox and is taken inside consoleQueueLock or alone; inboxFilled,
// set after each push and cleared as the inbox empties, both under inboxLock, spares every other
// flush that lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <atomic>
#include <string>

#include "netcomm/decoders/ProtocolDecoder.h"
#include "netcomm/decoders/BoundedQueue.h"
#include "netcomm/decoders/StationClock.h"
#include "vq/zel/ThreadSafety.h"
#include "vq/zel/osdep/Mutex.h"

class RobotMessages {
 public:
  static constexpr size_t kMaxQueuedMessages = 128;
  static constexpr size_t kMaxQueuedBytes = 256 * 1024;
  static constexpr size_t kMaxQueuedMessageBytes = 64 * 1024;

  explicit RobotMessages(nStation::Clock clock) : clock_(clock) {}
  RobotMessages(const RobotMessages&) = delete;
  RobotMessages& operator=(const RobotMessages&) = delete;

  // The next sequence number.
  uint16_t nextSequenceNumber();
  // Stamp the message, send it when no older message waits and the decoder takes it, else queue
  // it. decoderLock held. Always 0.
  int32_t sendConsoleLine(ProtocolDecoder* decoder, const std::string& line);
  int32_t sendError(ProtocolDecoder* decoder, bool isError, int32_t errorCode, bool fbCode,
                    const std::string& details, const std::string& location,
                    const std::string& callStack);
  // Takes the decoder's own console lines into the inbox (network thread, decoderLock not held).
  void collectDecoderLines(ProtocolDecoder& decoder);
  // Sends the queued console lines, then the queued errors, oldest first, until one is refused.
  // decoderLock held. 0 when both queues are empty afterwards, 1 without a decoder, else the refused
  // send's result.
  int32_t flush(ProtocolDecoder* decoder);

  // Queued console lines, the inbox's included.
  size_t queuedConsoleLines();
  size_t queuedErrors();
  // Without a lock (the network thread must not wait for a send that holds a queue lock): false only
  // when both queues were empty after the last flush and nothing was queued since.
  bool maybeQueued() const { return maybeQueued_.load(); }
  // Messages dropped at the bound since construction.
  uint64_t droppedConsoleLines();
  uint64_t droppedErrors();

 private:
  struct QueuedConsoleLine {
    double timestamp = 0;
    uint16_t sequence = 0;
    std::string line;
    size_t bytes() const { return line.size(); }
  };
  struct QueuedError {
    double timestamp = 0;
    uint16_t sequence = 0;
    uint8_t isError = 0;
    int32_t errorCode = 0;
    bool fbCode = false;
    std::string details;
    std::string location;
    std::string callStack;
    size_t bytes() const { return details.size() + location.size() + callStack.size(); }
  };
  nStation::Clock clock_;
  std::atomic<bool> maybeQueued_{false};
  vq::zel::osdep::MutexHandle sequenceLock_;
  uint16_t messageSequence_ VQ_GUARDED_BY(sequenceLock_) = 1;
  vq::zel::osdep::MutexHandle consoleQueueLock_;
  BoundedQueue<QueuedConsoleLine> consoleQueue_{kMaxQueuedMessages, kMaxQueuedBytes};  // its lock
  // Moves the inbox to the console queue's end (consoleQueueLock held).
  void admitInbox();

  vq::zel::osdep::MutexHandle inboxLock_;
  BoundedQueue<QueuedConsoleLine> inbox_{kMaxQueuedMessages, kMaxQueuedBytes};  // its lock
  std::atomic<bool> inboxFilled_{false};  // read without the lock; see admitInbox
  vq::zel::osdep::MutexHandle errorQueueLock_;
  BoundedQueue<QueuedError> errorQueue_{kMaxQueuedMessages, kMaxQueuedBytes};  // its lock
};
