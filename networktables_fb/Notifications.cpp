// Translating the entries of ntcore's event queue that the environment hands over, one at a time.
#include "networktables_fb/HandleOutputs.h"
#include "networktables_fb/NetworkTablesFB.h"
#include "networktables_fb/NotificationCluster.h"

namespace {

// Turns one entry of an event array, chosen by index, into the caller's outputs. Both exports test
// the event's flags first and return 0 before touching an output when the kind does not match. A
// value event then yields its times, a topic name looked up in ntcore and one cluster field, while
// a publish or unpublish event yields a flag and the name it carries itself. The cluster offsets
// are computed at compile time for the target layout.
constexpr ntfb::ClusterOffsets kCluster = ntfb::ClusterLayout<fbglue::TargetLayout>();

// Loads the handle held in the field. The writers resize the block behind that handle and the
// field itself is not rewritten.
template <class H>
H HandleAt(uint8_t* cluster, size_t offset) {
  return reinterpret_cast<H>(fbglue::LoadHandleField(cluster + offset));
}

// Only the field selected by the type changes. The others keep what earlier events left there, so
// the caller needs the returned type code to know which one to read.
void WriteField(uint8_t* cluster, const NT_Value& v) {
  const auto& p = v.payload;
  switch (v.type) {
    case NT_BOOLEAN:
      fbglue::StoreField<uint8_t>(cluster + kCluster.booleanValue, static_cast<uint8_t>(p.boolean));
      break;
    case NT_DOUBLE: fbglue::StoreField<double>(cluster + kCluster.doubleValue, p.d); break;
    case NT_FLOAT: fbglue::StoreField<float>(cluster + kCluster.floatValue, p.f); break;
    case NT_INTEGER: fbglue::StoreField<int64_t>(cluster + kCluster.integerValue, p.integer); break;
    case NT_STRING:
      ntfb::WriteText(HandleAt<fbglue::StringHandle>(cluster, kCluster.stringValue), p.string.str, p.string.len);
      break;
    // Raw bytes share the string field but are moved exactly: 41 00 42 arrives as three bytes,
    // where the text writer would treat them as a C string.
    case NT_RAW:
      ntfb::MoveElements(HandleAt<fbglue::StringHandle>(cluster, kCluster.stringValue), p.raw.data, p.raw.size);
      break;
    case NT_BOOLEAN_ARRAY:
      ntfb::WriteBooleans(HandleAt<fbglue::ArrayHandle>(cluster, kCluster.booleanArray), p.booleans.data,
                          p.booleans.size);
      break;
    case NT_DOUBLE_ARRAY:
      ntfb::MoveElements(HandleAt<fbglue::ArrayHandle>(cluster, kCluster.doubleArray), p.doubles.data,
                         p.doubles.size);
      break;
    case NT_INTEGER_ARRAY:
      ntfb::MoveElements(HandleAt<fbglue::ArrayHandle>(cluster, kCluster.integerArray), p.integers.data,
                         p.integers.size);
      break;
    case NT_FLOAT_ARRAY:
      ntfb::MoveElements(HandleAt<fbglue::ArrayHandle>(cluster, kCluster.floatArray), p.floats.data, p.floats.size);
      break;
    case NT_STRING_ARRAY:
      ntfb::CopyPairs(HandleAt<fbglue::ArrStringHandle>(cluster, kCluster.stringArray), p.strings.data,
                      p.strings.size);
      break;
    default: break;
  }
}

}  // namespace

FB_EXPORT int32_t FB_TranslateValueNotifications(const NT_Event* events, int32_t index, uint8_t* cluster,
                                                 int64_t* time, int64_t* serverTime,
                                                 fbglue::StringHandle topicName) {
  const NT_Event& e = events[index];
  if ((e.flags & (NT_EVENT_VALUE_REMOTE | NT_EVENT_VALUE_LOCAL)) == 0) return 0;
  *time = e.value.time;
  *serverTime = e.value.serverTime;
  if (e.topic != 0) {
    size_t length = 0;
    char* name = NT_GetTopicName(e.topic, &length);
    ntfb::WriteText(topicName, name, length);
    // Released only after WriteText has copied from it.
    if (name != nullptr) NT_ReleaseTopicName(name);
  }
  WriteField(cluster, e.value);
  return static_cast<int32_t>(e.value.type);
}

FB_EXPORT int32_t FB_ProcessTopicNotifications(const NT_Event* events, int32_t index, fbglue::StringHandle topicName,
                                               uint8_t* published) {
  const NT_Event& e = events[index];
  if ((e.flags & (NT_EVENT_PUBLISH | NT_EVENT_UNPUBLISH)) == 0) return 0;
  *published = (e.flags & NT_EVENT_PUBLISH) != 0 ? 1 : 0;
  ntfb::WriteText(topicName, e.topicName.str, e.topicName.len);
  return 1;
}
