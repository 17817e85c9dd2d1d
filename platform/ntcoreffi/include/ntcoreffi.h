/* Stand-in for ntcore's flat function interface (module ntcoreffi), reduced to the calls and records
 * the NetworkTables binding uses: the typed atomic getters and their dispose calls, publishing a
 * string array, listing topics and their names, a prefix listener, and shutting an instance down.
 *
 * Ownership: every string, raw block and array that a getter stores into a timestamped record, the
 * topic array of NT_GetTopics and the name of NT_GetTopicName belong to ntcore until the caller
 * gives them back through the matching dispose or release call. Pairs and arrays that the caller
 * passes in are only read during the call.
 *
 * Counts are size_t and pointers native: a string pair takes 8 bytes and an event 48 on a 32-bit
 * build, more on a 64-bit one, so callers step through arrays by these types, never by a literal
 * stride. Every function is thread-safe. The simulation behind them: ntcoreffi_sim.h. */
#ifndef VQ_NTCOREFFI_H
#define VQ_NTCOREFFI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int NT_Bool;
typedef unsigned int NT_Handle;
typedef NT_Handle NT_Inst;
typedef NT_Handle NT_Topic;
typedef NT_Handle NT_Listener;

enum NT_Type {
  NT_UNASSIGNED = 0,
  NT_BOOLEAN = 0x01,
  NT_DOUBLE = 0x02,
  NT_STRING = 0x04,
  NT_RAW = 0x08,
  NT_BOOLEAN_ARRAY = 0x10,
  NT_DOUBLE_ARRAY = 0x20,
  NT_STRING_ARRAY = 0x40,
  NT_INTEGER = 0x100,
  NT_FLOAT = 0x200,
  NT_INTEGER_ARRAY = 0x400,
  NT_FLOAT_ARRAY = 0x800
};

/* Event kinds, as bits of NT_Event.flags and of a listener's mask. */
enum NT_EventFlags {
  NT_EVENT_PUBLISH = 0x08,
  NT_EVENT_UNPUBLISH = 0x10,
  NT_EVENT_VALUE_REMOTE = 0x40,
  NT_EVENT_VALUE_LOCAL = 0x80
};

/* A string as a pointer and a byte count; not NUL-terminated as far as the count goes. */
struct NT_String {
  const char* str;
  size_t len;
};

/* A value with its two time stamps. The payload member that is valid follows the type, an NT_Type
 * code held as a plain number: codes this header does not name may arrive. */
struct NT_Value {
  unsigned int type;
  int64_t time;
  int64_t serverTime;
  union {
    NT_Bool boolean;
    int64_t integer;
    float f;
    double d;
    struct NT_String string;
    struct { const uint8_t* data; size_t size; } raw;
    struct { const NT_Bool* data; size_t size; } booleans;
    struct { const double* data; size_t size; } doubles;
    struct { const float* data; size_t size; } floats;
    struct { const int64_t* data; size_t size; } integers;
    struct { const struct NT_String* data; size_t size; } strings;
  } payload;
};

/* One entry of ntcore's event queue. flags says what happened: a value event (NT_EVENT_VALUE_*)
 * carries the topic and the value, a publish or unpublish event the topic's name. */
struct NT_Event {
  unsigned int flags;
  NT_Topic topic;
  struct NT_String topicName;
  struct NT_Value value;
};

#if defined(__SIZEOF_POINTER__) && __SIZEOF_POINTER__ == 4
#ifdef __cplusplus
static_assert(sizeof(NT_String) == 8, "a string pair takes 8 bytes on a 32-bit build");
static_assert(sizeof(NT_Event) == 48, "an event takes 48 bytes on a 32-bit build");
#else
_Static_assert(sizeof(struct NT_String) == 8, "a string pair takes 8 bytes on a 32-bit build");
_Static_assert(sizeof(struct NT_Event) == 48, "an event takes 48 bytes on a 32-bit build");
#endif
#endif

/* Timestamped results of the atomic getters: the value's time, its server time and the value. */
struct NT_TimestampedBoolean { int64_t time; int64_t serverTime; NT_Bool value; };
struct NT_TimestampedInteger { int64_t time; int64_t serverTime; int64_t value; };
struct NT_TimestampedFloat { int64_t time; int64_t serverTime; float value; };
struct NT_TimestampedDouble { int64_t time; int64_t serverTime; double value; };
/* value is NUL-terminated beyond len. */
struct NT_TimestampedString { int64_t time; int64_t serverTime; char* value; size_t len; };
struct NT_TimestampedRaw { int64_t time; int64_t serverTime; uint8_t* value; size_t len; };
struct NT_TimestampedBooleanArray { int64_t time; int64_t serverTime; NT_Bool* value; size_t len; };
struct NT_TimestampedIntegerArray { int64_t time; int64_t serverTime; int64_t* value; size_t len; };
struct NT_TimestampedFloatArray { int64_t time; int64_t serverTime; float* value; size_t len; };
struct NT_TimestampedDoubleArray { int64_t time; int64_t serverTime; double* value; size_t len; };
struct NT_TimestampedStringArray {
  int64_t time;
  int64_t serverTime;
  struct NT_String* value;
  size_t len;
};

/* The atomic getters: the current value of the topic behind the subscriber or entry handle with its
 * times, or, when it has no value of the getter's type, a copy of the default with both times 0.
 * Every call fills the whole record; the caller disposes it with the matching dispose call. */
void NT_GetAtomicBoolean(NT_Handle subentry, NT_Bool defaultValue, struct NT_TimestampedBoolean* value);
void NT_GetAtomicInteger(NT_Handle subentry, int64_t defaultValue, struct NT_TimestampedInteger* value);
void NT_GetAtomicFloat(NT_Handle subentry, float defaultValue, struct NT_TimestampedFloat* value);
void NT_GetAtomicDouble(NT_Handle subentry, double defaultValue, struct NT_TimestampedDouble* value);
void NT_GetAtomicString(NT_Handle subentry, const char* defaultValue, size_t defaultLen,
                        struct NT_TimestampedString* value);
void NT_GetAtomicRaw(NT_Handle subentry, const uint8_t* defaultValue, size_t defaultLen,
                     struct NT_TimestampedRaw* value);
void NT_GetAtomicBooleanArray(NT_Handle subentry, const NT_Bool* defaultValue, size_t defaultLen,
                              struct NT_TimestampedBooleanArray* value);
void NT_GetAtomicIntegerArray(NT_Handle subentry, const int64_t* defaultValue, size_t defaultLen,
                              struct NT_TimestampedIntegerArray* value);
void NT_GetAtomicFloatArray(NT_Handle subentry, const float* defaultValue, size_t defaultLen,
                            struct NT_TimestampedFloatArray* value);
void NT_GetAtomicDoubleArray(NT_Handle subentry, const double* defaultValue, size_t defaultLen,
                             struct NT_TimestampedDoubleArray* value);
void NT_GetAtomicStringArray(NT_Handle subentry, const struct NT_String* defaultValue, size_t defaultLen,
                             struct NT_TimestampedStringArray* value);

/* Give back what a getter stored in the record; the pointer members become null. */
void NT_DisposeTimestampedBoolean(struct NT_TimestampedBoolean* value);
void NT_DisposeTimestampedInteger(struct NT_TimestampedInteger* value);
void NT_DisposeTimestampedFloat(struct NT_TimestampedFloat* value);
void NT_DisposeTimestampedDouble(struct NT_TimestampedDouble* value);
void NT_DisposeTimestampedString(struct NT_TimestampedString* value);
void NT_DisposeTimestampedRaw(struct NT_TimestampedRaw* value);
void NT_DisposeTimestampedBooleanArray(struct NT_TimestampedBooleanArray* value);
void NT_DisposeTimestampedIntegerArray(struct NT_TimestampedIntegerArray* value);
void NT_DisposeTimestampedFloatArray(struct NT_TimestampedFloatArray* value);
void NT_DisposeTimestampedDoubleArray(struct NT_TimestampedDoubleArray* value);
void NT_DisposeTimestampedStringArray(struct NT_TimestampedStringArray* value);

/* Publishes a string array with the given time; true when the handle names a topic. */
NT_Bool NT_SetStringArray(NT_Handle publisher, int64_t time, const struct NT_String* value, size_t len);

/* The topics of the instance whose names start with the prefix and whose type is in the mask
 * (0: any type), in creation order. *count receives their number; the result is null when there are
 * none, else an array to give back with NT_ReleaseTopics. */
NT_Topic* NT_GetTopics(NT_Inst inst, const char* prefix, size_t prefixLen, unsigned int types,
                       size_t* count);
void NT_ReleaseTopics(NT_Topic* topics);

/* The topic's name, NUL-terminated, with its length in *nameLen; null and 0 for an unknown topic.
 * Give it back with NT_ReleaseTopicName. */
char* NT_GetTopicName(NT_Topic topic, size_t* nameLen);
void NT_ReleaseTopicName(char* name);

/* ntcore calls the callback, with data, for every event under the prefix whose kind is in the
 * mask, until the listener is removed or the instance destroyed. */
typedef void (*NT_ListenerCallback)(void* data, const struct NT_Event* event);
NT_Listener NT_AddListenerSingle(NT_Inst inst, const char* prefix, size_t prefixLen, unsigned int mask,
                                 void* data, NT_ListenerCallback callback);

void NT_StopClient(NT_Inst inst);
void NT_StopServer(NT_Inst inst);
/* Destroys the instance with its topics and listeners. */
void NT_DestroyInstance(NT_Inst inst);

#ifdef __cplusplus
}
#endif

#endif
