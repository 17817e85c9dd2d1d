#include "discovery/winzel/fb/StringHandles.h"

#include <cstdint>

#include "discovery/winzel/AnsiText.h"
#include "discovery/winzel/WinThrowSites.h"
#include "discovery/winzel/fb/FBErrorException.h"
#include "fbglue/RuntimeFunctions.h"

namespace vq {
namespace zel {
namespace fb {

// The environment's status for memory it cannot give.
constexpr int32_t kMemoryFull = 2;

void CopyToStringHandle(const void* bytes, uint32_t length, fbglue::StringHandle* handle) {
  // The count is a signed 32-bit word: a longer text would be stored as a negative count.
  if (length > static_cast<uint32_t>(INT32_MAX)) {
    exception::Throw<FBErrorException>(win::sites::kThrowIfFBError, kMemoryFull);
  }
  const int32_t status =
      NumericArrayResize(kFbrtTypeUInt8, 1, reinterpret_cast<void***>(handle), length);
  if (status != 0) exception::Throw<FBErrorException>(win::sites::kThrowIfFBError, status);
  fbglue::StoreText(*handle, bytes, static_cast<int32_t>(length), fbglue::TextCopy::kExact);
}

void StringToStringHandle(const win::NarrowString& text, fbglue::StringHandle* handle) {
  CopyToStringHandle(text.Data(), text.Length(), handle);
}

win::NarrowString StringFromStringHandle(fbglue::StringHandle handle) {
  const std::string_view bytes = fbglue::ReadBytes(handle);
  return win::NarrowString(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

win::WideString WideStringFromStringHandle(fbglue::StringHandle handle) {
  const std::string_view bytes = fbglue::ReadBytes(handle);
  return win::AnsiToWide(bytes.data(), bytes.data() + bytes.size(), "");
}

}  // namespace fb
}  // namespace zel
}  // namespace vq
