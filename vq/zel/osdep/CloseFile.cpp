#include "vq/zel/osdep/CloseFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "vq/zel/osdep/RealTimeKernel.h"

namespace vq {
namespace zel {
namespace osdep {

namespace {

// fsync, repeated while interrupted.
int SyncDescriptor(int descriptor) {
  int rc;
  do {
    rc = fsync(descriptor);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

}  // namespace

bool IsOpenForWriting(int descriptor) noexcept {
  int flags;
  do {
    flags = fcntl(descriptor, F_GETFL);
  } while (flags == -1 && errno == EINTR);
  if (flags == -1) return true;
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
  if (result != 0) errno = firstError;
  return result;
}

int32_t CloseStream(FILE* stream) noexcept {
  int32_t result = 0;
  int firstError = 0;
  if (IsRealTimeKernel()) {
    const int descriptor = fileno(stream);
    if (descriptor >= 0 && IsOpenForWriting(descriptor)) {
      int rc;
      do {
        rc = fflush(stream);
      } while (rc != 0 && errno == EINTR);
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
