// A library built like the discovery library: the Windows support library's environment pieces,
// linked in with hidden symbols and reaching the run time through the single-slot glue. Each export
// runs one piece and hands the outcome back in plain values.
#include <cstring>

#include "discovery/winzel/fb/FBErrorException.h"
#include "discovery/winzel/fb/StringHandles.h"
#include "fbglue/Export.h"

using vq::zel::fb::FBErrorException;

namespace {

uint32_t CopyOut(const char* text, uint32_t length, char* out, uint32_t size) {
  const uint32_t n = length < size ? length : size;
  std::memcpy(out, text, n);
  return length;
}

}  // namespace

// The message of FBErrorException(code) into out; returns its status code.
FB_EXPORT int32_t ProbeErrorMessage(int32_t code, char* out, uint32_t size, uint32_t* length) {
  const FBErrorException e(code);
  *length = CopyOut(e.what(), static_cast<uint32_t>(std::strlen(e.what())), out, size);
  return e.GetCode();
}

// StringToStringHandle of the bytes; 0, or the exception's code with its line and file in out.
FB_EXPORT int32_t ProbeStringToHandle(const char* bytes, uint32_t length, void* handleVariable,
                                      int32_t* line, char* file, uint32_t fileSize) {
  try {
    vq::zel::fb::StringToStringHandle(vq::zel::win::NarrowString(bytes, length),
                                      static_cast<fbglue::StringHandle*>(handleVariable));
    return 0;
  } catch (const FBErrorException& e) {
    *line = e.GetLine();
    CopyOut(e.GetFile(), static_cast<uint32_t>(std::strlen(e.GetFile()) + 1), file, fileSize);
    return e.GetCode();
  }
}

FB_EXPORT uint32_t ProbeStringFromHandle(void* handle, char* out, uint32_t size) {
  const auto text = vq::zel::fb::StringFromStringHandle(static_cast<fbglue::StringHandle>(handle));
  return CopyOut(text.Data(), text.Length(), out, size);
}

// WideStringFromStringHandle into out (units); returns the length in units.
FB_EXPORT uint32_t ProbeWideFromHandle(void* handle, char16_t* out, uint32_t size) {
  const auto text =
      vq::zel::fb::WideStringFromStringHandle(static_cast<fbglue::StringHandle>(handle));
  const uint32_t n = text.Length() < size ? text.Length() : size;
  std::memcpy(out, text.Data(), n * sizeof(char16_t));
  return text.Length();
}
