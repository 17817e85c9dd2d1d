/*
 * Lower-cases wide text in place, character by character under the current C locale, length
 * unchanged.
 */
#include "vq/zel/MakeLower.h"

#include <cwctype>

namespace vq {
namespace zel {

void MakeLower(WideString& text) {
  for (wchar_t* p = text.Begin(); p != text.End(); ++p) {
    *p = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(*p)));
  }
}

}  // namespace zel
}  // namespace vq
