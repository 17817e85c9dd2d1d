// The bytes one TCP client has sent and the owner has not yet read, cut into whole messages.
//
// The driver station frames every TCP message with a 16-bit big-endian size that counts the bytes
// after it, so a message occupies size + 2 bytes: 2 to 65537. A TcpReceiveBuffer gathers a
// client's bytes in arrival order and hands them out one complete message at a time, prefix
// included; an incomplete message stays until its rest arrives.
//
// Each client has a buffer of its own: bytes of two clients never interleave, and one client's
// partial message cannot corrupt another's framing. The buffer is bounded (capacity at least one
// largest message, so a full buffer always starts with a complete message the owner can take);
// append takes only what fits, and the receiving thread leaves the rest in the socket until the
// owner has made room.
//
// Not thread-safe: the owner (TCPConnection) guards each buffer with its receive lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Largest value of the size field, and the largest message on the wire (size field included).
constexpr uint32_t kTcpMaxMessageSize = 0xFFFF;
constexpr uint32_t kTcpMaxFramedMessage = kTcpMaxMessageSize + 2;

class TcpReceiveBuffer {
 public:
  // Twice the largest message: room for one whole message behind a nearly complete one.
  static constexpr uint32_t kDefaultCapacity = 2 * kTcpMaxFramedMessage;

  // Capacities below kTcpMaxFramedMessage are raised to it.
  explicit TcpReceiveBuffer(uint32_t capacity = kDefaultCapacity);

  uint32_t Size() const { return static_cast<uint32_t>(bytes_.size() - head_); }
  uint32_t Room() const { return capacity_ - Size(); }

  // Appends the first min(length, Room()) bytes; returns how many were appended.
  uint32_t Append(const uint8_t* data, uint32_t length);

  // The total size (prefix included, 2 to 65537) of the first message when all of it is here;
  // 0 otherwise.
  uint32_t NextMessageSize() const;

  // Moves the first message, prefix included, into buffer and returns its total size. Returns 0
  // (nothing taken) when no complete message is here or buffer is null, and the total size with
  // nothing taken when the message is larger than capacity: the caller asks again with room for it.
  uint32_t TakeMessage(uint8_t* buffer, uint32_t capacity);

  void Clear();

 private:
  // Bytes [head_, size) are unread; taken bytes in front of head_ are dropped when space is needed.
  std::vector<uint8_t> bytes_;
  size_t head_ = 0;
  uint32_t capacity_;
};
