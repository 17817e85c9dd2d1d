// Robot programs' console lines and errors: sequence numbers, direct sends and the two queues that
// carry messages across the times when no decoder exists or the decoder cannot send.
//
// A message is sent directly only when both queues could be emptied first, so messages of one kind
// reach the decoder in the order of their sequence numbers; a refused message stays at the head of
// its queue and blocks newer ones until a later flush gets it out.
//
// Mended faults:
// - the queues are bounded (NetworkCommunication.h): a robot program that prints while no driver
//   station is connected no longer grows the daemon's memory without limit; the oldest messages
//   go first and are counted;
// - a queued text is cut to what one driver-station message can carry, so a huge line can neither
//   exhaust the byte bound alone nor sit at the head of its queue;
// - the sequence number is drawn under decoderLock, so concurrent senders reach the decoder (or
//   the queue) in the order of their numbers.
#include <string_view>
#include <utility>

#include "netcomm/link/NetworkCommunication.h"
#include "netcomm/decoders/TcpMessages.h"

using vq::zel::osdep::MutexGuard;

namespace {

// Cuts text to at most budget bytes (at a character boundary) and takes its size from the budget.
void CutToBudget(std::string& text, size_t& budget) {
  text.resize(nTcpMessages::CutUtf8(text, budget).size());
  budget -= text.size();
}

}  // namespace

uint16_t NetworkCommunication::nextSequenceNumber() {
  MutexGuard guard(sequenceLock_);
  return messageSequence_++;  // wraps from 65535 to 0
}

int32_t NetworkCommunication::sendConsoleLine(const std::string& line) {
  // decoderLock is held from drawing the sequence number until the line is sent or queued: two
  // robot programs sending at once could otherwise hand their lines to the decoder, or to the
  // queue, in the opposite order of their numbers.
  MutexGuard decoderGuard(decoderLock_);
  const double timestamp = now();
  const uint16_t sequence = nextSequenceNumber();
  ProtocolDecoder* decoder = decoder_.get();
  if (decoder != nullptr && flushMessageQueues() == 0 &&
      decoder->sendConsoleLine(timestamp, sequence, line) == 0) {
    return 0;
  }
  QueuedConsoleLine queued{timestamp, sequence, line};
  size_t budget = kMaxQueuedMessageBytes;
  CutToBudget(queued.line, budget);
  MutexGuard queueGuard(consoleQueueLock_);
  consoleQueue_.push(std::move(queued));
  return 0;
}

int32_t NetworkCommunication::sendError(bool isError, int32_t errorCode, bool fbCode,
                                        const std::string& details, const std::string& location,
                                        const std::string& callStack) {
  MutexGuard decoderGuard(decoderLock_);
  const double timestamp = now();
  const uint16_t sequence = nextSequenceNumber();
  const uint8_t isErrorByte = isError ? 1 : 0;
  ProtocolDecoder* decoder = decoder_.get();
  if (decoder != nullptr && flushMessageQueues() == 0 &&
      decoder->sendError(timestamp, sequence, isErrorByte, errorCode, fbCode, details, location,
                         callStack) == 0) {
    return 0;
  }
  QueuedError queued{timestamp, sequence, isErrorByte, errorCode, fbCode,
                     details,   location, callStack};
  // Least useful last, as the driver-station message cuts them: details keep the most room.
  size_t budget = kMaxQueuedMessageBytes;
  CutToBudget(queued.details, budget);
  CutToBudget(queued.location, budget);
  CutToBudget(queued.callStack, budget);
  MutexGuard queueGuard(errorQueueLock_);
  errorQueue_.push(std::move(queued));
  return 0;
}

int32_t NetworkCommunication::flushMessageQueues() {
  MutexGuard decoderGuard(decoderLock_);
  ProtocolDecoder* decoder = decoder_.get();
  if (decoder == nullptr) return 1;
  const int32_t result = sendQueuedConsoleLines(decoder);
  if (result != 0) return result;
  return sendQueuedErrors(decoder);
}

int32_t NetworkCommunication::sendQueuedConsoleLines(ProtocolDecoder* decoder) {
  MutexGuard guard(consoleQueueLock_);
  while (!consoleQueue_.empty()) {
    const QueuedConsoleLine& m = consoleQueue_.front();
    const int32_t result = decoder->sendConsoleLine(m.timestamp, m.sequence, m.line);
    if (result != 0) return result;
    consoleQueue_.pop();
  }
  return 0;
}

int32_t NetworkCommunication::sendQueuedErrors(ProtocolDecoder* decoder) {
  MutexGuard guard(errorQueueLock_);
  while (!errorQueue_.empty()) {
    const QueuedError& m = errorQueue_.front();
    const int32_t result = decoder->sendError(m.timestamp, m.sequence, m.isError, m.errorCode,
                                              m.fbCode, m.details, m.location, m.callStack);
    if (result != 0) return result;
    errorQueue_.pop();
  }
  return 0;
}

size_t NetworkCommunication::queuedConsoleLines() {
  MutexGuard guard(consoleQueueLock_);
  return consoleQueue_.size();
}

size_t NetworkCommunication::queuedErrors() {
  MutexGuard guard(errorQueueLock_);
  return errorQueue_.size();
}

uint64_t NetworkCommunication::droppedConsoleLines() {
  MutexGuard guard(consoleQueueLock_);
  return consoleQueue_.droppedCount();
}

uint64_t NetworkCommunication::droppedErrors() {
  MutexGuard guard(errorQueueLock_);
  return errorQueue_.droppedCount();
}
