/*
 * Opens a shared file, then examines and adjusts it through the descriptor alone. Because fstat
 * and fchmod act on the opened file, replacing the name in between cannot redirect them. The local
 * Descriptor closes the file whenever a check throws.
 */
#include "vq/zel/osdep/CreateSharedUnixFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "vq/zel/ThrowSites.h"
#include "vq/zel/osdep/Descriptor.h"
#include "vq/zel/osdep/OSException.h"
#include "vq/zel/osdep/RetryOnInterrupt.h"
#include "vq/zel/osdep/Sleep.h"

namespace vq {
namespace zel {
namespace osdep {

namespace {

using exception::Throw;

constexpr mode_t kSharedFileMode = 0666;
constexpr int kAccessAttempts = 3;

}  // namespace

int CreateSharedUnixFile(const char* path) {
  // O_NONBLOCK keeps a planted FIFO from blocking the open; it has no effect on a regular file.
  const int flags = O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
  Descriptor file;
  for (int attempt = 1;; ++attempt) {
    file.Reset(RetryOnInterrupt([&] { return open(path, flags, kSharedFileMode); }));
    if (file.IsOpen()) break;
    // Errors other than EACCES throw at once; the third EACCES throws too, so there are at most
    // two sleeps.
    if (errno != EACCES || attempt >= kAccessAttempts) Throw<PosixError>(sites::kSharedFileOpen);
    SleepMilliseconds(1);
  }
  struct stat st;
  if (fstat(file.Get(), &st) != 0) Throw<PosixError>(sites::kSharedFileOpen);
  if (!S_ISREG(st.st_mode)) Throw<PosixError>(sites::kSharedFileNotPlain, EINVAL);
  if (st.st_nlink != 1) Throw<PosixError>(sites::kSharedFileNotPlain, EMLINK);
  // The mode given to open is reduced by the umask and ignored for an existing file, hence this
  // explicit change.
  if (RetryOnInterrupt([&] { return fchmod(file.Get(), kSharedFileMode); }) != 0 &&
      errno != EPERM) {
    Throw<PosixError>(sites::kSharedFileChmod);
  }
  // Gives up ownership, so that the destructor does not close the descriptor being returned.
  return file.Release();
}

}  // namespace osdep
}  // namespace zel
}  // namespace vq
