// Reads a fuzz input as a stream of chunks: a flags byte, a 2-byte big-endian length (cut to what is
// left and to a maximum) and that many bytes. Each chunk is copied into a buffer of its own size, so a
// read past its end is caught by the address sanitizer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct FuzzChunk {
  uint8_t flags = 0;
  size_t wanted = 0;  // the length as the input gave it
  std::vector<uint8_t> bytes;
};

class ChunkReader {
 public:
  ChunkReader(const uint8_t* data, size_t size, size_t maxChunk)
      : data_(data), size_(size), maxChunk_(maxChunk) {}

  bool Next(FuzzChunk& chunk) {
    if (at_ + 3 > size_) return false;
    chunk.flags = data_[at_];
    chunk.wanted = (static_cast<size_t>(data_[at_ + 1]) << 8) | data_[at_ + 2];
    at_ += 3;
    size_t n = chunk.wanted < size_ - at_ ? chunk.wanted : size_ - at_;
    if (n > maxChunk_) n = maxChunk_;
    chunk.bytes = std::vector<uint8_t>(data_ + at_, data_ + at_ + n);  // exact size, fresh buffer
    at_ += n;
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t maxChunk_;
  size_t at_ = 0;
};
