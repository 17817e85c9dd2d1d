// Descriptor: owns one file descriptor and closes it, through CloseDescriptor (which syncs a file
// open for writing first on a real-time kernel), unless it was released. Moves, never copies.
#pragma once

#include "vq/zel/osdep/CloseFile.h"

namespace vq {
namespace zel {
namespace osdep {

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

}  // namespace osdep
}  // namespace zel
}  // namespace vq
