// RemoveDirHierarchy: removes a directory tree except the entries of a keep list.
#pragma once

#include <cstdint>

#include "vq/zel/StringBase.h"
#include "vq/zel/Vector.h"

namespace vq {
namespace migration {

// Removes what the directory holds, except entries whose full path is in keep; returns the number
// of kept entries found in the tree, or -1 on a failure when continueOnError is not set.
//  - Entries are those that match "*" (names beginning with '.' are not listed, so a directory
//    holding one is not empty and cannot be removed).
//  - A directory is removed by the same function with removeSelf set; a symbolic link (also one to
//    a directory) is removed as a file and never followed.
//  - With removeSelf, the directory itself goes when nothing was kept inside it.
// Failures are traced at the error level; with continueOnError the removal goes on and a failure to
// remove the directory itself leaves the result at the kept count.
int32_t RemoveDirHierarchy(const zel::WideString& directory, const zel::Vector<zel::WideString>& keep,
                           bool removeSelf, bool continueOnError) noexcept;

}  // namespace migration
}  // namespace vq
