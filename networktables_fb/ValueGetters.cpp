// One wrapper per value type over ntcore's atomic getters: default in, value and both times out,
// record disposed.
#include <cstring>

#include "networktables_fb/HandleOutputs.h"
#include "networktables_fb/NetworkTablesFB.h"

namespace {

using fbglue::ArrayHandle;
using fbglue::ArrStringHandle;
using fbglue::StringHandle;

// Reads one value per call through ntcore's atomic getters and passes it out with its two times.
// Scalars, directly addressable arrays and arrays that need conversion each have a template that
// fixes the order: fetch the record, write the value, write the times, dispose the record. The
// exports only choose the ntcore function pair and, for converted arrays, how to fill and write.
// The value must be copied before disposal because the array and string records point to memory
// that ntcore allocated.
template <class Record>
void WriteTimes(const Record& record, int64_t* time, int64_t* serverTime) {
  *time = record.time;
  *serverTime = record.serverTime;
}

// Default is deduced from both the getter's signature and the argument, so the two types must
// match exactly. Out may differ: the boolean getter narrows ntcore's int32 to the environment's
// single byte.
template <class Out, class Default, class Record>
void GetScalar(void (*get)(NT_Handle, Default, Record*), void (*dispose)(Record*), NT_Handle handle,
               Default defaultValue, Out* value, int64_t* time, int64_t* serverTime) {
  Record record;
  get(handle, defaultValue, &record);
  *value = static_cast<Out>(record.value);
  WriteTimes(record, time, serverTime);
  dispose(&record);
}

// Numeric and byte arrays: the default by its element address and count, the value moved.
template <class T, class Record>
void GetElements(void (*get)(NT_Handle, const T*, size_t, Record*), void (*dispose)(Record*), NT_Handle handle,
                 ArrayHandle defaultValue, ArrayHandle value, int64_t* time, int64_t* serverTime) {
  const int32_t n = fbglue::DimensionSize(defaultValue);
  // T comes from the getter's signature and also selects the element type, which decides where the
  // first element lies in the block.
  const T* elements = reinterpret_cast<const T*>(fbglue::ElementAddress(defaultValue, fbglue::ElementOf<T>(), 0));
  Record record;
  get(handle, elements, static_cast<size_t>(n), &record);
  // MoveElements reports no failure, so a refused resize still goes on to write the times and
  // dispose the record.
  ntfb::MoveElements(value, record.value, record.len);
  WriteTimes(record, time, serverTime);
  dispose(&record);
}

// Boolean and string arrays reach ntcore through a temporary array that fill(n, temporary) builds
// from the default, or as null when the default is empty. When the temporary cannot be allocated the
// getter returns at once, without calling ntcore and with every output unchanged.
template <class Element, class Record, class H, class Fill, class Write>
void GetThroughTemporary(void (*get)(NT_Handle, const Element*, size_t, Record*), void (*dispose)(Record*),
                         NT_Handle handle, H defaultValue, Fill fill, Write write, int64_t* time, int64_t* serverTime) {
  const int32_t n = fbglue::DimensionSize(defaultValue);
  Element* temporary = nullptr;
  // An empty default needs no allocation, so a null temporary here means "empty" and not "out of
  // memory". A negative count enters the branch, and NewTemporary refuses it.
  if (n != 0) {
    temporary = ntfb::NewTemporary<Element>(n);
    if (temporary == nullptr) return;
    fill(n, temporary);
  }
  Record record;
  get(handle, temporary, static_cast<size_t>(n), &record);
  write(record);
  WriteTimes(record, time, serverTime);
  // Held until ntcore has read the default. This frees only the temporary; string pairs in it
  // point at text that still belongs to the default's elements.
  if (temporary != nullptr) DSDisposePtr(temporary);
  dispose(&record);
}

}  // namespace

// The int32 default reaches ntcore whole; only the result is narrowed, so a record value of 1 is
// stored as the byte 1.
FB_EXPORT void FB_GetBooleanWrapper(NT_Handle handle, int32_t defaultValue, uint8_t* value, int64_t* time,
                                    int64_t* serverTime) {
  GetScalar(NT_GetAtomicBoolean, NT_DisposeTimestampedBoolean, handle, defaultValue, value, time, serverTime);
}

FB_EXPORT void FB_GetIntWrapper(NT_Handle handle, int64_t defaultValue, int64_t* value, int64_t* time,
                                int64_t* serverTime) {
  GetScalar(NT_GetAtomicInteger, NT_DisposeTimestampedInteger, handle, defaultValue, value, time, serverTime);
}

FB_EXPORT void FB_GetFloatWrapper(NT_Handle handle, float defaultValue, float* value, int64_t* time,
                                  int64_t* serverTime) {
  GetScalar(NT_GetAtomicFloat, NT_DisposeTimestampedFloat, handle, defaultValue, value, time, serverTime);
}

FB_EXPORT void FB_GetDoubleWrapper(NT_Handle handle, double defaultValue, double* value, int64_t* time,
                                   int64_t* serverTime) {
  GetScalar(NT_GetAtomicDouble, NT_DisposeTimestampedDouble, handle, defaultValue, value, time, serverTime);
}

FB_EXPORT void FB_GetStringWrapper(NT_Handle handle, const char* defaultValue, StringHandle value, int64_t* time,
                                   int64_t* serverTime) {
  NT_TimestampedString record;
  // The length is taken up to the first NUL, so the terminator is not part of the default.
  NT_GetAtomicString(handle, defaultValue, std::strlen(defaultValue), &record);
  ntfb::WriteText(value, record.value, record.len);
  WriteTimes(record, time, serverTime);
  NT_DisposeTimestampedString(&record);
}

// T is the byte type here, so zero bytes in the middle of the data survive in both directions,
// unlike in the string getter.
FB_EXPORT void FB_GetRawWrapper(NT_Handle handle, ArrayHandle defaultValue, ArrayHandle value, int64_t* time,
                                int64_t* serverTime) {
  GetElements(NT_GetAtomicRaw, NT_DisposeTimestampedRaw, handle, defaultValue, value, time, serverTime);
}

FB_EXPORT void FB_GetIntegerArrayWrapper(NT_Handle handle, ArrayHandle defaultValue, ArrayHandle value,
                                         int64_t* time, int64_t* serverTime) {
  GetElements(NT_GetAtomicIntegerArray, NT_DisposeTimestampedIntegerArray, handle, defaultValue, value, time,
              serverTime);
}

FB_EXPORT void FB_GetFloatArrayWrapper(NT_Handle handle, ArrayHandle defaultValue, ArrayHandle value,
                                       int64_t* time, int64_t* serverTime) {
  GetElements(NT_GetAtomicFloatArray, NT_DisposeTimestampedFloatArray, handle, defaultValue, value, time,
              serverTime);
}

FB_EXPORT void FB_GetDoubleArrayWrapper(NT_Handle handle, ArrayHandle defaultValue, ArrayHandle value,
                                        int64_t* time, int64_t* serverTime) {
  GetElements(NT_GetAtomicDoubleArray, NT_DisposeTimestampedDoubleArray, handle, defaultValue, value, time,
              serverTime);
}

// With a default of 3 bytes 1, 0, 1 the temporary takes 12 bytes and holds the int32 values 1, 0,
// 1. If the record then has 5 values, the output is resized to 5 one-byte elements, independent of
// the default's size.
FB_EXPORT void FB_GetBooleanArrayWrapper(NT_Handle handle, ArrayHandle defaultValue, ArrayHandle value,
                                         int64_t* time, int64_t* serverTime) {
  GetThroughTemporary(
      NT_GetAtomicBooleanArray, NT_DisposeTimestampedBooleanArray, handle, defaultValue,
      [defaultValue](int32_t n, NT_Bool* temporary) {
        const uint8_t* bytes = fbglue::ElementAddress(defaultValue, fbglue::kByteElement, 0);
        // Each byte is widened on its own; a block copy would pack four booleans into one int32.
        for (int32_t i = 0; i < n; ++i) temporary[i] = bytes[i];
      },
      [value](const NT_TimestampedBooleanArray& record) { ntfb::WriteBooleans(value, record.value, record.len); },
      time, serverTime);
}

// The temporary holds one pair per default element, and a null element becomes an empty pair. The
// default's elements must not change until ntcore's getter has returned, since the pairs point
// into their blocks.
FB_EXPORT void FB_GetStringArrayWrapper(NT_Handle handle, ArrStringHandle defaultValue, ArrStringHandle value,
                                        int64_t* time, int64_t* serverTime) {
  GetThroughTemporary(
      NT_GetAtomicStringArray, NT_DisposeTimestampedStringArray, handle, defaultValue,
      [defaultValue](int32_t n, NT_String* temporary) { ntfb::FillPairs(n, defaultValue, temporary); },
      [value](const NT_TimestampedStringArray& record) { ntfb::CopyPairs(value, record.value, record.len); }, time,
      serverTime);
}
