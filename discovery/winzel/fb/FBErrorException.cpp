/*
 * Builds the whole message in the constructor, so what() only hands out stored text.
 */
#include "discovery/winzel/fb/FBErrorException.h"

#include <cstdio>

#include "discovery/winzel/fb/StringHandles.h"
#include "fbglue/RuntimeFunctions.h"

namespace vq {
namespace zel {
namespace fb {

FBErrorException::FBErrorException(int32_t code) : code_(code) {
  // The longest header, for -2147483648, takes 36 characters and a NUL.
  char header[68];
  std::snprintf(header, sizeof header, "Error Code: %d (%08x): ", static_cast<int>(code),
                static_cast<unsigned>(code));
  message_ = header;
  message_ += ErrorCodeText(code);
}

win::NarrowString ErrorCodeText(int32_t code) {
  win::NarrowString text("Unknown error code or error text unavailable.");
  void** handle = nullptr;
  if (GGetOneErrorCode(code, &handle) != 0) {
    text = StringFromStringHandle(reinterpret_cast<fbglue::StringHandle>(handle));
  }
  // Disposal waits until the text has been read, and also covers a handle set without a reported
  // text.
  if (handle != nullptr) DSDisposeHandle(handle);
  return text;
}

}  // namespace fb
}  // namespace zel
}  // namespace vq
