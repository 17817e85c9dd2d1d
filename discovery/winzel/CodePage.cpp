/*
 * Chooses a Windows code page by name and converts between narrow text and UTF-16 in two steps. A
 * Length function asks the system for the size, the caller allocates that much, and the matching
 * Buffer function fills it. Both steps need the same code page and range, or the size no longer
 * fits the text. A result of 0 from the system is turned into a WinError.
 */
#include "discovery/winzel/CodePage.h"

#include <climits>
#include <cstring>

#include "discovery/winzel/WinError.h"
#include "discovery/winzel/WinThrowSites.h"
#include "winapi_text.h"

namespace vq {
namespace zel {
namespace win {
namespace {

using exception::Throw;

// The system calls take int sizes; a 32-bit process cannot hold a text longer than that anyway.
int Count(ptrdiff_t n) { return n > INT_MAX ? INT_MAX : static_cast<int>(n); }

// An output size of 0 would turn the conversion into a size query that writes nothing.
void CheckRoom(const void* out, const void* outEnd, const exception::ThrowSite& site) {
  // The last error is set by hand because no system call has run yet that would set it.
  if (out == nullptr || out >= outEnd) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    Throw<osdep::WinError>(site);
  }
}

}  // namespace

uint32_t GetCodePageID(const char* codeSetName) {
  if (codeSetName != nullptr) {
    if (codeSetName[0] == '\0') return CP_ACP;
    if (std::strcmp(codeSetName, "US-ASCII") == 0) return CP_US_ASCII;
    if (std::strcmp(codeSetName, "cp932") == 0) return CP_SHIFT_JIS;
  }
  // Reached by a null name as well as by one that matched nothing above.
  Throw<exception::InvalidLocale>(sites::kUnknownCodeSet);
}

uint32_t AnsiToWideLength(uint32_t codePage, const char* first, const char* last) {
  // Null output with size 0 makes this a size query. The length is explicit, so no terminator is
  // counted. An empty range would fail here, which is why Convert skips it.
  const int n = MultiByteToWideChar(codePage, 0, first, Count(last - first), nullptr, 0);
  if (n == 0) Throw<osdep::WinError>(sites::kAnsiToWideLength);
  return static_cast<uint32_t>(n);
}

uint32_t AnsiToWideBuffer(uint32_t codePage, const char* first, const char* last, WideChar* out,
                          WideChar* outEnd) {
  CheckRoom(out, outEnd, sites::kAnsiToWideConvert);
  const int n =
      MultiByteToWideChar(codePage, 0, first, Count(last - first), out, Count(outEnd - out));
  if (n == 0) Throw<osdep::WinError>(sites::kAnsiToWideConvert);
  return static_cast<uint32_t>(n);
}

uint32_t WideToAnsiLength(uint32_t codePage, const WideChar* first, const WideChar* last) {
  // The size is in bytes and can exceed the unit count: in code page 932 the single unit U+65E5
  // takes two bytes. The two final nulls select the system's default replacement character and
  // decline the report that it was used.
  const int n = WideCharToMultiByte(codePage, 0, first, Count(last - first), nullptr, 0, nullptr,
                                    nullptr);
  if (n == 0) Throw<osdep::WinError>(sites::kWideToAnsiLength);
  return static_cast<uint32_t>(n);
}

uint32_t WideToAnsiBuffer(uint32_t codePage, const WideChar* first, const WideChar* last,
                          char* out, char* outEnd) {
  CheckRoom(out, outEnd, sites::kWideToAnsiConvert);
  const int n = WideCharToMultiByte(codePage, 0, first, Count(last - first), out,
                                    Count(outEnd - out), nullptr, nullptr);
  if (n == 0) Throw<osdep::WinError>(sites::kWideToAnsiConvert);
  return static_cast<uint32_t>(n);
}

}  // namespace win
}  // namespace zel
}  // namespace vq
