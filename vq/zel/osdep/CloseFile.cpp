/*
 * Closes descriptors and stdio streams, forcing written data to disk first on a real-time kernel.
 * Both close functions follow the same path: test the access mode, sync if needed, then close
 * whatever the sync returned. The first failure decides the result and errno.
 */
#include "vq/zel/osdep/CloseFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "vq/zel/osdep/RealTimeKernel.h"
#include "vq/zel/osdep/RetryOnInterrupt.h"

namespace vq {
namespace zel {
namespace osdep {

namespace {

int SyncDescriptor(int descriptor) {
  return RetryOnInterrupt([&] { return fsync(descriptor); });
}

}  // namespace

bool IsOpenForWriting(int descriptor) noexcept {
  const int flags = RetryOnInterrupt([&] { return fcntl(descriptor, F_GETFL); });
  if (flags == -1) return true;
  // The access mode is a field of two bits, not separate flags, so it is masked out and compared
  // whole.
  const int mode = flags & O_ACCMODE;
  return mode == O_WRONLY || mode == O_RDWR;
}

int32_t CloseDescriptor(int descriptor) noexcept {
  int32_t result = 0;
  int firstError = 0;
  if (IsRealTimeKernel() && IsOpenForWriting(descriptor) && SyncDescriptor(descriptor) != 0) {
    result = -1;
    firstError = errno;
  }
  if (close(descriptor) != 0 && errno != EINTR && result == 0) {
    result = -1;
    firstError = errno;
  }
  // Restored last, because a close after a failed sync may have overwritten errno.
  if (result != 0) errno = firstError;
  return result;
}

int32_t CloseStream(FILE* stream) noexcept {
  int32_t result = 0;
  int firstError = 0;
  if (IsRealTimeKernel()) {
    const int descriptor = fileno(stream);
    if (descriptor >= 0 && IsOpenForWriting(descriptor)) {
      // fsync sees only what the kernel holds, so the stream's user-space buffer must be flushed
      // before it.
      const int rc = RetryOnInterrupt([&] { return fflush(stream); });
      if (rc != 0 || SyncDescriptor(descriptor) != 0) {
        result = -1;
        firstError = errno;
      }
    }
  }
  if (fclose(stream) != 0 && result == 0) {
    result = -1;
    firstError = errno;
  }
  if (result != 0) errno = firstError;
  return result;
}

}  // namespace osdep
}  // namespace zel
}  // namespace vq
