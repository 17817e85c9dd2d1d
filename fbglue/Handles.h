// The environment's string and array handles: types, readers and the writers every library uses.
//
// A handle is a pointer to a master pointer to a relocatable block of the run time's memory manager.
// StringHandle: int32 count, then the bytes (no NUL). ArrayHandle: int32 dimension size, then the
// elements at the profile's element offset. ArrStringHandle: an ArrayHandle of 32-bit StringHandle
// elements at offset 4 (a null element is an empty slot). Array2DHandle: int32 rows, int32 columns,
// then rows x columns elements at offset 8. Layouts and sizes: HandleLayout.h; every function takes
// the layout profile as its first template argument, TargetLayout by default.
//
// Readers go by the counts, never by the block size: a handle passed in is the environment's promise
// that the block holds what the counts say. A null handle, a null block and a negative count read as
// empty, and so does a null element of an ArrStringHandle.
//
// Writers resize through the run time (DSSetHandleSize or DSSetHSzClr, the caller's choice), read the
// master pointer again afterwards (a resize may move the block) and only then write the count and the
// elements. They return 0, the run time's status of a failed call, kStatusArgument for a negative
// count, or kStatusMemoryFull for a size that cannot be expressed. A failed resize writes nothing: the
// block keeps its old size and contents. Handles passed in are resized, never disposed, except the
// element handles that FillArrString drops when an array shrinks (see there).
//
// The writers call only the run-time functions they name, and only when instantiated, so a library
// binds just the functions its own import table lists. A handle argument of a writer must exist.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "fbglue/HandleFields.h"
#include "fbglue/HandleLayout.h"
#include "fbglue/RuntimeFunctions.h"

namespace fbglue {

struct StringBlock;
struct ArrayBlock;
struct ArrStringBlock;
struct Array2DBlock;
using StringHandle = StringBlock**;
using ArrayHandle = ArrayBlock**;
using ArrStringHandle = ArrStringBlock**;
using Array2DHandle = Array2DBlock**;

// Statuses of the writers' own checks, with the environment's codes for the same conditions.
constexpr int32_t kStatusArgument = 1;
constexpr int32_t kStatusMemoryFull = 2;

enum class Resize { kSetHandleSize, kSetHSzClr };

// How bytes are copied into a string: as a C string bounded by the count (stops at the first zero
// byte and fills the rest of the count with zero bytes), or exactly.
enum class TextCopy { kBoundedCString, kExact };

// What FillArrString does with element handles beyond a smaller new count.
enum class DroppedElements { kDispose, kKeepUndisposed };

template <class H>
inline void** AsUHandle(H handle) {
  return reinterpret_cast<void**>(handle);
}

// The block behind an existing handle, read through the master pointer.
template <class H>
inline uint8_t* BlockOf(H handle) {
  void* block;
  std::memcpy(&block, reinterpret_cast<void* const*>(handle), sizeof block);
  return static_cast<uint8_t*>(block);
}

// Dimension word `dimension` (0 = the count or rows, 1 = columns); negative values read as 0.
template <class H>
inline int32_t DimensionSize(H handle, int dimension = 0) {
  if (handle == nullptr) return 0;
  const uint8_t* block = BlockOf(handle);
  if (block == nullptr) return 0;
  int32_t n = LoadField<int32_t>(block + 4 * dimension);
  return n < 0 ? 0 : n;
}

// ---- readers ----

// The bytes of a StringHandle or byte ArrayHandle.
template <class H>
inline std::string_view ReadBytes(H handle) {
  int32_t n = DimensionSize(handle);
  if (n == 0) return std::string_view();
  return std::string_view(reinterpret_cast<const char*>(BlockOf(handle) + 4), static_cast<size_t>(n));
}

// Address of element i of a one-dimensional array, or of a 2-D array with dimensions = 2.
template <class L = TargetLayout, class H>
inline uint8_t* ElementAddress(H handle, ElementType e, int32_t i, int dimensions = 1) {
  return BlockOf(handle) + ElementOffset<L>(e, dimensions) + e.size * static_cast<size_t>(i);
}

// Element i of a numeric array (i below the count).
template <class T, class L = TargetLayout, class H>
inline T ReadElement(H handle, int32_t i, int dimensions = 1) {
  return LoadField<T>(ElementAddress<L>(handle, ElementOf<T>(), i, dimensions));
}

// Element i of an ArrStringHandle (i below the count); may be null.
inline StringHandle ArrStringElement(ArrStringHandle handle, int32_t i) {
  return reinterpret_cast<StringHandle>(
      LoadHandleField(BlockOf(handle) + 4 + 4 * static_cast<size_t>(i)));
}

// The bytes of element i; a null slot reads as an empty string.
inline std::string_view ReadArrStringElement(ArrStringHandle handle, int32_t i) {
  return ReadBytes(ArrStringElement(handle, i));
}

// ---- writers ----

template <class H>
inline int32_t ResizeHandle(H handle, size_t size, Resize how) {
  return how == Resize::kSetHSzClr ? DSSetHSzClr(AsUHandle(handle), size)
                                   : DSSetHandleSize(AsUHandle(handle), size);
}

// Sizes a handle variable passed by reference: creates a zeroed handle with DSNewHClr when it holds
// null (storing it only on success), else resizes with DSSetHSzClr.
template <class H>
inline int32_t SizeHandleVariable(H* variable, size_t size) {
  if (*variable != nullptr) return DSSetHSzClr(AsUHandle(*variable), size);
  void** created = DSNewHClr(size);
  if (created == nullptr) return kStatusMemoryFull;
  *variable = reinterpret_cast<H>(created);
  return 0;
}

// Resizes by the size rule for count elements and stores the count; the caller writes the elements
// through ElementAddress afterwards. Nothing is written when the resize fails.
template <class L = TargetLayout, class H>
inline int32_t ResizeForElements(H handle, ElementType e, int32_t count, Resize how) {
  if (count < 0) return kStatusArgument;
  size_t size = BlockSize<L>(e, count);
  if (size == 0) return kStatusMemoryFull;
  int32_t status = ResizeHandle(handle, size, how);
  if (status != 0) return status;
  StoreField<int32_t>(BlockOf(handle), count);
  return 0;
}

// Copies count bytes as a C string bounded by count: up to the first zero byte, then zero bytes.
// The search and the copy go chunk by chunk, so the copy reads what the search just brought into
// the cache.
inline void CopyBoundedCString(uint8_t* destination, const void* source, size_t count) {
  constexpr size_t kChunk = 8192;
  const uint8_t* from = static_cast<const uint8_t*>(source);
  size_t done = 0;
  while (from != nullptr && done < count) {
    size_t n = count - done < kChunk ? count - done : kChunk;
    const void* zero = std::memchr(from + done, 0, n);
    size_t take = zero == nullptr ? n : static_cast<size_t>(static_cast<const uint8_t*>(zero) - (from + done));
    std::memcpy(destination + done, from + done, take);
    done += take;
    if (take < n) break;
  }
  std::memset(destination + done, 0, count - done);
}

// Stores the count and the bytes into a block already sized for them.
template <class H>
inline void StoreText(H handle, const void* bytes, int32_t count, TextCopy copy) {
  uint8_t* block = BlockOf(handle);
  StoreField<int32_t>(block, count);
  if (copy == TextCopy::kBoundedCString) {
    CopyBoundedCString(block + 4, bytes, static_cast<size_t>(count));
  } else if (count != 0) {
    std::memcpy(block + 4, bytes, static_cast<size_t>(count));
  }
}

// Writes count bytes into a StringHandle or byte ArrayHandle.
template <class L = TargetLayout, class H>
inline int32_t WriteBytes(H handle, const void* bytes, int32_t count, TextCopy copy,
                          Resize how = Resize::kSetHandleSize) {
  if (count < 0) return kStatusArgument;
  size_t size = BlockSize<L>(kByteElement, count);
  if (size == 0) return kStatusMemoryFull;
  int32_t status = ResizeHandle(handle, size, how);
  if (status != 0) return status;
  StoreText(handle, bytes, count, copy);
  return 0;
}

// Writes a numeric array: count, then the elements at the profile's element offset.
template <class L = TargetLayout, class T, class H>
inline int32_t WriteArray(H handle, const T* values, int32_t count, Resize how = Resize::kSetHandleSize) {
  int32_t status = ResizeForElements<L>(handle, ElementOf<T>(), count, how);
  if (status != 0) return status;
  if (count != 0) {
    std::memcpy(ElementAddress<L>(handle, ElementOf<T>(), 0), values, sizeof(T) * static_cast<size_t>(count));
  }
  return 0;
}

// Writes a two-dimensional array of rows x columns elements, row after row.
template <class L = TargetLayout, class T>
inline int32_t WriteArray2D(Array2DHandle handle, const T* values, int32_t rows, int32_t columns,
                            Resize how = Resize::kSetHandleSize) {
  if (rows < 0 || columns < 0) return kStatusArgument;
  int64_t count = static_cast<int64_t>(rows) * columns;
  size_t size = BlockSize<L>(ElementOf<T>(), count, 2);
  if (size == 0) return kStatusMemoryFull;
  int32_t status = ResizeHandle(handle, size, how);
  if (status != 0) return status;
  uint8_t* block = BlockOf(handle);
  StoreField<int32_t>(block, rows);
  StoreField<int32_t>(block + 4, columns);
  if (count != 0) {
    std::memcpy(block + ElementOffset<L>(ElementOf<T>(), 2), values, sizeof(T) * static_cast<size_t>(count));
  }
  return 0;
}

// Fills an ArrStringHandle with count strings; text(i) gives string i as a std::string_view.
//  1. The outer block is resized to 4 * count + 4 with DSSetHSzClr: new slots are null, existing
//     element handles stay where they are.
//  2. Each element below count is resized with DSSetHandleSize, or created with DSNewHandle when its
//     slot is null, and written like WriteBytes.
//  3. The count is stored as the dimension size.
// Element handles beyond a smaller count leave the array. With DroppedElements::kDispose (the
// default) they are disposed with DSDisposeHandle once the outer resize has succeeded, so they do not
// leak, and so is a new element handle that lies above 4 GiB and cannot be stored; kKeepUndisposed
// leaves them alone and needs no DSDisposeHandle in the import table.
// When the outer resize fails nothing changes. When an element cannot be sized the fill stops there
// and returns the status; the count is still stored, and every slot below it holds a complete
// earlier string, a string just written or null.
template <class L = TargetLayout, DroppedElements kDropped = DroppedElements::kDispose, class TextAt>
int32_t FillArrString(ArrStringHandle handle, int32_t count, TextAt text, TextCopy copy) {
  if (count < 0) return kStatusArgument;
  size_t outerSize = BlockSize<L>(kHandleElement, count);
  if (outerSize == 0) return kStatusMemoryFull;
  std::vector<void**> leaving;
  if constexpr (kDropped == DroppedElements::kDispose) {
    int32_t oldCount = DimensionSize(handle);
    try {
      for (int32_t i = count; i < oldCount; ++i) {
        StringHandle element = ArrStringElement(handle, i);
        if (element != nullptr) leaving.push_back(AsUHandle(element));
      }
    } catch (const std::bad_alloc&) {
      return kStatusMemoryFull;
    }
  }
  int32_t status = DSSetHSzClr(AsUHandle(handle), outerSize);
  if (status != 0) return status;
  if constexpr (kDropped == DroppedElements::kDispose) {
    for (void** element : leaving) DSDisposeHandle(element);
  }
  for (int32_t i = 0; i < count; ++i) {
    std::string_view s = text(i);
    size_t size = s.size() <= static_cast<size_t>(INT32_MAX)
                      ? BlockSize<L>(kByteElement, static_cast<int64_t>(s.size()))
                      : 0;
    if (size == 0) {
      status = kStatusMemoryFull;
      break;
    }
    StringHandle element = ArrStringElement(handle, i);
    if (element == nullptr) {
      void** created = DSNewHandle(size);
      if (created == nullptr) {
        status = kStatusMemoryFull;
        break;
      }
      // A conforming run time keeps its handles below 4 GiB; one that does not cannot be stored, and
      // goes back at once (without DSDisposeHandle it cannot: then it stays with the run time).
      if (!StoreHandleField(BlockOf(handle) + 4 + 4 * static_cast<size_t>(i), created)) {
        if constexpr (kDropped == DroppedElements::kDispose) DSDisposeHandle(created);
        status = kStatusMemoryFull;
        break;
      }
      element = reinterpret_cast<StringHandle>(created);
    } else {
      status = ResizeHandle(element, size, Resize::kSetHandleSize);
      if (status != 0) break;
    }
    StoreText(element, s.data(), static_cast<int32_t>(s.size()), copy);
  }
  StoreField<int32_t>(BlockOf(handle), count);
  return status;
}

}  // namespace fbglue
