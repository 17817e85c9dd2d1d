// tUserBuffer: one user-space buffer of a read, write or ioctl request. Every copy goes through the
// layer, which checks the user's address space; its result comes back through the layer-to-framework
// table. A copy outside the buffer's own size is refused with -52005 before the layer is asked.
#pragma once

#include "vqembcanzynqk/vqtessa/tStatus.h"

namespace nVQEMBCANZYNQK000 {
namespace nVQTESSA000 {

using nVQTESSAS100::tStatus;

class tUserBuffer {
 public:
  tUserBuffer(nVQHOSK_tUserAddress address, u32 size) : address_(address), size_(size) {}

  nVQHOSK_tUserAddress address() const { return address_; }
  u32 size() const { return size_; }

  void copyIn(u32 offset, void* destination, u32 count, tStatus& status) const;
  void copyOut(u32 offset, const void* source, u32 count, tStatus& status) const;

 private:
  bool fits(u32 offset, u32 count, tStatus& status) const;

  nVQHOSK_tUserAddress address_;
  u32 size_;
};

}  // namespace nVQTESSA000
}  // namespace nVQEMBCANZYNQK000
