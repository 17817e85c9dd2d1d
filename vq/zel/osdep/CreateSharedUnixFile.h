// Shared files: files in a shared directory (CreateSharedUnixDir.h) that processes of every user
// open for reading and writing, such as the lock files of named mutexes.
#pragma once

namespace vq {
namespace zel {
namespace osdep {

// Opens or creates the file for reading and writing with permissions 0666 whatever the umask, and
// returns its descriptor (close-on-exec); the caller closes it. EACCES is tried three times, 1 ms
// apart. The file must be a regular file with a single link, opened without following a symbolic
// link: a planted link, FIFO, device or hard link to another file is refused (PosixError) before
// its mode is touched. A file of another user (EPERM on fchmod) is accepted as it is. Failures throw
// PosixError.
int CreateSharedUnixFile(const char* path);

}  // namespace osdep
}  // namespace zel
}  // namespace vq
