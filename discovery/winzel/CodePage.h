// Code pages of the Windows build: the code-set name of a conversion selects a Windows code page,
// and narrow text converts to and from UTF-16 through MultiByteToWideChar and WideCharToMultiByte
// with flags 0, which replace what the code page cannot hold instead of failing (so no character
// is dropped and content never raises an error). These are the primitives under the string
// classes' narrow/wide conversions and AnsiToWide / WideToAnsi (AnsiText.h).
#pragma once

#include <cstdint>

#include "discovery/winzel/Utf16Codec.h"

namespace vq {
namespace zel {
namespace win {

// The code page of a code-set name, by exact, case-sensitive comparison: "" is the process's ANSI
// code page (CP_ACP, 0), "US-ASCII" 20127, "cp932" 932. Any other name, null included, throws
// InvalidLocale ("osdep/_GetCodePageID", line 58).
uint32_t GetCodePageID(const char* codeSetName);

// The code page of the narrow string class: the ANSI code page.
constexpr uint32_t kAnsiCodePage = 0;

// Units that the bytes [first, last) become; the range is not empty. A failing system call throws
// WinError ("osdep/AnsiToWide", line 142).
uint32_t AnsiToWideLength(uint32_t codePage, const char* first, const char* last);
// Converts [first, last) into [out, outEnd), which holds AnsiToWideLength units; returns the units
// written. A failing system call throws WinError ("osdep/AnsiToWide", line 173).
uint32_t AnsiToWideBuffer(uint32_t codePage, const char* first, const char* last, WideChar* out,
                          WideChar* outEnd);

// The same the other way: lines 151 and 178 of "osdep/WideToAnsi".
uint32_t WideToAnsiLength(uint32_t codePage, const WideChar* first, const WideChar* last);
uint32_t WideToAnsiBuffer(uint32_t codePage, const WideChar* first, const WideChar* last,
                          char* out, char* outEnd);

}  // namespace win
}  // namespace zel
}  // namespace vq
