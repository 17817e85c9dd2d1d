// A growable byte buffer with shared, reference-counted storage and copy on write.
//
// Copies of an AutoBuffer share one storage record until one of them changes it; every changing
// operation first makes the storage its own (unsharing copies the bytes, capacity = size). The
// reference count is atomic, so buffers that share storage may be copied and released on different
// threads; a single buffer and its bytes are used by one thread at a time. The binary file class
// reads and writes through it.
//
// Sizes are unsigned 32-bit; sums that leave 32 bits raise OutOfRange (SafeInteger). An empty
// buffer may have no storage at all (Data() is null). The flattened form is a 32-bit byte count in
// host order followed by the bytes. Ring items are a 32-bit length, least significant byte first,
// then the bytes, both wrapping from the end of the ring region to its start.
#pragma once

#include <cstdint>

namespace vq {
namespace zel {

// A read-only view of bytes.
struct ByteRange {
  const uint8_t* data;
  uint32_t size;
};

class AutoBuffer {
 public:
  // Empty, without storage.
  AutoBuffer() noexcept = default;
  // Empty, with room for `reserve` bytes (none allocated for 0).
  explicit AutoBuffer(uint32_t reserve);
  // A copy of the bytes [begin, end) or of `size` bytes at `data`.
  AutoBuffer(const uint8_t* begin, const uint8_t* end);
  AutoBuffer(const void* data, uint32_t size);
  explicit AutoBuffer(ByteRange range) : AutoBuffer(range.data, range.size) {}

  // Copies share the storage.
  AutoBuffer(const AutoBuffer& other) noexcept;
  AutoBuffer& operator=(const AutoBuffer& other) noexcept;
  AutoBuffer(AutoBuffer&& other) noexcept : storage_(other.storage_) { other.storage_ = nullptr; }
  AutoBuffer& operator=(AutoBuffer&& other) noexcept;
  ~AutoBuffer() { Release(); }

  void Swap(AutoBuffer& other) noexcept;

  // Drops this buffer's reference; the last one frees the storage. The buffer is then empty.
  void Release() noexcept;

  // The bytes (null without storage); valid until this buffer or a buffer sharing it changes.
  const uint8_t* Data() const noexcept;
  const uint8_t* Begin() const noexcept { return Data(); }
  const uint8_t* End() const noexcept;
  uint32_t Size() const noexcept;
  uint32_t Capacity() const noexcept;
  ByteRange View() const noexcept { return ByteRange{Data(), Size()}; }
  // Writable bytes: makes the storage this buffer's own first. Null without storage.
  uint8_t* MutableData();
  // Whether another buffer shares this one's storage.
  bool IsShared() const noexcept;

  // Room for n bytes in all: nothing when n is 0 or the capacity suffices; otherwise the storage is
  // made unshared (or created) and reallocated to exactly n bytes.
  void Reserve(uint32_t n);
  // Size 0. Shared storage is released instead (the other holders keep their bytes); unshared
  // storage keeps its capacity.
  void Clear() noexcept;
  // Adds n bytes at the end. When the capacity is too small it becomes needed + max(128, needed / 10)
  // (or needed, when that sum leaves 32 bits). `bytes` may point into this buffer.
  void Append(const void* bytes, uint32_t n);
  void Append(ByteRange range) { Append(range.data, range.size); }
  // As Append, with the n bytes stored in reverse order.
  void AppendReversed(const void* bytes, uint32_t n);
  // Writes n bytes at offset, leaving the size unchanged. When offset + n exceeds the capacity, the
  // capacity grows as in Append; bytes written beyond the size lie in the storage outside the held
  // bytes. offset + n beyond 32 bits throws OutOfRange (SafeInteger) and changes nothing. `bytes` may point into this buffer.
  void WriteAt(uint32_t offset, const void* bytes, uint32_t n);
  // Adds n bytes of undefined value at the end; the capacity grows to exactly the new size.
  void Grow(uint32_t n);
  // Removes n bytes from the end. n greater than the size throws OutOfRange and changes nothing.
  void Shrink(uint32_t n);
  // Replaces the contents by a copy of the range (which may lie in this buffer).
  void Assign(ByteRange range);

  // Contents compared bytewise over the shorter length; then the shorter buffer comes first.
  bool operator==(const AutoBuffer& other) const noexcept;
  bool operator!=(const AutoBuffer& other) const noexcept { return !(*this == other); }
  bool operator<(const AutoBuffer& other) const noexcept;

  // Size + 4, held at 0xFFFFFFFF.
  uint32_t FlattenedSize() const noexcept;
  // Writes the count and the bytes at cursor and advances it. Too little room before bufferEnd
  // throws BufferOverflow (no location) and writes nothing.
  void Flatten(uint8_t*& cursor, const uint8_t* bufferEnd) const;
  // Reads a flattened buffer at cursor into this one and advances cursor. A missing count or fewer
  // bytes than it announces throw DeserializationError (no location) and change nothing.
  void Unflatten(const uint8_t*& cursor, const uint8_t* bufferEnd);

  // Writes this buffer as a ring item at cursor in the ring [ringBegin, ringEnd) and advances cursor
  // past it, wrapping to ringBegin. A ring smaller than Size() + 4 throws BufferOverflow; a cursor
  // outside the ring throws InvalidArgument. Nothing is written then.
  void WriteRingItem(uint8_t* ringBegin, uint8_t* ringEnd, uint8_t*& cursor) const;
  // Reads the ring item at cursor into this buffer and advances cursor past it, wrapping. A ring of
  // fewer than 4 bytes, or one smaller than the item's length + 4, throws DeserializationError; a
  // cursor outside the ring throws InvalidArgument. Nothing changes then.
  void ReadRingItem(const uint8_t* ringBegin, const uint8_t* ringEnd, const uint8_t*& cursor);

  // Byte-order reversal of n bytes: destination[i] = source[n - 1 - i]. The first reads the source
  // from its last byte to its first, the second writes the destination from its last byte to its
  // first; they differ only for overlapping ranges.
  static void CopyBytesReversedReadBackward(uint32_t n, void* destination, const void* source) noexcept;
  static void CopyBytesReversedWriteBackward(uint32_t n, void* destination, const void* source) noexcept;

 private:
  struct Storage;

  // Makes the storage this buffer's own, creating an empty one when there is none.
  Storage* Own();
  void AppendBytes(const void* bytes, uint32_t n, bool reversed);
  // Grows the capacity of owned storage to hold `needed` bytes by the append growth rule.
  void EnsureCapacityForAppend(Storage* s, uint32_t needed);

  Storage* storage_ = nullptr;
};

}  // namespace zel
}  // namespace vq
