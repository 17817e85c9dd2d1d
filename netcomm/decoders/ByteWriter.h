// A write cursor over a caller's buffer of fixed capacity.
//
// Reply packets are built record by record; each record first claims its whole size with Take, so a
// record either fits completely or is not written at all, and nothing is ever written past the
// capacity the caller gave. Fields are then stored through the helpers of ByteOrder.h.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nByteOrder {

class ByteWriter {
 public:
  ByteWriter(uint8_t* buffer, size_t capacity) : buffer_(buffer), capacity_(capacity) {}

  // The next n bytes of the buffer, now counted as written; null (and nothing counted) when fewer
  // than n bytes of room are left.
  uint8_t* Take(size_t n) {
    if (n > capacity_ - size_) return nullptr;
    uint8_t* p = buffer_ + size_;
    size_ += n;
    return p;
  }

  size_t Size() const { return size_; }

 private:
  uint8_t* buffer_;
  size_t capacity_;
  size_t size_ = 0;
};

}  // namespace nByteOrder
