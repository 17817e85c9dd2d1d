/*
 * Stands in for a rename that cannot cross file systems by copy, sync and delete; the source is
 * unlinked last, so a failure on the way leaves it intact.
 */
#include "migration/RenameFileUsingCopy.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "migration/ErrorTable.h"

namespace vq {
namespace migration {

namespace {

// Copies exactly size bytes; errno tells why not (0 for a source that ended early).
bool CopyAll(int from, int to, off_t size) {
  off_t offset = 0;
  while (offset < size) {
    // sendfile may copy less than asked and advances offset by what it did copy, so the loop asks
    // for the rest.
    const ssize_t n = sendfile(to, from, &offset, static_cast<size_t>(size - offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = 0;
      return false;
    }
  }
  return true;
}

}  // namespace

int32_t RenameFileUsingCopy(const char* source, const char* target) noexcept {
  const int from = open(source, O_RDONLY | O_CLOEXEC);
  if (from < 0) return StatusFromOSError(errno);
  struct stat st;
  if (fstat(from, &st) != 0) {
    // Saved before close, which may overwrite errno.
    const int error = errno;
    close(from);
    return StatusFromOSError(error);
  }
  if (unlink(target) != 0 && errno != ENOENT) {
    const int error = errno;
    close(from);
    return StatusFromOSError(error);
  }
  const int to = open(target, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 0777);
  if (to < 0) {
    const int error = errno;
    close(from);
    return StatusFromOSError(error);
  }
  bool copied = CopyAll(from, to, st.st_size) && fsync(to) == 0;
  int error = errno;
  close(from);
  // A write error may surface first at close; it is taken over only when the copy had succeeded,
  // so an earlier error is not replaced.
  if (close(to) != 0 && copied) {
    copied = false;
    error = errno;
  }
  if (!copied) {
    unlink(target);
    return StatusFromOSError(error);
  }
  unlink(source);
  return 0;
}

}  // namespace migration
}  // namespace vq
