// Reading and writing the fields of a handle's block: counts, elements, record fields and handle
// fields. Fields may be unaligned (the x86 layout is byte-packed), so every access goes through the
// support library's byte helpers in the processor's byte order (little-endian on both targets),
// never through a cast pointer.
//
// Handle fields are 32 bits on both targets. StoreHandleField is the one place that writes a handle
// into a block: it refuses (false, nothing written) a handle value that does not fit, which a run time
// that keeps its master pointers in the low 4 GiB never hands out.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "vq/zel/Flattening.h"

namespace fbglue {

template <class T>
inline void StoreField(uint8_t* p, T value) {
  static_assert(std::is_arithmetic<T>::value, "a scalar field");
  using vq::zel::flattening::StoreU16;
  using vq::zel::flattening::StoreU32;
  if constexpr (sizeof(T) == 1) {
    std::memcpy(p, &value, 1);
  } else if constexpr (sizeof(T) == 2) {
    uint16_t bits;
    std::memcpy(&bits, &value, 2);
    StoreU16(p, bits);
  } else if constexpr (sizeof(T) == 4) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    StoreU32(p, bits);
  } else {
    static_assert(sizeof(T) == 8, "a scalar of the environment");
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    StoreU32(p, static_cast<uint32_t>(bits));
    StoreU32(p + 4, static_cast<uint32_t>(bits >> 32));
  }
}

template <class T>
inline T LoadField(const uint8_t* p) {
  static_assert(std::is_arithmetic<T>::value, "a scalar field");
  using vq::zel::flattening::LoadU16;
  using vq::zel::flattening::LoadU32;
  T value;
  if constexpr (sizeof(T) == 1) {
    std::memcpy(&value, p, 1);
  } else if constexpr (sizeof(T) == 2) {
    uint16_t bits = LoadU16(p);
    std::memcpy(&value, &bits, 2);
  } else if constexpr (sizeof(T) == 4) {
    uint32_t bits = LoadU32(p);
    std::memcpy(&value, &bits, 4);
  } else {
    static_assert(sizeof(T) == 8, "a scalar of the environment");
    uint64_t bits = LoadU32(p) | (static_cast<uint64_t>(LoadU32(p + 4)) << 32);
    std::memcpy(&value, &bits, 8);
  }
  return value;
}

// Writes the handle into a 32-bit handle field; false (nothing written) when its value needs more.
inline bool StoreHandleField(uint8_t* p, void** handle) {
  uintptr_t value = reinterpret_cast<uintptr_t>(handle);
  if (value > UINT32_MAX) return false;
  vq::zel::flattening::StoreU32(p, static_cast<uint32_t>(value));
  return true;
}

inline void** LoadHandleField(const uint8_t* p) {
  return reinterpret_cast<void**>(static_cast<uintptr_t>(vq::zel::flattening::LoadU32(p)));
}

}  // namespace fbglue
