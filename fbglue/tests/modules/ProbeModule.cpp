// A library of the programming environment in miniature: each export calls run-time functions the
// way the real libraries do, through the glue's thunks or, built without glue, through symbols the
// host supplies.
#include "fbglue/Export.h"
#include "fbglue/Handles.h"

using fbglue::ArrayHandle;
using fbglue::StringHandle;

FB_EXPORT int32_t ProbeNewDisposePtr(size_t size) {
  void* p = DSNewPtr(size);
  if (p == nullptr) return -1;
  return DSDisposePtr(p);
}

FB_EXPORT void* ProbeNewPtr(size_t size) { return DSNewPtr(size); }

FB_EXPORT int32_t ProbeDisposePtr(void* p) { return DSDisposePtr(p); }

FB_EXPORT int32_t ProbeOccur(uint32_t occurrence) { return Occur(occurrence); }

FB_EXPORT int32_t ProbeWriteString(StringHandle handle, const char* text, int32_t count) {
  return fbglue::WriteBytes(handle, text, count, fbglue::TextCopy::kBoundedCString);
}

FB_EXPORT int32_t ProbeWriteDoubles(ArrayHandle handle, const double* values, int32_t count) {
  return fbglue::WriteArray(handle, values, count);
}

FB_EXPORT int32_t ProbeLayoutIsController() {
  return std::is_same<fbglue::TargetLayout, fbglue::ControllerLayout>::value ? 1 : 0;
}

// Fetches the run time's text for a code into a new handle and disposes it again; returns the
// text's length, or -1 when there is none.
FB_EXPORT int32_t ProbeErrorText(int32_t code) {
  void** text = nullptr;
  if (GGetOneErrorCode(code, &text) == 0 || text == nullptr) return -1;
  int32_t length = fbglue::DimensionSize(text);
  DSDisposeHandle(text);
  return length;
}

// Marked for export but not in the export list: the version script keeps it hidden.
FB_EXPORT int32_t ProbeUnlisted() { return 7; }
