// The program's console lines and errors: sequence numbers, direct sends, and the two queues that
// carry messages across the times when no decoder exists or the decoder cannot send.
//
// A message is sent directly only when both queues could be emptied first, so the messages of one
// kind reach the decoder in the order of their sequence numbers; decoderLock is held from drawing the
// number until the message is sent or queued, so that two program threads sending at once cannot
// swap their order. A refused message stays at the head of its queue until a later flush.
#include "netcomm/desktop/NetworkCommunication.h"

#include <mutex>
#include <string_view>
#include <utility>

#include "netcomm/decoders/TcpMessages.h"

namespace {

using Guard = std::lock_guard<vq::zel::osdep::win::MutexHandle>;

// Cuts text to at most budget bytes (at a character boundary) and takes its size from the budget.
void CutToBudget(std::string& text, size_t& budget) {
  text.resize(nTcpMessages::CutUtf8(text, budget).size());
  budget -= text.size();
}

}  // namespace

uint16_t NetworkCommunication::nextSequenceNumber() {
  Guard guard(sequenceLock_);
  return messageSequence_++;  // wraps from 65535 to 0
}

int32_t NetworkCommunication::sendConsoleLine(const std::string& line) {
  Guard decoderGuard(decoderLock_);
  const double time = now();
  const uint16_t sequence = nextSequenceNumber();
  if (decoder_ && flushMessageQueues() == 0 &&
      decoder_->sendConsoleLine(time, sequence, line) == 0) {
    return 0;
  }
  QueuedConsoleLine queued{time, sequence, line};
  size_t budget = kMaxQueuedMessageBytes;
  CutToBudget(queued.line, budget);
  Guard queueGuard(consoleQueueLock_);
  consoleQueue_.push(std::move(queued));
  return 0;
}

int32_t NetworkCommunication::sendError(bool isError, int32_t errorCode, bool fbCode,
                                        const std::string& details, const std::string& location,
                                        const std::string& callStack) {
  Guard decoderGuard(decoderLock_);
  const double time = now();
  const uint16_t sequence = nextSequenceNumber();
  const uint8_t isErrorByte = isError ? 1 : 0;
  if (decoder_ && flushMessageQueues() == 0 &&
      decoder_->sendError(time, sequence, isErrorByte, errorCode, fbCode, details, location,
                          callStack) == 0) {
    return 0;
  }
  QueuedError queued{time, sequence, isErrorByte, errorCode, fbCode, details, location, callStack};
  // Least useful last, as the driver-station message cuts them: details keep the most room.
  size_t budget = kMaxQueuedMessageBytes;
  CutToBudget(queued.details, budget);
  CutToBudget(queued.location, budget);
  CutToBudget(queued.callStack, budget);
  Guard queueGuard(errorQueueLock_);
  errorQueue_.push(std::move(queued));
  return 0;
}

int32_t NetworkCommunication::flushMessageQueues() {
  Guard decoderGuard(decoderLock_);
  ProtocolDecoder* decoder = decoder_.get();
  if (decoder == nullptr) return 1;
  const int32_t result = sendQueuedConsoleLines(decoder);
  if (result != 0) return result;
  return sendQueuedErrors(decoder);
}

int32_t NetworkCommunication::sendQueuedConsoleLines(ProtocolDecoder* decoder) {
  Guard guard(consoleQueueLock_);
  while (!consoleQueue_.empty()) {
    const QueuedConsoleLine& m = consoleQueue_.front();
    const int32_t result = decoder->sendConsoleLine(m.time, m.sequence, m.line);
    if (result != 0) return result;
    consoleQueue_.pop();
  }
  return 0;
}

int32_t NetworkCommunication::sendQueuedErrors(ProtocolDecoder* decoder) {
  Guard guard(errorQueueLock_);
  while (!errorQueue_.empty()) {
    const QueuedError& m = errorQueue_.front();
    const int32_t result = decoder->sendError(m.time, m.sequence, m.isError, m.errorCode, m.fbCode,
                                              m.details, m.location, m.callStack);
    if (result != 0) return result;
    errorQueue_.pop();
  }
  return 0;
}

size_t NetworkCommunication::queuedConsoleLines() {
  Guard guard(consoleQueueLock_);
  return consoleQueue_.size();
}

size_t NetworkCommunication::queuedErrors() {
  Guard guard(errorQueueLock_);
  return errorQueue_.size();
}

uint64_t NetworkCommunication::droppedConsoleLines() {
  Guard guard(consoleQueueLock_);
  return consoleQueue_.droppedCount();
}

uint64_t NetworkCommunication::droppedErrors() {
  Guard guard(errorQueueLock_);
  return errorQueue_.droppedCount();
}
