// In-place lower-casing of wide text.
#pragma once

#include "vq/zel/StringBase.h"

namespace vq {
namespace zel {

// Replaces every character of text by towlower of it.
void MakeLower(WideString& text);

}  // namespace zel
}  // namespace vq
