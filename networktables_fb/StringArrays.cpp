// The environment's string arrays and ntcore's string-pair arrays, both ways.
#include <string_view>

#include "networktables_fb/HandleOutputs.h"
#include "networktables_fb/NetworkTablesFB.h"

namespace ntfb {

// Converts string arrays in both directions between the environment's handles and ntcore's
// pointer-and-length pairs. Going out, FillPairs only points into the element blocks, so the array
// must stay unchanged until ntcore has read the pairs. Coming in, CopyPairs copies the text into
// element handles that the array owns.
void FillPairs(int32_t count, fbglue::ArrStringHandle array, NT_String* pairs) {
  // Slots beyond the array's own count lie outside its block: they read as empty strings.
  const int32_t present = fbglue::DimensionSize(array);
  for (int32_t i = 0; i < count; ++i) {
    fbglue::StringHandle element = i < present ? fbglue::ArrStringElement(array, i) : nullptr;
    uint8_t* block = element != nullptr ? fbglue::BlockOf(element) : nullptr;
    if (block == nullptr) {
      pairs[i] = NT_String{nullptr, 0};
    } else {
      pairs[i] = NT_String{reinterpret_cast<const char*>(block + 4),
                           static_cast<size_t>(fbglue::DimensionSize(element))};
    }
  }
}

void CopyPairs(fbglue::ArrStringHandle array, const NT_String* pairs, size_t n) {
  int32_t count;
  if (!ToCount(n, &count)) return;
  // A null pair becomes an empty view whatever its length says, so no view is built over a null
  // pointer.
  auto text = [pairs](int32_t i) {
    const NT_String& p = pairs[i];
    return p.str == nullptr ? std::string_view() : std::string_view(p.str, p.len);
  };
  // Tests the address of the weak symbol. Calling it in a host that lacks it would jump to null,
  // so that case takes the fill that leaves dropped handles alone.
  if (DSDisposeHandle != nullptr) {
    fbglue::FillArrString<fbglue::TargetLayout, fbglue::DroppedElements::kDispose>(
        array, count, text, fbglue::TextCopy::kBoundedCString);
  } else {
    fbglue::FillArrString<fbglue::TargetLayout, fbglue::DroppedElements::kKeepUndisposed>(
        array, count, text, fbglue::TextCopy::kBoundedCString);
  }
}

}  // namespace ntfb

FB_EXPORT int32_t MakeNTPtrsFromStringHandle(int32_t count, fbglue::ArrStringHandle array, NT_String* pairs) {
  if (count <= 0) return 0;
  ntfb::FillPairs(count, array, pairs);
  return count;
}

FB_EXPORT void CopyArrStringHandleFromNTPtrs(int32_t count, fbglue::ArrStringHandle array, const NT_String* pairs) {
  // Zero passes and leaves an array of no elements; only a negative count is turned away.
  if (count < 0) return;
  ntfb::CopyPairs(array, pairs, static_cast<size_t>(count));
}

FB_EXPORT int32_t FB_SetStringArrayWrapper(NT_Handle handle, int64_t time, fbglue::ArrStringHandle array) {
  const int32_t n = fbglue::DimensionSize(array);
  NT_String* pairs = ntfb::NewTemporary<NT_String>(n);
  if (pairs == nullptr) return 0;
  ntfb::FillPairs(n, array, pairs);
  NT_Bool result = NT_SetStringArray(handle, time, pairs, static_cast<size_t>(n));
  // The pairs must live until NT_SetStringArray returns. Only the pair array is freed, as the text
  // belongs to the elements.
  DSDisposePtr(pairs);
  return result;
}
