#include "netcomm/decoders/RobotMessages.h"

#include <utility>
#include <vector>

#include "netcomm/decoders/TcpMessages.h"

using vq::zel::osdep::MutexGuard;

namespace {

// Cuts text to at most budget bytes (at a character boundary) and takes its size from the budget.
void CutToBudget(std::string& text, size_t& budget) {
  text.resize(nTcpMessages::CutUtf8(text, budget).size());
  budget -= text.size();
}

// Hands the queue's messages to send, oldest first (the caller holds the queue's lock); a refused
// message and the ones after it stay queued. 0, or the refused send's result.
template <class Queue, class Send>
int32_t SendQueued(Queue& queue, Send send) {
  while (!queue.empty()) {
    const int32_t result = send(queue.front());
    if (result != 0) return result;
    queue.pop();
  }
  return 0;
}

}  // namespace

uint16_t RobotMessages::nextSequenceNumber() {
  MutexGuard guard(sequenceLock_);
  return messageSequence_++;  // wraps from 65535 to 0
}

int32_t RobotMessages::sendConsoleLine(ProtocolDecoder* decoder, const std::string& line) {
  const double timestamp = clock_();
  const uint16_t sequence = nextSequenceNumber();
  if (decoder != nullptr && flush(decoder) == 0 &&
      decoder->sendConsoleLine(timestamp, sequence, line) == 0) {
    return 0;
  }
  QueuedConsoleLine queued{timestamp, sequence, line};
  size_t budget = kMaxQueuedMessageBytes;
  CutToBudget(queued.line, budget);
  MutexGuard queueGuard(consoleQueueLock_);
  admitInbox();
  consoleQueue_.push(std::move(queued));
  maybeQueued_.store(true);
  return 0;
}

int32_t RobotMessages::sendError(ProtocolDecoder* decoder, bool isError, int32_t errorCode,
                                 bool fbCode, const std::string& details,
                                 const std::string& location, const std::string& callStack) {
  const double timestamp = clock_();
  const uint16_t sequence = nextSequenceNumber();
  const uint8_t isErrorByte = isError ? 1 : 0;
  if (decoder != nullptr && flush(decoder) == 0 &&
      decoder->sendError(timestamp, sequence, isErrorByte, errorCode, fbCode, details, location,
                         callStack) == 0) {
    return 0;
  }
  QueuedError queued{timestamp, sequence, isErrorByte, errorCode,
                     fbCode,    details,  location,    callStack};
  // Least useful last, as the driver-station message cuts them: details keep the most room.
  size_t budget = kMaxQueuedMessageBytes;
  CutToBudget(queued.details, budget);
  CutToBudget(queued.location, budget);
  CutToBudget(queued.callStack, budget);
  MutexGuard queueGuard(errorQueueLock_);
  errorQueue_.push(std::move(queued));
  maybeQueued_.store(true);
  return 0;
}

int32_t RobotMessages::flush(ProtocolDecoder* decoder) {
  if (decoder == nullptr) return 1;
  // Cleared first: a message queued meanwhile sets it again after its push.
  maybeQueued_.store(false);
  int32_t result;
  {
    MutexGuard guard(consoleQueueLock_);
    admitInbox();
    result = SendQueued(consoleQueue_, [decoder](const QueuedConsoleLine& m) {
      return decoder->sendConsoleLine(m.timestamp, m.sequence, m.line);
    });
  }
  if (result == 0) {
    MutexGuard guard(errorQueueLock_);
    result = SendQueued(errorQueue_, [decoder](const QueuedError& m) {
      return decoder->sendError(m.timestamp, m.sequence, m.isError, m.errorCode, m.fbCode,
                                m.details, m.location, m.callStack);
    });
  }
  if (result != 0) maybeQueued_.store(true);
  return result;
}

void RobotMessages::collectDecoderLines(ProtocolDecoder& decoder) {
  std::vector<ProtocolDecoder::ConsoleLine> lines;
  decoder.takeConsoleLines(lines);
  if (lines.empty()) return;
  MutexGuard guard(inboxLock_);
  for (ProtocolDecoder::ConsoleLine& l : lines) {
    QueuedConsoleLine queued{l.timestamp, l.sequence, std::move(l.line)};
    size_t budget = kMaxQueuedMessageBytes;
    CutToBudget(queued.line, budget);
    inbox_.push(std::move(queued));
  }
  // Sequentially consistent, as maybeQueued_: see admitInbox.
  inboxFilled_.store(true);
  maybeQueued_.store(true);
}

void RobotMessages::admitInbox() {
  // Every console line passes here; an empty inbox, nearly always, costs no lock. A line that the
  // network thread adds after this check waits for the next flush, as if it had come a moment later.
  // That next flush is certain only because both flags are sequentially consistent, in one total
  // order: flush clears maybeQueued_ and then reads inboxFilled_, the network thread sets
  // inboxFilled_ and then maybeQueued_. Either this read sees the inbox filled, or the set of
  // maybeQueued_ comes after the clear. Acquire and release would let both miss the other's store,
  // leaving a line in the inbox with maybeQueued_ false. On x86 and ARMv8 this load costs what an
  // acquire load does.
  if (!inboxFilled_.load()) return;
  MutexGuard guard(inboxLock_);
  inboxFilled_.store(false);
  while (!inbox_.empty()) {
    consoleQueue_.push(inbox_.front());
    inbox_.pop();
  }
}

size_t RobotMessages::queuedConsoleLines() {
  MutexGuard guard(consoleQueueLock_);
  MutexGuard inboxGuard(inboxLock_);
  return consoleQueue_.size() + inbox_.size();
}

size_t RobotMessages::queuedErrors() {
  MutexGuard guard(errorQueueLock_);
  return errorQueue_.size();
}

uint64_t RobotMessages::droppedConsoleLines() {
  MutexGuard guard(consoleQueueLock_);
  MutexGuard inboxGuard(inboxLock_);
  return consoleQueue_.droppedCount() + inbox_.droppedCount();
}

uint64_t RobotMessages::droppedErrors() {
  MutexGuard guard(errorQueueLock_);
  return errorQueue_.droppedCount();
}
