#include "netcomm/decoders/TcpReceiveBuffer.h"

#include <cstring>

#include "netcomm/decoders/ByteOrder.h"

TcpReceiveBuffer::TcpReceiveBuffer(uint32_t capacity)
    : capacity_(capacity < kTcpMaxFramedMessage ? kTcpMaxFramedMessage : capacity) {}

uint32_t TcpReceiveBuffer::Append(const uint8_t* data, uint32_t length) {
  uint32_t n = length < Room() ? length : Room();
  if (n == 0 || data == nullptr) return 0;
  // Drop the bytes already taken before the vector grows past the capacity, so its storage stays
  // within capacity + one append.
  if (head_ != 0 && bytes_.size() + n > capacity_) {
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(head_));
    head_ = 0;
  }
  bytes_.insert(bytes_.end(), data, data + n);
  return n;
}

uint32_t TcpReceiveBuffer::NextMessageSize() const {
  if (Size() < 2) return 0;
  // Computed in 32 bits: size fields of 0xFFFE and 0xFFFF give 65536 and 65537, which a 16-bit sum
  // would wrap to 0 and 1 and so lose the stream's framing.
  uint32_t total = static_cast<uint32_t>(nByteOrder::LoadBE16(bytes_.data() + head_)) + 2;
  return total <= Size() ? total : 0;
}

uint32_t TcpReceiveBuffer::TakeMessage(uint8_t* buffer, uint32_t capacity) {
  if (buffer == nullptr) return 0;
  uint32_t total = NextMessageSize();
  if (total == 0 || total > capacity) return total;
  std::memcpy(buffer, bytes_.data() + head_, total);
  head_ += total;
  if (head_ == bytes_.size()) Clear();
  return total;
}

void TcpReceiveBuffer::Clear() {
  bytes_.clear();
  head_ = 0;
}
