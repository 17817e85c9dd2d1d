// Console lines and errors handed to a decoder whose generation has no way to carry them.
//
// The previous and legacy generations know no console or error messages. The link object keeps every
// message a decoder refuses queued until a decoder takes it, so a refusing decoder would let robot
// programs grow that queue without bound for as long as such a driver station stays attached. The
// older decoders therefore take every message and keep only the newest ones here, within a fixed
// count and byte budget: the oldest are dropped first, and every dropped message is counted.
//
// Thread-safe: robot programs add messages from RPC worker threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "vq/zel/osdep/Mutex.h"

class MessageBacklog {
 public:
  // At most this many messages, holding at most kMaxBytes of text together.
  static constexpr size_t kMaxMessages = 128;
  static constexpr size_t kMaxBytes = 32 * 1024;

  struct Message {
    double timestamp = 0;
    uint16_t sequence = 0;
    bool isConsoleLine = false;
    // Errors and warnings only.
    uint8_t isError = 0;
    int32_t errorCode = 0;
    bool fbCode = false;
    // The console line, or the error's details.
    std::string text;
    std::string location;
    std::string callStack;

    size_t bytes() const { return text.size() + location.size() + callStack.size(); }
  };

  // Keeps the message as the newest, dropping the oldest until both bounds hold. A message whose
  // text alone exceeds kMaxBytes is not kept and counts as dropped.
  void add(Message message);
  // The same for the decoder operations' arguments.
  void addConsoleLine(double timestamp, uint16_t sequence, const std::string& line);
  void addError(double timestamp, uint16_t sequence, uint8_t isError, int32_t errorCode,
                bool fbCode, const std::string& details, const std::string& location,
                const std::string& callStack);

  size_t size();
  size_t bytes();
  // Messages dropped since construction.
  uint64_t droppedCount();
  // A copy of the kept messages, oldest first.
  std::vector<Message> messages();

 private:
  vq::zel::osdep::MutexHandle lock_;
  std::deque<Message> messages_;
  size_t bytes_ = 0;
  uint64_t dropped_ = 0;
};
