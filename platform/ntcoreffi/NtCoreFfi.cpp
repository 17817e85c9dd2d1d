// The flat functions of the ntcoreffi stand-in: each logs its call and serves it from the topic
// table, handing out tracked copies that come back through the dispose and release calls.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "SimState.h"
#include "ntcoreffi.h"

namespace {

using ntcoreffi_sim::Call;
using ntcoreffi_sim::Value;
using ntcoreffi_sim::detail::Heap;
using ntcoreffi_sim::detail::Log;
using ntcoreffi_sim::detail::Table;
using ntcoreffi_sim::detail::Topic;

// Starts a log record with the two parts common to the calls here; the caller adds its own
// arguments before handing it to the log.
Call Called(std::string_view function, NT_Handle handle) {
  Call call;
  call.function = function;
  call.handle = handle;
  return call;
}

// A null pointer gives an empty string whatever n says, since building a std::string from null is
// undefined. Embedded NULs are kept because the length is explicit.
std::string BytesOf(const void* p, size_t n) {
  return p == nullptr || n == 0 ? std::string() : std::string(static_cast<const char*>(p), n);
}

// A tracked block for n elements, with `extra` more zero elements after them.
template <class E>
E* NewArray(size_t n, size_t extra = 0) {
  // Dividing instead of multiplying keeps the test itself from overflowing. With 8-byte elements,
  // a 64-bit size_t and no extra, the largest n allowed is 2^61 - 1. The subtraction relies on
  // extra being small; the callers here pass 0 or 1.
  if (n > SIZE_MAX / sizeof(E) - extra) {
    std::fprintf(stderr, "ntcoreffi stand-in: %zu elements do not fit in memory\n", n);
    std::abort();
  }
  E* out = static_cast<E*>(Heap().Allocate((n + extra) * sizeof(E)));
  if (extra != 0) std::memset(static_cast<void*>(out + n), 0, extra * sizeof(E));
  return out;
}

// Copies bytes, so E must be trivially copyable; strings held in a std::vector go through
// CopyPairs instead. An empty source may be a null pointer, which memcpy must not be given, hence
// the test on n.
template <class E>
E* CopyOut(const E* source, size_t n) {
  E* out = NewArray<E>(n);
  if (n != 0) std::memcpy(static_cast<void*>(out), source, n * sizeof(E));
  return out;
}

// Takes one byte more than the text for the terminator: "abc" with n = 3 uses a block of 4.
// Callers report n as the length, so the terminator is never counted.
char* CopyText(const char* source, size_t n) {
  char* out = NewArray<char>(n, 1);
  if (n != 0) std::memcpy(out, source, n);
  return out;
}

// Scalars: the topic's value when it has the getter's type, else the default with both times 0.
template <class Record, class T>
void GetScalar(std::string_view function, NT_Handle handle, NT_Type type, T defaultValue,
               T Value::*member, Record* out) {
  Call call = Called(function, handle);
  // A float or double default is logged in call.real; integers and NT_Bool go to call.integer.
  if constexpr (std::is_floating_point<T>::value) {
    call.real = defaultValue;
  } else {
    call.integer = defaultValue;
  }
  call.record = out;
  Log().Add(std::move(call));
  // The default is written first and the callback overwrites it on a type match. An unknown topic
  // and a topic of another type therefore look the same to the caller.
  out->time = 0;
  out->serverTime = 0;
  out->value = defaultValue;
  Table().WithTopic(handle, [&](const Topic& t) {
    if (t.value.type != type) return;
    out->value = t.value.*member;
    out->time = t.time;
    out->serverTime = t.serverTime;
  });
}

template <class Record, class E>
void GetArray(std::string_view function, NT_Handle handle, NT_Type type, const E* defaultValue, size_t n,
              const std::vector<E> Value::*member, Record* out) {
  Call call = Called(function, handle);
  call.pointer = defaultValue;
  call.count = n;
  // The log keeps the default's raw bytes beside its element count: three doubles give count 3 and
  // 24 bytes.
  call.bytes = BytesOf(defaultValue, n * sizeof(E));
  call.record = out;
  Log().Add(std::move(call));
  // Unlike GetScalar, the default is not stored up front, because each result is a tracked block;
  // filling it in twice would strand the first one.
  bool found = false;
  Table().WithTopic(handle, [&](const Topic& t) {
    if (t.value.type != type) return;
    const std::vector<E>& v = t.value.*member;
    // The copy is made inside the callback, while the reference to the topic is in use. An empty
    // stored array still counts as found, giving length 0 with the topic's own times rather than
    // the default.
    out->value = CopyOut(v.data(), v.size());
    out->len = v.size();
    out->time = t.time;
    out->serverTime = t.serverTime;
    found = true;
  });
  if (!found) {
    out->value = CopyOut(defaultValue, n);
    out->len = n;
    out->time = 0;
    out->serverTime = 0;
  }
}

// Strings and raw values: the bytes, NUL-terminated beyond the count.
template <class Record>
void GetBytes(std::string_view function, NT_Handle handle, NT_Type type, const void* defaultValue, size_t n,
              Record* out) {
  using Element = std::remove_pointer_t<decltype(out->value)>;
  // Element comes from the record's own value field, so one template serves both the string and
  // the raw record.
  Call call = Called(function, handle);
  call.pointer = defaultValue;
  call.count = n;
  call.bytes = BytesOf(defaultValue, n);
  call.record = out;
  Log().Add(std::move(call));
  bool found = false;
  Table().WithTopic(handle, [&](const Topic& t) {
    // String and raw topics keep their data in the same field, so this test is what stops a raw
    // topic from answering a string getter.
    if (t.value.type != type) return;
    out->value = reinterpret_cast<Element*>(CopyText(t.value.bytes.data(), t.value.bytes.size()));
    // The length leaves out the terminator that CopyText added.
    out->len = t.value.bytes.size();
    out->time = t.time;
    out->serverTime = t.serverTime;
    found = true;
  });
  if (!found) {
    out->value = reinterpret_cast<Element*>(CopyText(static_cast<const char*>(defaultValue), n));
    out->len = n;
    out->time = 0;
    out->serverTime = 0;
  }
}

// A null array gives an empty list whatever n is, and a null string inside the array becomes an
// empty one.
std::vector<std::string> StringsOf(const NT_String* pairs, size_t n) {
  std::vector<std::string> strings;
  for (size_t i = 0; pairs != nullptr && i < n; ++i) strings.push_back(BytesOf(pairs[i].str, pairs[i].len));
  return strings;
}

// Makes one block for the pairs and one more for each string, so two strings take three blocks.
// NT_DisposeTimestampedStringArray gives them back one by one.
NT_String* CopyPairs(const std::vector<std::string>& strings) {
  NT_String* pairs = NewArray<NT_String>(strings.size());
  for (size_t i = 0; i < strings.size(); ++i) {
    pairs[i].str = CopyText(strings[i].data(), strings[i].size());
    pairs[i].len = strings[i].size();
  }
  return pairs;
}

// Shared by the release calls that take a bare pointer. The call has no handle, so 0 is logged,
// and the pointer is recorded before the block is given up. A null pointer is logged and passed on
// as well.
void LogAndRelease(std::string_view function, void* block) {
  Call call = Called(function, 0);
  call.pointer = block;
  Log().Add(std::move(call));
  Heap().Release(block);
}

// Records a dispose call and frees nothing. That is all the scalar records need, since GetScalar
// stores their values in place.
void LogDispose(std::string_view function, const void* record) {
  Call call = Called(function, 0);
  call.record = record;
  Log().Add(std::move(call));
}

// For records whose value is a single block, as GetArray and GetBytes produce. The call is logged
// even for a null record, so a test can see that it was made.
template <class Record>
void DisposeValue(std::string_view function, Record* record) {
  LogDispose(function, record);
  if (record == nullptr) return;
  // The casts drop any const from the value pointer, whose type varies between the records.
  Heap().Release(const_cast<void*>(static_cast<const void*>(record->value)));
  // Clearing the record means a second dispose passes on null rather than the old block.
  record->value = nullptr;
  record->len = 0;
}

}  // namespace

extern "C" {

void NT_GetAtomicBoolean(NT_Handle subentry, NT_Bool defaultValue, NT_TimestampedBoolean* value) {
  // The type code and the member pointer must name the same kind of value: the code is compared
  // with the topic's type, then the member is read without another check.
  GetScalar("NT_GetAtomicBoolean", subentry, NT_BOOLEAN, defaultValue, &Value::boolean, value);
}
void NT_GetAtomicInteger(NT_Handle subentry, int64_t defaultValue, NT_TimestampedInteger* value) {
  GetScalar("NT_GetAtomicInteger", subentry, NT_INTEGER, defaultValue, &Value::integer, value);
}
void NT_GetAtomicFloat(NT_Handle subentry, float defaultValue, NT_TimestampedFloat* value) {
  GetScalar("NT_GetAtomicFloat", subentry, NT_FLOAT, defaultValue, &Value::f, value);
}
void NT_GetAtomicDouble(NT_Handle subentry, double defaultValue, NT_TimestampedDouble* value) {
  GetScalar("NT_GetAtomicDouble", subentry, NT_DOUBLE, defaultValue, &Value::d, value);
}
void NT_GetAtomicString(NT_Handle subentry, const char* defaultValue, size_t defaultLen,
                        NT_TimestampedString* value) {
  // Here defaultLen is in bytes, while the array getters below take it in elements.
  GetBytes("NT_GetAtomicString", subentry, NT_STRING, defaultValue, defaultLen, value);
}
void NT_GetAtomicRaw(NT_Handle subentry, const uint8_t* defaultValue, size_t defaultLen, NT_TimestampedRaw* value) {
  GetBytes("NT_GetAtomicRaw", subentry, NT_RAW, defaultValue, defaultLen, value);
}
void NT_GetAtomicBooleanArray(NT_Handle subentry, const NT_Bool* defaultValue, size_t defaultLen,
                              NT_TimestampedBooleanArray* value) {
  GetArray("NT_GetAtomicBooleanArray", subentry, NT_BOOLEAN_ARRAY, defaultValue, defaultLen, &Value::booleans,
           value);
}
void NT_GetAtomicIntegerArray(NT_Handle subentry, const int64_t* defaultValue, size_t defaultLen,
                              NT_TimestampedIntegerArray* value) {
  GetArray("NT_GetAtomicIntegerArray", subentry, NT_INTEGER_ARRAY, defaultValue, defaultLen, &Value::integers,
           value);
}
void NT_GetAtomicFloatArray(NT_Handle subentry, const float* defaultValue, size_t defaultLen,
                            NT_TimestampedFloatArray* value) {
  GetArray("NT_GetAtomicFloatArray", subentry, NT_FLOAT_ARRAY, defaultValue, defaultLen, &Value::floats, value);
}
void NT_GetAtomicDoubleArray(NT_Handle subentry, const double* defaultValue, size_t defaultLen,
                             NT_TimestampedDoubleArray* value) {
  GetArray("NT_GetAtomicDoubleArray", subentry, NT_DOUBLE_ARRAY, defaultValue, defaultLen, &Value::doubles,
           value);
}

void NT_GetAtomicStringArray(NT_Handle subentry, const NT_String* defaultValue, size_t defaultLen,
                             NT_TimestampedStringArray* value) {
  // Written out rather than passed through GetArray because the elements own memory: a byte copy
  // would hand out pointers into the topic's strings.
  Call call = Called("NT_GetAtomicStringArray", subentry);
  call.pointer = defaultValue;
  call.count = defaultLen;
  call.strings = StringsOf(defaultValue, defaultLen);
  call.record = value;
  // Copied before the call record is moved into the log, as the strings are needed again if the
  // topic does not match.
  std::vector<std::string> fallback = call.strings;
  Log().Add(std::move(call));
  bool found = false;
  Table().WithTopic(subentry, [&](const Topic& t) {
    if (t.value.type != NT_STRING_ARRAY) return;
    value->value = CopyPairs(t.value.strings);
    value->len = t.value.strings.size();
    value->time = t.time;
    value->serverTime = t.serverTime;
    found = true;
  });
  if (!found) {
    value->value = CopyPairs(fallback);
    // The length is that of the list actually built, not defaultLen: a null default with a
    // defaultLen of 3 gives 0.
    value->len = fallback.size();
    value->time = 0;
    value->serverTime = 0;
  }
}

// The four scalar disposals only log; their records own no block.
void NT_DisposeTimestampedBoolean(NT_TimestampedBoolean* value) { LogDispose("NT_DisposeTimestampedBoolean", value); }
void NT_DisposeTimestampedInteger(NT_TimestampedInteger* value) { LogDispose("NT_DisposeTimestampedInteger", value); }
void NT_DisposeTimestampedFloat(NT_TimestampedFloat* value) { LogDispose("NT_DisposeTimestampedFloat", value); }
void NT_DisposeTimestampedDouble(NT_TimestampedDouble* value) { LogDispose("NT_DisposeTimestampedDouble", value); }
void NT_DisposeTimestampedString(NT_TimestampedString* value) { DisposeValue("NT_DisposeTimestampedString", value); }
void NT_DisposeTimestampedRaw(NT_TimestampedRaw* value) { DisposeValue("NT_DisposeTimestampedRaw", value); }
void NT_DisposeTimestampedBooleanArray(NT_TimestampedBooleanArray* value) {
  DisposeValue("NT_DisposeTimestampedBooleanArray", value);
}
void NT_DisposeTimestampedIntegerArray(NT_TimestampedIntegerArray* value) {
  DisposeValue("NT_DisposeTimestampedIntegerArray", value);
}
void NT_DisposeTimestampedFloatArray(NT_TimestampedFloatArray* value) {
  DisposeValue("NT_DisposeTimestampedFloatArray", value);
}
void NT_DisposeTimestampedDoubleArray(NT_TimestampedDoubleArray* value) {
  DisposeValue("NT_DisposeTimestampedDoubleArray", value);
}
void NT_DisposeTimestampedStringArray(NT_TimestampedStringArray* value) {
  LogDispose("NT_DisposeTimestampedStringArray", value);
  if (value == nullptr) return;
  // The strings go first because their pointers are read from the pair block, which is released
  // after the loop.
  for (size_t i = 0; value->value != nullptr && i < value->len; ++i) {
    Heap().Release(const_cast<char*>(value->value[i].str));
  }
  Heap().Release(value->value);
  value->value = nullptr;
  value->len = 0;
}

// The publisher handle is used directly as the topic handle, and the given time serves as both
// local and server time. The result is 1 or 0 as the table accepts or refuses the value.
NT_Bool NT_SetStringArray(NT_Handle publisher, int64_t time, const NT_String* value, size_t len) {
  Call call = Called("NT_SetStringArray", publisher);
  call.pointer = value;
  call.count = len;
  call.integer = time;
  call.strings = StringsOf(value, len);
  // Built before the call record is moved away, since it reads the strings stored there.
  Value published = Value::StringArray(call.strings);
  Log().Add(std::move(call));
  return Table().SetValue(publisher, published, time, time) ? 1 : 0;
}

NT_Topic* NT_GetTopics(NT_Inst inst, const char* prefix, size_t prefixLen, unsigned int types, size_t* count) {
  Call call = Called("NT_GetTopics", inst);
  call.pointer = prefix;
  call.count = prefixLen;
  call.bytes = BytesOf(prefix, prefixLen);
  call.integer = types;
  // The search takes its prefix from the call record, so it has to run before that record is moved
  // into the log.
  std::vector<NT_Topic> found = Table().Find(inst, call.bytes, types);
  Log().Add(std::move(call));
  if (count != nullptr) *count = found.size();
  // No match gives null and a count of 0, with no block allocated. Otherwise the caller owns a
  // tracked copy to return through NT_ReleaseTopics.
  if (found.empty()) return nullptr;
  return CopyOut(found.data(), found.size());
}

void NT_ReleaseTopics(NT_Topic* topics) { LogAndRelease("NT_ReleaseTopics", topics); }

char* NT_GetTopicName(NT_Topic topic, size_t* nameLen) {
  Log().Add(Called("NT_GetTopicName", topic));
  // Null with length 0 remains the answer if the topic is not found. A topic whose name is empty
  // gives a non-null block holding just the terminator, so the two cases can be told apart.
  char* name = nullptr;
  size_t length = 0;
  Table().WithTopic(topic, [&](const Topic& t) {
    name = CopyText(t.name.data(), t.name.size());
    length = t.name.size();
  });
  if (nameLen != nullptr) *nameLen = length;
  return name;
}

void NT_ReleaseTopicName(char* name) { LogAndRelease("NT_ReleaseTopicName", name); }

// Registers the listener without calling it; callbacks run when a test calls Deliver, which passes
// data back unchanged.
NT_Listener NT_AddListenerSingle(NT_Inst inst, const char* prefix, size_t prefixLen, unsigned int mask, void* data,
                                 NT_ListenerCallback callback) {
  Call call = Called("NT_AddListenerSingle", inst);
  call.pointer = prefix;
  call.count = prefixLen;
  call.bytes = BytesOf(prefix, prefixLen);
  call.integer = mask;
  call.data = data;
  call.callback = callback;
  ntcoreffi_sim::detail::Listener listener;
  listener.inst = inst;
  // The prefix is the logged copy, so the listener does not depend on the caller's buffer after
  // the return. It must be taken before the record is moved into the log.
  listener.prefix = call.bytes;
  listener.mask = mask;
  listener.data = data;
  listener.callback = callback;
  Log().Add(std::move(call));
  return Table().AddListener(std::move(listener));
}

// Stopping a client or a server is only logged; topics and listeners stay as they are.
void NT_StopClient(NT_Inst inst) { Log().Add(Called("NT_StopClient", inst)); }

void NT_StopServer(NT_Inst inst) { Log().Add(Called("NT_StopServer", inst)); }

// Unlike the two stop calls, this one also reaches the table, after the call has been logged.
void NT_DestroyInstance(NT_Inst inst) {
  Log().Add(Called("NT_DestroyInstance", inst));
  Table().DestroyInstance(inst);
}

}  // extern "C"
