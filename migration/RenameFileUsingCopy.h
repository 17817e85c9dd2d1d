// RenameFileUsingCopy: moves a file by copying its bytes, for moves across file systems.
#pragma once

#include <cstdint>

namespace vq {
namespace migration {

// Copies source to target with sendfile, then deletes the source (a failed delete is ignored).
// Returns 0, or the error table's status (ErrorTable.h) for the failing call.
//  - The target is created new with the source's permission bits (less the umask): an existing
//    file or symbolic link at its name is removed first and the new one is made with
//    O_CREAT|O_EXCL|O_NOFOLLOW, so a link planted at the name is never followed.
//  - The copy is complete or it fails: a copy that stops short (the source shrank) fails with
//    0x80004005; the target is synced before it is closed; a failed copy removes the partial target
//    and keeps the source.
int32_t RenameFileUsingCopy(const char* source, const char* target) noexcept;

}  // namespace migration
}  // namespace vq
