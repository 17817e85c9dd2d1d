// The NetworkTables binding: how programs of the programming environment read and write NetworkTables
// 4 topics through ntcore's flat interface (ntcoreffi) with the environment's own scalars and handles.
//
// Built twice from the same sources: QMT_NetworkTablesFB (Windows x86 layout, run-time functions bound
// through the glue) and libQMT_NetworkTablesFB.so.23 (controller layout, run-time functions supplied
// by the host process). The controller build does not export DoNothingCallback or
// FB_ProcessTopicNotifications.
//
// Handles follow fbglue/Handles.h. Every handle passed "by handle" must exist; FB_AddSubscriber's
// prefix is the one that may be null. Outputs are resized in place and never disposed. When the run
// time cannot resize an output, that output keeps its previous count and contents; the other outputs
// (the times among them) are still written and ntcore's record is still disposed. Nothing ntcore hands
// out is kept: records are disposed, topic arrays and names released, before an export returns.
// No export waits, polls or keeps state beyond the registered instance.
#pragma once

#include <cstdint>

#include "fbglue/Export.h"
#include "fbglue/Handles.h"
#include "ntcoreffi.h"

// ---- the instance kept for shut-down ----

// Stores the instance, replacing any stored one (which is not stopped).
FB_EXPORT void RegisterInstance(NT_Inst inst);
// The stored instance, 0 when none.
FB_EXPORT NT_Inst GetInstance();
// When an instance is stored: takes it (the stored value becomes 0 at once, so concurrent or repeated
// calls shut it down only once), then NT_StopClient, NT_StopServer and NT_DestroyInstance on it.
FB_EXPORT void CleanUpServer();

// ---- value getters ----
// Each passes the default to ntcore's atomic getter unchanged, writes the value, then the time and the
// server time, and disposes ntcore's record exactly once.

FB_EXPORT void FB_GetBooleanWrapper(NT_Handle handle, int32_t defaultValue, uint8_t* value, int64_t* time,
                                    int64_t* serverTime);
FB_EXPORT void FB_GetIntWrapper(NT_Handle handle, int64_t defaultValue, int64_t* value, int64_t* time,
                                int64_t* serverTime);
FB_EXPORT void FB_GetFloatWrapper(NT_Handle handle, float defaultValue, float* value, int64_t* time,
                                  int64_t* serverTime);
FB_EXPORT void FB_GetDoubleWrapper(NT_Handle handle, double defaultValue, double* value, int64_t* time,
                                   int64_t* serverTime);
// defaultValue: NUL-terminated, not null. The value is copied as a C string bounded by its count.
FB_EXPORT void FB_GetStringWrapper(NT_Handle handle, const char* defaultValue, fbglue::StringHandle value,
                                   int64_t* time, int64_t* serverTime);
// Byte arrays, copied exactly.
FB_EXPORT void FB_GetRawWrapper(NT_Handle handle, fbglue::ArrayHandle defaultValue, fbglue::ArrayHandle value,
                                int64_t* time, int64_t* serverTime);
// Numeric arrays: the default goes to ntcore as the address of its first element and its count, even
// when empty.
FB_EXPORT void FB_GetIntegerArrayWrapper(NT_Handle handle, fbglue::ArrayHandle defaultValue,
                                         fbglue::ArrayHandle value, int64_t* time, int64_t* serverTime);
FB_EXPORT void FB_GetFloatArrayWrapper(NT_Handle handle, fbglue::ArrayHandle defaultValue,
                                       fbglue::ArrayHandle value, int64_t* time, int64_t* serverTime);
FB_EXPORT void FB_GetDoubleArrayWrapper(NT_Handle handle, fbglue::ArrayHandle defaultValue,
                                        fbglue::ArrayHandle value, int64_t* time, int64_t* serverTime);
// Booleans are one byte each in the environment and an int32 each in ntcore. The default goes to
// ntcore as a temporary int32 array (DSNewPtr), or null when empty; when that array cannot be
// allocated the getter returns at once, without calling ntcore and with every output unchanged.
FB_EXPORT void FB_GetBooleanArrayWrapper(NT_Handle handle, fbglue::ArrayHandle defaultValue,
                                         fbglue::ArrayHandle value, int64_t* time, int64_t* serverTime);
// As the boolean array getter, with a temporary string-pair array; the value is written as
// CopyArrStringHandleFromNTPtrs writes it.
FB_EXPORT void FB_GetStringArrayWrapper(NT_Handle handle, fbglue::ArrStringHandle defaultValue,
                                        fbglue::ArrStringHandle value, int64_t* time, int64_t* serverTime);

// ---- string arrays ----

// Publishes the array's strings through NT_SetStringArray and returns ntcore's result, or 0 without
// calling ntcore when the temporary pair array cannot be allocated.
FB_EXPORT int32_t FB_SetStringArrayWrapper(NT_Handle handle, int64_t time, fbglue::ArrStringHandle array);
// Fills pairs[0..count) with element i's bytes and count; nothing is copied, so the pairs stay valid
// only while the elements are unchanged. A null slot, and a slot at or beyond the array's own count,
// gives an empty pair. Returns count, or 0 (writing nothing) when count <= 0.
FB_EXPORT int32_t MakeNTPtrsFromStringHandle(int32_t count, fbglue::ArrStringHandle array, NT_String* pairs);
// Writes count pairs into the array: the outer handle is resized with DSSetHSzClr (new slots null,
// existing element handles kept), element handles beyond a smaller count are disposed, each element is
// resized or created and receives its string as a C string bounded by the pair's count. A negative
// count writes nothing. When an element cannot be sized the fill stops there; the count is stored and
// every slot holds a complete string or null.
FB_EXPORT void CopyArrStringHandleFromNTPtrs(int32_t count, fbglue::ArrStringHandle array, const NT_String* pairs);

// ---- topics and notifications ----

// The instance's topics under the NUL-terminated prefix whose type is in the mask, as an int32 array.
FB_EXPORT void FB_GetTopics(NT_Inst inst, const char* prefix, uint32_t types, fbglue::ArrayHandle topics);
// A listener on every remote and local value change under the prefix (a null handle: every topic)
// with an empty callback, which keeps ntcore subscribed. Returns ntcore's listener handle.
FB_EXPORT NT_Listener FB_AddSubscriber(NT_Inst inst, fbglue::StringHandle prefix);
// The empty listener callback.
FB_EXPORT void DoNothingCallback(void* data, const NT_Event* event);
// For a value event at events[index]: writes the time and server time, the topic's name (unless the
// topic is 0) and the one field of the ValueNotificationCluster at `cluster` that the value's type
// selects (NotificationCluster.h), and returns the type code (0 for an unassigned value); 0 and
// nothing written for any other event. Handle fields of the cluster are resized, never created.
FB_EXPORT int32_t FB_TranslateValueNotifications(const NT_Event* events, int32_t index, uint8_t* cluster,
                                                 int64_t* time, int64_t* serverTime,
                                                 fbglue::StringHandle topicName);
// For a publish or unpublish event at events[index]: *published = 1 or 0, the topic's name, result 1;
// 0 and nothing written for any other event.
FB_EXPORT int32_t FB_ProcessTopicNotifications(const NT_Event* events, int32_t index,
                                               fbglue::StringHandle topicName, uint8_t* published);
