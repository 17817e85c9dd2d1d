// AnsiToWide and WideToAnsi: narrow text of a named code set to and from the Windows build's
// WideString, as the string classes convert it (CodePage.h).
//
// The code-set name is looked up first (GetCodePageID), so an unknown name throws InvalidLocale
// even for an empty range; an empty range then gives the empty string without calling the system.
// Otherwise one call asks for the size, the string is allocated, and a second call converts. A
// failing system call throws WinError (osdep/AnsiToWide lines 142 and 173, osdep/WideToAnsi lines
// 151 and 178); memory exhaustion std::bad_alloc.
#pragma once

#include "discovery/winzel/WinStrings.h"

namespace vq {
namespace zel {
namespace win {

WideString AnsiToWide(const char* first, const char* last, const char* codeSetName);
NarrowString WideToAnsi(const WideChar* first, const WideChar* last, const char* codeSetName);

}  // namespace win
}  // namespace zel
}  // namespace vq
