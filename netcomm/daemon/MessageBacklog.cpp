/*
 * Keeps a bounded queue of recent messages. Both typed adders fill a Message and pass it to add,
 * the one place that evicts, so queue, byte total and drop counter change together under one lock.
 * Readers take the same lock and return copies.
 */
#include "MessageBacklog.h"

#include <utility>

using vq::zel::osdep::MutexGuard;

void MessageBacklog::add(Message message) {
  size_t size = message.bytes();
  MutexGuard guard(lock_);
  // Refused before the loop, which would otherwise throw out every kept message and still not make
  // room.
  if (size > kMaxBytes) {
    ++dropped_;
    return;
  }
  // With 32000 bytes kept, a 1000-byte message would make 33000, above 32768, so old ones go until
  // at most 31768 remain.
  while (!messages_.empty() &&
         (messages_.size() >= kMaxMessages || bytes_ + size > kMaxBytes)) {
    bytes_ -= messages_.front().bytes();
    messages_.pop_front();
    ++dropped_;
  }
  bytes_ += size;
  messages_.push_back(std::move(message));
}

void MessageBacklog::addConsoleLine(double timestamp, uint16_t sequence, const std::string& line) {
  Message m;
  m.timestamp = timestamp;
  m.sequence = sequence;
  m.isConsoleLine = true;
  m.text = line;
  add(std::move(m));
}

void MessageBacklog::addError(double timestamp, uint16_t sequence, uint8_t isError,
                              int32_t errorCode, bool fbCode, const std::string& details,
                              const std::string& location, const std::string& callStack) {
  Message m;
  m.timestamp = timestamp;
  m.sequence = sequence;
  m.isError = isError;
  m.errorCode = errorCode;
  m.fbCode = fbCode;
  m.text = details;
  m.location = location;
  m.callStack = callStack;
  add(std::move(m));
}

size_t MessageBacklog::size() {
  MutexGuard guard(lock_);
  return messages_.size();
}

size_t MessageBacklog::bytes() {
  MutexGuard guard(lock_);
  return bytes_;
}

uint64_t MessageBacklog::droppedCount() {
  MutexGuard guard(lock_);
  return dropped_;
}

std::vector<MessageBacklog::Message> MessageBacklog::messages() {
  MutexGuard guard(lock_);
  return std::vector<Message>(messages_.begin(), messages_.end());
}
