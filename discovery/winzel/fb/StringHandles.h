// Support-library strings into and out of the programming environment's string handles
// (fbglue/Handles.h): a 32-bit count followed by the bytes, no terminating NUL.
//
// The run-time functions are reached through the glue of the library that links this one (its
// import table lists NumericArrayResize, GGetOneErrorCode and DSDisposeHandle).
#pragma once

#include <cstdint>

#include "discovery/winzel/WinStrings.h"
#include "fbglue/Handles.h"

namespace vq {
namespace zel {
namespace fb {

// Sizes *handle for length bytes with NumericArrayResize (type unsigned bytes, one dimension),
// which creates the handle when *handle is null; then stores the count and copies the bytes. A
// non-zero result of the run time throws FBErrorException with that code ("zel/fb/ThrowIfFBError",
// line 75), and so does a length the 32-bit count cannot hold (code 2, memory full), before
// anything changes.
void CopyToStringHandle(const void* bytes, uint32_t length, fbglue::StringHandle* handle);

// The string's bytes as they are, without code-page conversion.
void StringToStringHandle(const win::NarrowString& text, fbglue::StringHandle* handle);

// The handle's bytes; a null handle or a count of 0 gives the empty string.
win::NarrowString StringFromStringHandle(fbglue::StringHandle handle);

// The handle's bytes converted from the ANSI code page (AnsiToWide with code set "").
win::WideString WideStringFromStringHandle(fbglue::StringHandle handle);

}  // namespace fb
}  // namespace zel
}  // namespace vq
