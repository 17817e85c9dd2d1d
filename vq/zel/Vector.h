// Vector: the support library's growable array (lists of strings, of status items, of token ranges).
//
// Three pointers, begin, end and capacityEnd; begin is null while there is no storage. Storage comes
// from Allocate and goes back through Deallocate, with every element count times element size
// computed through SafeInteger, so a count that does not fit 32 bits of bytes raises OutOfRange.
// Elements are copied, never moved, and every operation that copies elements into new storage
// leaves the vector unchanged when a copy throws. Sizes, indexes and capacities are unsigned 32-bit.
//
// A vector of flattenable elements is flattenable itself (see Flattening.h): a u32 element count,
// then each element's flattened form in order.
#pragma once

#include <cstdint>
#include <new>
#include <utility>

#include "vq/zel/Allocation.h"
#include "vq/zel/Flattening.h"
#include "vq/zel/SafeInteger.h"
#include "vq/zel/ThrowSites.h"

namespace vq {
namespace zel {

template <class T>
class Vector {
 public:
  Vector() noexcept = default;

  // Storage for exactly other's size (none when it is empty), elements copied in order.
  Vector(const Vector& other) {
    Storage fresh(other.Size());
    for (const T* p = other.begin_; p != other.end_; ++p) fresh.Append(*p);
    Adopt(fresh, other.Size());
  }

  // Copies other; on a failed copy this vector is unchanged.
  Vector& operator=(const Vector& other) {
    if (this != &other) {
      Vector copy(other);
      Swap(copy);
    }
    return *this;
  }

  ~Vector() {
    Destroy(begin_, end_);
    Deallocate(begin_);
  }

  void Swap(Vector& other) noexcept {
    std::swap(begin_, other.begin_);
    std::swap(end_, other.end_);
    std::swap(capacityEnd_, other.capacityEnd_);
  }

  // Appends a copy of element, which may itself be an element of this vector. A full vector grows to
  // 2 x capacity + 1 (no doubling from 2^31 on; OutOfRange once the + 1 or the byte size overflows).
  void PushBack(const T& element) {
    if (end_ != capacityEnd_) {
      new (end_) T(element);
      ++end_;
      return;
    }
    const uint32_t capacity = Capacity();
    const uint32_t doubled = capacity >= 0x80000000u ? capacity : capacity * 2;
    const uint32_t newCapacity = SafeInteger::Add(doubled, 1);
    Storage fresh(newCapacity);
    for (const T* p = begin_; p != end_; ++p) fresh.Append(*p);
    fresh.Append(element);  // before Adopt frees the old storage that element may live in
    Adopt(fresh, newCapacity);
  }

  // Grows the storage to exactly n elements when the capacity is below n; never shrinks.
  void Reserve(uint32_t n) {
    if (Capacity() >= n) return;
    Storage fresh(n);
    for (const T* p = begin_; p != end_; ++p) fresh.Append(*p);
    Adopt(fresh, n);
  }

  uint32_t Size() const noexcept { return static_cast<uint32_t>(end_ - begin_); }
  uint32_t Capacity() const noexcept { return static_cast<uint32_t>(capacityEnd_ - begin_); }
  bool IsEmpty() const noexcept { return begin_ == end_; }

  T* Begin() noexcept { return begin_; }
  const T* Begin() const noexcept { return begin_; }
  T* End() noexcept { return end_; }
  const T* End() const noexcept { return end_; }

  // Unchecked; the caller keeps i below Size().
  T& operator[](uint32_t i) noexcept { return begin_[i]; }
  const T& operator[](uint32_t i) const noexcept { return begin_[i]; }

  // The element at i; OutOfRange when i >= Size().
  T& At(uint32_t i) {
    CheckIndex(i);
    return begin_[i];
  }
  const T& At(uint32_t i) const {
    CheckIndex(i);
    return begin_[i];
  }

  // ---- flattened form; only for flattenable T ----

  // 4 + the elements' sizes, held at 0xFFFFFFFF.
  uint32_t FlattenedSize() const {
    uint32_t size = 4;
    for (const T* p = begin_; p != end_ && size != 0xFFFFFFFFu; ++p) {
      size = flattening::SaturatingAdd(size, flattening::SizeOf(*p));
    }
    return size;
  }

  // BufferOverflow, with nothing written and the cursor unchanged, when FlattenedSize bytes do not
  // fit between cursor and bufferEnd.
  void Flatten(uint8_t*& cursor, const uint8_t* bufferEnd) const {
    flattening::RequireRoom(cursor, bufferEnd, FlattenedSize());
    uint8_t* c = cursor;
    flattening::StoreU32(c, Size());
    c += 4;
    for (const T* p = begin_; p != end_; ++p) flattening::Write(*p, c, bufferEnd);
    cursor = c;
  }

  // Replaces the elements by those read at cursor. DeserializationError when the count field is
  // missing or announces more elements than there are bytes left; any failure while reading the
  // elements leaves the vector and the cursor as they were.
  void Unflatten(const uint8_t*& cursor, const uint8_t* bufferEnd) {
    flattening::RequireBytes(cursor, bufferEnd, 4);
    const uint32_t count = flattening::LoadU32(cursor);
    // Every element takes at least one byte, so a larger count cannot be real; checking it before
    // allocating keeps a forged count from reserving memory out of all proportion to the input.
    if (count > flattening::Room(cursor, bufferEnd)) {
      exception::ThrowWithoutLocation<exception::DeserializationError>();
    }
    Storage fresh(count);
    for (uint32_t i = 0; i < count; ++i) fresh.AppendDefault();
    const uint8_t* c = cursor + 4;
    for (T* p = fresh.begin; p != fresh.end; ++p) flattening::Read(*p, c, bufferEnd);
    Adopt(fresh, count);
    cursor = c;
  }

 private:
  // Storage being filled: its elements are destroyed and the storage freed unless Adopt takes it.
  struct Storage {
    explicit Storage(uint32_t n) : begin(AllocateElements(n)), end(begin) {}
    ~Storage() {
      Destroy(begin, end);
      Deallocate(begin);
    }
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;

    void Append(const T& value) {
      new (end) T(value);
      ++end;
    }
    void AppendDefault() {
      new (end) T();
      ++end;
    }

    T* begin;
    T* end;
  };

  static T* AllocateElements(uint32_t n) {
    if (n == 0) return nullptr;
    const uint32_t bytes = SafeInteger::Multiply(n, static_cast<uint32_t>(sizeof(T)));
    return static_cast<T*>(Allocate(bytes));
  }

  static void Destroy(T* first, T* last) noexcept {
    for (T* p = first; p != last; ++p) p->~T();
  }

  // Installs fresh (capacity elements) as the storage, then destroys and frees the old one.
  void Adopt(Storage& fresh, uint32_t capacity) noexcept {
    T* oldBegin = begin_;
    T* oldEnd = end_;
    begin_ = fresh.begin;
    end_ = fresh.end;
    capacityEnd_ = begin_ + capacity;
    fresh.begin = fresh.end = nullptr;
    Destroy(oldBegin, oldEnd);
    Deallocate(oldBegin);
  }

  void CheckIndex(uint32_t i) const {
    if (i >= Size()) exception::Throw<exception::OutOfRange>(sites::kVectorAt);
  }

  T* begin_ = nullptr;
  T* end_ = nullptr;
  T* capacityEnd_ = nullptr;
};

}  // namespace zel
}  // namespace vq
