// Internal helpers of the file-system layer: an owned descriptor and the byte copy between two.
#pragma once

#include "vq/zel/osdep/RetryOnInterrupt.h"

#include <cerrno>

#include "vq/zel/StringBase.h"
#include "vq/zel/osdep/CloseFile.h"

namespace vq {
namespace zel {
namespace osdep {
namespace pathdetail {

using osdep::RetryOnInterrupt;

// Owns one descriptor and closes it (CloseDescriptor) unless it was released.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) noexcept : fd_(fd) {}
  ~Descriptor() { Reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor(Descriptor&& other) noexcept : fd_(other.Release()) {}

  int Get() const noexcept { return fd_; }
  bool IsOpen() const noexcept { return fd_ >= 0; }
  int Release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset(int fd = -1) noexcept {
    if (fd_ >= 0) CloseDescriptor(fd_);
    fd_ = fd;
  }
  // Closes and reports the result: 0, or -1 with errno when the sync or close failed.
  int Close() noexcept { return fd_ < 0 ? 0 : CloseDescriptor(Release()); }

 private:
  int fd_;
};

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
