// CreateActionXML: writes a pending-action file into the controller's share directory.
#pragma once

#include <cstdint>

#include "vq/zel/StringBase.h"

namespace vq {
namespace migration {

// Writes text to "/etc/vqsys/share/" + fileName, flushes and closes it, then gives it the default
// owner, group and permissions. 1 on success, 0 when the support library reports a failure or the
// name is not one plain file name (empty, ".", ".." or holding '/'), which could lead elsewhere.
int32_t CreateActionXML(const zel::WideString& fileName, const zel::NarrowString& text) noexcept;

}  // namespace migration
}  // namespace vq
