// Writing what ntcore hands out into the environment's handles, under the library's layout profile.
//
// ntcore counts in size_t, the environment in int32: a count that does not fit cannot be stored, and
// is treated like a resize the run time refused. Every writer leaves its handle as it was when the
// resize fails (fbglue/Handles.h), and writes through the master pointer read after the resize.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fbglue/Handles.h"
#include "ntcoreffi.h"

// The controller's host process exports the six run-time functions the binding cannot do without;
// DSDisposeHandle it may lack, so it is a weak reference, null when the host has none. The Windows
// build binds it through its glue table and always has it.
extern "C" __attribute__((weak)) int32_t DSDisposeHandle(void** handle);

namespace ntfb {

inline bool ToCount(size_t n, int32_t* count) {
  if (n > static_cast<size_t>(INT32_MAX)) return false;
  *count = static_cast<int32_t>(n);
  return true;
}

// Text: sized for bytes, the count, then a C string bounded by the count.
template <class H>
void WriteText(H handle, const char* bytes, size_t n) {
  int32_t count;
  if (!ToCount(n, &count)) return;
  fbglue::WriteBytes(handle, bytes, count, fbglue::TextCopy::kBoundedCString);
}

// Elements copied exactly with the run time's MoveBlock: numeric arrays, raw bytes, topic handles.
template <class T, class H>
void MoveElements(H handle, const T* values, size_t n) {
  int32_t count;
  if (!ToCount(n, &count)) return;
  constexpr fbglue::ElementType kElement = fbglue::ElementOf<T>();
  if (fbglue::ResizeForElements(handle, kElement, count, fbglue::Resize::kSetHandleSize) != 0) return;
  if (count != 0) MoveBlock(values, fbglue::ElementAddress(handle, kElement, 0), sizeof(T) * static_cast<size_t>(count));
}

// ntcore's int32 booleans as one byte each: the low byte of each.
template <class H>
void WriteBooleans(H handle, const NT_Bool* values, size_t n) {
  int32_t count;
  if (!ToCount(n, &count)) return;
  if (fbglue::ResizeForElements(handle, fbglue::kByteElement, count, fbglue::Resize::kSetHandleSize) != 0) return;
  uint8_t* elements = fbglue::ElementAddress(handle, fbglue::kByteElement, 0);
  for (int32_t i = 0; i < count; ++i) elements[i] = static_cast<uint8_t>(values[i]);
}

// A temporary array of n elements from the run time (DSNewPtr); null when it cannot be had.
template <class T>
T* NewTemporary(int32_t n) {
  if (n < 0 || static_cast<size_t>(n) > SIZE_MAX / sizeof(T)) return nullptr;
  return static_cast<T*>(DSNewPtr(sizeof(T) * static_cast<size_t>(n)));
}

// The string pairs of an ArrStringHandle and the reverse (StringArrays.cpp). CopyPairs disposes the
// element handles a shrinking array drops when DSDisposeHandle is there, and leaves them otherwise.
void FillPairs(int32_t count, fbglue::ArrStringHandle array, NT_String* pairs);
void CopyPairs(fbglue::ArrStringHandle array, const NT_String* pairs, size_t n);

}  // namespace ntfb
