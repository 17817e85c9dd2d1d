// Listing topics and keeping ntcore subscribed to a prefix.
#include <cstring>

#include "networktables_fb/HandleOutputs.h"
#include "networktables_fb/NetworkTablesFB.h"

// Copies ntcore's topic list into an int32 array before releasing it, and registers a listener
// whose only purpose is the subscription it holds.
FB_EXPORT void FB_GetTopics(NT_Inst inst, const char* prefix, uint32_t types, fbglue::ArrayHandle topics) {
  size_t count = 0;
  NT_Topic* found = NT_GetTopics(inst, prefix, std::strlen(prefix), types, &count);
  ntfb::MoveElements(topics, found, count);
  if (found != nullptr) NT_ReleaseTopics(found);
}

FB_EXPORT void DoNothingCallback(void*, const NT_Event*) {}

FB_EXPORT NT_Listener FB_AddSubscriber(NT_Inst inst, fbglue::StringHandle prefix) {
  const char* bytes = nullptr;
  size_t length = 0;
  // A null handle and an existing handle with no block yet both leave a null pointer and length 0,
  // the empty prefix that matches every topic.
  if (prefix != nullptr) {
    const uint8_t* block = fbglue::BlockOf(prefix);
    if (block != nullptr) {
      bytes = reinterpret_cast<const char*>(block + 4);
      length = static_cast<size_t>(fbglue::DimensionSize(prefix));
    }
  }
  return NT_AddListenerSingle(inst, bytes, length, NT_EVENT_VALUE_REMOTE | NT_EVENT_VALUE_LOCAL, nullptr,
                              DoNothingCallback);
}
