/*
 * Turns an errno value into a negative status through one stateless switch, so callers can test
 * for failure with status < 0.
 */
#include "migration/ErrorTable.h"

#include <cerrno>

namespace vq {
namespace migration {

int32_t StatusFromOSError(int error) noexcept {
  switch (error) {
    case EPERM:
    case EACCES:
      return kStatusAccessDenied;
    case EINTR:
      return kStatusInterrupted;
    case ENOMEM:
      return kStatusOutOfMemory;
    case ENOTDIR:
      return kStatusNotADirectory;
    case EINVAL:
      return kStatusInvalidArgument;
    // Even 0 yields a failure here, so call this only after an operation has failed;
    // SaveDatabase's EFBIG also ends up here.
    default:
      return kStatusFailure;
  }
}

}  // namespace migration
}  // namespace vq
