// Comparisons of the Windows build's strings: code-unit order, and the case-insensitive order of
// the system (CompareStringA / CompareStringW with LOCALE_USER_DEFAULT and NORM_IGNORECASE).
//
// Each returns a negative value, 0 or a positive value. The case-insensitive range forms may hold
// NUL characters, which the system comparison is never shown across: the text before the first NUL
// is compared by the system (-1 or +1 where it decides), a run of characters where either side has
// a NUL by code value (their difference), and where one side ends, the difference of the remaining
// lengths decides. A failing system comparison counts as equal. The C-string forms read up to the
// first NUL (null counts as "") and give the system's -1, 0 or +1.
#pragma once

#include "discovery/winzel/Utf16Codec.h"

namespace vq {
namespace zel {
namespace win {

int CompareWide(const WideChar* a, const WideChar* b);
int CompareWide(const WideChar* a, const WideChar* aEnd, const WideChar* b, const WideChar* bEnd);

int CompareNarrowNoCase(const char* a, const char* b);
int CompareNarrowNoCase(const char* a, const char* aEnd, const char* b, const char* bEnd);
int CompareWideNoCase(const WideChar* a, const WideChar* b);
int CompareWideNoCase(const WideChar* a, const WideChar* aEnd, const WideChar* b,
                      const WideChar* bEnd);

}  // namespace win
}  // namespace zel
}  // namespace vq
