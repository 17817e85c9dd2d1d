// Internal helpers of the file-system layer: opening directories, temporary files and the byte
// copy between two descriptors.
#pragma once

#include "vq/zel/StringBase.h"

namespace vq {
namespace zel {
namespace osdep {
namespace pathdetail {

// Opens a directory (relative names: below dirfd) without following a link in its last part, so
// that a link planted there is never taken for the directory; retried on EINTR. The descriptor,
// or -1 with errno.
int OpenDirectory(const char* path);
int OpenDirectoryAt(int dirfd, const char* name);

// mkostemp with O_CLOEXEC on a template ending in "XXXXXX", repeated on EINTR with a fresh copy of
// the template. Returns the descriptor and leaves the name chosen in `name`, or -1 with errno.
int CreateTempFile(NarrowString& name);

// Copies everything from the current position of `from` to `to` in blocks of 4096 bytes. A failed
// read throws FileReadFailed, a failed write FileWriteFailed.
void CopyDescriptorContents(int from, int to);

}  // namespace pathdetail
}  // namespace osdep
}  // namespace zel
}  // namespace vq
