/*
 * Implements a byte buffer whose copies point at one heap record holding a count, the bytes, their
 * end and the capacity. Changing operations obtain a record of their own through Own before they
 * grow or write it, and Release frees a record when its count reaches zero. Operations that read
 * outside data build a temporary buffer and swap it in last, so a throw on the way leaves the old
 * contents and the cursor alone.
 */
#include "vq/zel/AutoBuffer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "vq/zel/Allocation.h"
#include "vq/zel/AtomicInt32.h"
#include "vq/zel/SafeInteger.h"
#include "vq/zel/ThrowSites.h"

namespace vq {
namespace zel {

// The count starts at 1 for the buffer that creates the record. The size is not stored but is end
// - data, which is 0 while both are null.
struct AutoBuffer::Storage {
  AtomicInt32 references{1};
  uint8_t* data = nullptr;
  uint32_t capacity = 0;
  uint8_t* end = nullptr;

  uint32_t Size() const noexcept { return static_cast<uint32_t>(end - data); }
  // Reallocates data to exactly n bytes (n >= size), keeping the bytes.
  void Resize(uint32_t n) {
    // Taken before the reallocation, because end points into the old block and the block may move.
    const uint32_t size = Size();
    // Asks for one byte in place of none, since realloc with size 0 may free the block and return
    // null. If this throws, the record is unchanged.
    data = static_cast<uint8_t*>(Reallocate(data, n == 0 ? 1 : n));
    capacity = n;
    end = data + size;
  }
};

namespace {

// Whether p points into [begin, begin + size).
bool PointsInto(const void* p, const uint8_t* begin, uint32_t size) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  return begin != nullptr && b >= begin && b < begin + size;
}

// Stores the length one byte at a time, since it may straddle the ring's end: with two bytes left,
// the low two go there and the high two to ringBegin. On return, at is never ringEnd.
void WriteUint32LittleEndianWrapped(uint32_t value, uint8_t* ringBegin, uint8_t* ringEnd,
                                    uint8_t*& at) {
  for (int i = 0; i < 4; ++i) {
    *at++ = static_cast<uint8_t>(value >> (8 * i));
    if (at == ringEnd) at = ringBegin;
  }
}

}  // namespace

AutoBuffer::AutoBuffer(uint32_t reserve) { Reserve(reserve); }

AutoBuffer::AutoBuffer(const uint8_t* begin, const uint8_t* end) {
  const ptrdiff_t size = end - begin;
  // Checked before the cast below, which would turn a reversed or oversized range into a plausible
  // 32-bit size.
  if (size < 0 || static_cast<uint64_t>(size) > 0xFFFFFFFFu) {
    exception::Throw<exception::OutOfRange>(sites::kAutoBufferRangeSize);
  }
  Append(begin, static_cast<uint32_t>(size));
}

AutoBuffer::AutoBuffer(const void* data, uint32_t size) { Append(data, size); }

AutoBuffer::AutoBuffer(const AutoBuffer& other) noexcept : storage_(other.storage_) {
  if (storage_ != nullptr) storage_->references.Increment();
}

AutoBuffer& AutoBuffer::operator=(const AutoBuffer& other) noexcept {
  // Covers self-assignment and buffers that already share a record; releasing first could free the
  // very record about to be taken.
  if (storage_ == other.storage_) return *this;
  Release();
  storage_ = other.storage_;
  if (storage_ != nullptr) storage_->references.Increment();
  return *this;
}

AutoBuffer& AutoBuffer::operator=(AutoBuffer&& other) noexcept {
  if (this != &other) {
    Release();
    storage_ = other.storage_;
    other.storage_ = nullptr;
  }
  return *this;
}

void AutoBuffer::Swap(AutoBuffer& other) noexcept { std::swap(storage_, other.storage_); }

void AutoBuffer::Release() noexcept {
  Storage* s = storage_;
  storage_ = nullptr;
  // Decrement returns the new count, so just one holder sees 0 and frees the record.
  if (s != nullptr && s->references.Decrement() == 0) {
    Deallocate(s->data);
    delete s;
  }
}

const uint8_t* AutoBuffer::Data() const noexcept { return storage_ ? storage_->data : nullptr; }
const uint8_t* AutoBuffer::End() const noexcept { return storage_ ? storage_->end : nullptr; }
uint32_t AutoBuffer::Size() const noexcept { return storage_ ? storage_->Size() : 0; }
uint32_t AutoBuffer::Capacity() const noexcept { return storage_ ? storage_->capacity : 0; }
bool AutoBuffer::IsShared() const noexcept {
  return storage_ != nullptr && storage_->references.IsGreaterThan(1);
}

uint8_t* AutoBuffer::MutableData() {
  if (storage_ == nullptr) return nullptr;
  return Own()->data;
}

AutoBuffer::Storage* AutoBuffer::Own() {
  if (storage_ == nullptr) {
    storage_ = new Storage();
    return storage_;
  }
  if (storage_->references.IsEqual(1)) return storage_;
  // Copy on write: a record of our own with exactly the current bytes.
  Storage* copy = new Storage();
  const uint32_t size = storage_->Size();
  if (size != 0) {
    try {
      copy->data = static_cast<uint8_t*>(Allocate(size));
    } catch (...) {
      // The shared record has not been released yet, so on failure this buffer still holds its
      // bytes.
      delete copy;
      throw;
    }
    std::memcpy(copy->data, storage_->data, size);
  }
  copy->capacity = size;
  copy->end = copy->data + size;
  // Comes after the bytes are copied, because the other holders may have let go meanwhile and this
  // could be the last reference.
  Release();
  storage_ = copy;
  return copy;
}

void AutoBuffer::EnsureCapacityForAppend(Storage* s, uint32_t needed) {
  if (needed <= s->capacity) return;
  // For needed = 100 the capacity becomes 228, for 5000 it becomes 5500.
  const uint32_t extra = std::max<uint32_t>(128, needed / 10);
  const uint32_t grown = needed + extra;
  // A sum below needed has wrapped: 0xF0000000 plus a tenth gives 0x08000000, so the exact size is
  // used.
  s->Resize(grown < needed ? needed : grown);
}

void AutoBuffer::Reserve(uint32_t n) {
  // Tested before Own, so a shared buffer with enough room stays shared. Past this line n exceeds
  // the size, as Resize requires.
  if (n == 0 || Capacity() >= n) return;
  Own()->Resize(n);
}

void AutoBuffer::Clear() noexcept {
  if (storage_ == nullptr || storage_->Size() == 0) return;
  if (IsShared()) {
    Release();
  } else {
    storage_->end = storage_->data;
  }
}

void AutoBuffer::Append(const void* bytes, uint32_t n) { AppendBytes(bytes, n, false); }

void AutoBuffer::AppendReversed(const void* bytes, uint32_t n) { AppendBytes(bytes, n, true); }

void AutoBuffer::AppendBytes(const void* bytes, uint32_t n, bool reversed) {
  if (n == 0) return;
  // The source may lie in our own storage, which unsharing or growing can move: keep it alive.
  AutoBuffer keep;
  // The extra reference makes Own copy the record and not grow it in place. bytes then still
  // points into the old record, which keep lets go on return.
  if (PointsInto(bytes, Data(), Size())) keep = *this;
  Storage* s = Own();
  const uint32_t needed = SafeInteger::Add(s->Size(), n);
  EnsureCapacityForAppend(s, needed);
  if (reversed) {
    CopyBytesReversedReadBackward(n, s->end, bytes);
  } else {
    std::memcpy(s->end, bytes, n);
  }
  s->end += n;
}

void AutoBuffer::WriteAt(uint32_t offset, const void* bytes, uint32_t n) {
  const uint32_t last = SafeInteger::Add(offset, n);
  // The source may lie in our own storage, which unsharing or growing can move: keep it alive.
  AutoBuffer keep;
  if (PointsInto(bytes, Data(), Size())) keep = *this;
  Storage* s = Own();
  // With size and capacity 10, writing 4 bytes at offset 8 needs 12 and grows the capacity to 140.
  // The size stays 10, and a later copy on write takes only those 10 bytes.
  EnsureCapacityForAppend(s, last);
  if (n != 0) std::memmove(s->data + offset, bytes, n);
}

void AutoBuffer::Grow(uint32_t n) {
  Storage* s = Own();
  const uint32_t size = SafeInteger::Add(s->Size(), n);
  // No spare room is added, so repeated small calls reallocate each time, unlike Append.
  if (s->capacity < size) s->Resize(size);
  s->end = s->data + size;
}

void AutoBuffer::Shrink(uint32_t n) {
  // Removing more than there is would move the end before the start of the bytes.
  if (n > Size()) exception::Throw<exception::OutOfRange>(sites::kAutoBufferShrink);
  // Returns before Own, so removing nothing does not unshare the storage.
  if (n == 0) return;
  Storage* s = Own();
  s->end -= n;
}

void AutoBuffer::Assign(ByteRange range) {
  // The copy is complete before the swap; the old storage is released when replacement goes out of
  // scope.
  AutoBuffer replacement(range);
  Swap(replacement);
}

bool AutoBuffer::operator==(const AutoBuffer& other) const noexcept {
  const uint32_t n = Size();
  if (n != other.Size()) return false;
  return n == 0 || std::memcmp(Data(), other.Data(), n) == 0;
}

bool AutoBuffer::operator<(const AutoBuffer& other) const noexcept {
  const uint32_t a = Size();
  const uint32_t b = other.Size();
  const uint32_t n = std::min(a, b);
  const int c = n == 0 ? 0 : std::memcmp(Data(), other.Data(), n);
  // When the common part is equal the length decides: "ab" sorts before "abc" since 2 < 3.
  return c != 0 ? c < 0 : a < b;
}

uint32_t AutoBuffer::FlattenedSize() const noexcept {
  const uint32_t size = Size();
  return size > 0xFFFFFFFFu - 4 ? 0xFFFFFFFFu : size + 4;
}

void AutoBuffer::Flatten(uint8_t*& cursor, const uint8_t* bufferEnd) const {
  const uint32_t size = Size();
  // The order test comes first because a negative distance would become huge in the unsigned cast.
  // The sum is 64-bit so that size + 4 cannot wrap.
  if (cursor > bufferEnd ||
      static_cast<uint64_t>(bufferEnd - cursor) < static_cast<uint64_t>(size) + 4) {
    exception::ThrowWithoutLocation<exception::BufferOverflow>();
  }
  std::memcpy(cursor, &size, 4);
  if (size != 0) std::memcpy(cursor + 4, Data(), size);
  cursor += 4 + static_cast<size_t>(size);
}

void AutoBuffer::Unflatten(const uint8_t*& cursor, const uint8_t* bufferEnd) {
  if (cursor > bufferEnd || bufferEnd - cursor < 4) {
    exception::ThrowWithoutLocation<exception::DeserializationError>();
  }
  uint32_t count;
  std::memcpy(&count, cursor, 4);
  // The announced count is checked against the remaining input before memory is reserved for it.
  if (static_cast<uint64_t>(bufferEnd - cursor - 4) < count) {
    exception::ThrowWithoutLocation<exception::DeserializationError>();
  }
  AutoBuffer value(count);
  value.Append(cursor + 4, count);
  Swap(value);
  cursor += 4 + static_cast<size_t>(count);
}

void AutoBuffer::WriteRingItem(uint8_t* ringBegin, uint8_t* ringEnd, uint8_t*& cursor) const {
  const uint32_t size = Size();
  const uint64_t ring = ringEnd > ringBegin ? static_cast<uint64_t>(ringEnd - ringBegin) : 0;
  // An item may fill the ring exactly, in which case the cursor ends where it began.
  if (ring < static_cast<uint64_t>(size) + 4) {
    exception::Throw<exception::BufferOverflow>(sites::kAutoBufferRingWriteRoom);
  }
  // A cursor outside the ring would write outside it.
  if (cursor < ringBegin || cursor >= ringEnd) {
    exception::Throw<exception::InvalidArgument>(sites::kAutoBufferRingWriteCursor);
  }
  uint8_t* at = cursor;
  if (static_cast<uint64_t>(ringEnd - at) >= static_cast<uint64_t>(size) + 4) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(size >> (8 * i));
    if (size != 0) std::memcpy(at + 4, Data(), size);
    at += 4 + static_cast<size_t>(size);
    if (at == ringEnd) at = ringBegin;
  } else {
    WriteUint32LittleEndianWrapped(size, ringBegin, ringEnd, at);
    // In a ring of 16 with the cursor at 10 and 5 bytes to write, the length takes 10 to 13, first
    // is 2 for 14 and 15, and the other 3 go to 0 to 2, leaving the cursor at 3.
    const uint32_t first = std::min<uint32_t>(size, static_cast<uint32_t>(ringEnd - at));
    if (first != 0) std::memcpy(at, Data(), first);
    at += first;
    // Needed even when no bytes remain, since a cursor left at ringEnd would be refused by the
    // next call.
    if (at == ringEnd) at = ringBegin;
    if (size > first) {
      std::memcpy(at, Data() + first, size - first);
      at += size - first;
    }
  }
  cursor = at;
}

void AutoBuffer::ReadRingItem(const uint8_t* ringBegin, const uint8_t* ringEnd,
                              const uint8_t*& cursor) {
  const uint64_t ring = ringEnd > ringBegin ? static_cast<uint64_t>(ringEnd - ringBegin) : 0;
  if (ring < 4) exception::Throw<exception::DeserializationError>(sites::kAutoBufferRingReadLength);
  if (cursor < ringBegin || cursor >= ringEnd) {
    exception::Throw<exception::InvalidArgument>(sites::kAutoBufferRingReadCursor);
  }
  const uint8_t* at = cursor;
  uint32_t length = 0;
  for (int i = 0; i < 4; ++i) {
    // Widened before the shift, because a byte promoted to int could overflow when moved up by 24.
    length |= static_cast<uint32_t>(*at++) << (8 * i);
    if (at == ringEnd) at = ringBegin;
  }
  if (ring < static_cast<uint64_t>(length) + 4) {
    exception::Throw<exception::DeserializationError>(sites::kAutoBufferRingReadRoom);
  }
  AutoBuffer value(length);
  const uint32_t first = std::min<uint32_t>(length, static_cast<uint32_t>(ringEnd - at));
  value.Append(at, first);
  at += first;
  if (at == ringEnd) at = ringBegin;
  // This second piece cannot reach past the starting cursor, because the length check showed that
  // the whole item fits in the ring.
  if (length > first) {
    value.Append(at, length - first);
    at += length - first;
  }
  Swap(value);
  cursor = at;
}

// Writes forward while reading backward. On the same four bytes "abcd" the later reads meet bytes
// already replaced, and the result is "dccd".
void AutoBuffer::CopyBytesReversedReadBackward(uint32_t n, void* destination,
                                               const void* source) noexcept {
  uint8_t* d = static_cast<uint8_t*>(destination);
  const uint8_t* s = static_cast<const uint8_t*>(source) + n;
  for (uint32_t i = 0; i < n; ++i) *d++ = *--s;
}

// On the same four bytes "abcd" this order gives "abba", so neither form reverses a range in
// place.
void AutoBuffer::CopyBytesReversedWriteBackward(uint32_t n, void* destination,
                                                const void* source) noexcept {
  uint8_t* d = static_cast<uint8_t*>(destination) + n;
  const uint8_t* s = static_cast<const uint8_t*>(source);
  for (uint32_t i = 0; i < n; ++i) *--d = *s++;
}

}  // namespace zel
}  // namespace vq
