// Basic types and helpers of the driver framework. Freestanding: nothing from a standard library,
// so the same code builds into a kernel module and into a user-space test.
#pragma once

#include "vqembcanzynqk/vqhosk.h"

namespace nVQEMBCANZYNQK000 {

typedef nVQHOSK_tU8 u8;
typedef nVQHOSK_tU16 u16;
typedef nVQHOSK_tU32 u32;
typedef nVQHOSK_tU64 u64;
typedef nVQHOSK_tI32 i32;
typedef nVQHOSK_tI64 i64;
typedef nVQHOSK_tUPtr uptr;
typedef nVQHOSK_tSize usize;

// Tag of the framework's placement form of operator new (the standard one lives in <new>).
enum tPlacement { kPlacement };

// Atomic read-modify-write with full barriers before and after, as the framework's counters need.
inline i32 atomicIncrement(i32* value) { return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST); }
inline i32 atomicDecrement(i32* value) { return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST); }
inline u32 atomicFetchIncrement(u32* value) {
  return __atomic_fetch_add(value, 1u, __ATOMIC_SEQ_CST);
}
inline bool atomicCompareExchange(u32* value, u32 expected, u32 desired) {
  return __atomic_compare_exchange_n(value, &expected, desired, false, __ATOMIC_SEQ_CST,
                                     __ATOMIC_SEQ_CST);
}
template <typename T>
inline T atomicLoad(const T* value) {
  return __atomic_load_n(value, __ATOMIC_SEQ_CST);
}
template <typename T>
inline void atomicStore(T* value, T newValue) {
  __atomic_store_n(value, newValue, __ATOMIC_SEQ_CST);
}

// Little-endian fields of byte layouts shared with user space.
inline u32 readLE32(const u8* bytes) {
  return static_cast<u32>(bytes[0]) | static_cast<u32>(bytes[1]) << 8 |
         static_cast<u32>(bytes[2]) << 16 | static_cast<u32>(bytes[3]) << 24;
}
inline u64 readLE64(const u8* bytes) {
  return static_cast<u64>(readLE32(bytes)) | static_cast<u64>(readLE32(bytes + 4)) << 32;
}
inline void writeLE32(u8* bytes, u32 value) {
  bytes[0] = static_cast<u8>(value);
  bytes[1] = static_cast<u8>(value >> 8);
  bytes[2] = static_cast<u8>(value >> 16);
  bytes[3] = static_cast<u8>(value >> 24);
}
inline void writeLE64(u8* bytes, u64 value) {
  writeLE32(bytes, static_cast<u32>(value));
  writeLE32(bytes + 4, static_cast<u32>(value >> 32));
}

}  // namespace nVQEMBCANZYNQK000

inline void* operator new(nVQHOSK_tSize, void* where, nVQEMBCANZYNQK000::tPlacement) noexcept {
  return where;
}
inline void operator delete(void*, void*, nVQEMBCANZYNQK000::tPlacement) noexcept {}
