// The flattening cursor: the byte-level helpers under every flattened form of the support library.
//
// A flattenable value offers three operations:
//   uint32_t FlattenedSize() const;                              bytes Flatten will write; saturates
//                                                                at 0xFFFFFFFF instead of wrapping
//   void Flatten(uint8_t*& cursor, const uint8_t* bufferEnd) const;  writes at cursor, advances it
//   void Unflatten(const uint8_t*& cursor, const uint8_t* bufferEnd); replaces the value by the one
//                                                                read at cursor, advances it
// either as members or as free functions found by argument-dependent lookup (FlattenedSize(v),
// Flatten(v, cursor, end), Unflatten(v, cursor, end)); flattening::SizeOf/Write/Read pick whichever
// the type has. bufferEnd is one past the last usable byte; a cursor beyond it counts as no room.
//
// Integers are written without alignment or gaps, least significant byte first. That is the host
// order of the controller (and of this build host); writing it explicitly keeps the bytes the same
// on any host. The room and length checks throw BufferOverflow and DeserializationError without a
// location, and a failed check leaves the cursor where it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "vq/zel/exception.h"

namespace vq {
namespace zel {
namespace flattening {

// Bytes from cursor to end; 0 when the cursor lies beyond end.
inline size_t Room(const uint8_t* cursor, const uint8_t* end) noexcept {
  return cursor < end ? static_cast<size_t>(end - cursor) : 0;
}

// BufferOverflow (no location) unless size bytes fit between cursor and end.
inline void RequireRoom(const uint8_t* cursor, const uint8_t* end, uint64_t size) {
  if (cursor > end || Room(cursor, end) < size) {
    exception::ThrowWithoutLocation<exception::BufferOverflow>();
  }
}

// DeserializationError (no location) unless size bytes can be read between cursor and end.
inline void RequireBytes(const uint8_t* cursor, const uint8_t* end, uint64_t size) {
  if (cursor > end || Room(cursor, end) < size) {
    exception::ThrowWithoutLocation<exception::DeserializationError>();
  }
}

// a + b, held at 0xFFFFFFFF instead of wrapping (the rule of every FlattenedSize).
inline uint32_t SaturatingAdd(uint32_t a, uint32_t b) noexcept {
  uint32_t r = a + b;
  return r < a ? 0xFFFFFFFFu : r;
}

// Fixed-width stores and loads at p; the caller has checked the room.
inline void StoreU16(uint8_t* p, uint16_t v) noexcept {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void StoreU32(uint8_t* p, uint32_t v) noexcept {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
inline uint16_t LoadU16(const uint8_t* p) noexcept {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t LoadU32(const uint8_t* p) noexcept {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// ---- dispatch to a member or an ADL free function ----

namespace detail {

template <class T, class = void>
struct HasMemberSize : std::false_type {};
template <class T>
struct HasMemberSize<T, std::void_t<decltype(std::declval<const T&>().FlattenedSize())>>
    : std::true_type {};

template <class T, class = void>
struct HasMemberFlatten : std::false_type {};
template <class T>
struct HasMemberFlatten<T, std::void_t<decltype(std::declval<const T&>().Flatten(
                               std::declval<uint8_t*&>(), std::declval<const uint8_t*>()))>>
    : std::true_type {};

template <class T, class = void>
struct HasMemberUnflatten : std::false_type {};
template <class T>
struct HasMemberUnflatten<T, std::void_t<decltype(std::declval<T&>().Unflatten(
                                 std::declval<const uint8_t*&>(), std::declval<const uint8_t*>()))>>
    : std::true_type {};

}  // namespace detail

template <class T>
uint32_t SizeOf(const T& value) {
  if constexpr (detail::HasMemberSize<T>::value) {
    return value.FlattenedSize();
  } else {
    return FlattenedSize(value);
  }
}

template <class T>
void Write(const T& value, uint8_t*& cursor, const uint8_t* end) {
  if constexpr (detail::HasMemberFlatten<T>::value) {
    value.Flatten(cursor, end);
  } else {
    Flatten(value, cursor, end);
  }
}

template <class T>
void Read(T& value, const uint8_t*& cursor, const uint8_t* end) {
  if constexpr (detail::HasMemberUnflatten<T>::value) {
    value.Unflatten(cursor, end);
  } else {
    Unflatten(value, cursor, end);
  }
}

}  // namespace flattening
}  // namespace zel
}  // namespace vq
