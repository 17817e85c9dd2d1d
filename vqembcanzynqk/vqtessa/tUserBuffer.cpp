/*
 * Copies between kernel memory and a user buffer through the layer, after checking the range
 * against the buffer's size.
 */
#include "vqembcanzynqk/vqtessa/tUserBuffer.h"

#include "vqembcanzynqk/vqtessa/StatusMap.h"

namespace nVQEMBCANZYNQK000 {
namespace nVQTESSA000 {

using namespace nVQTESSAS100;

bool tUserBuffer::fits(u32 offset, u32 count, tStatus& status) const {
  if (status.isFatal()) return false;
  // Subtracting avoids a sum that could wrap: with size 16, offset 8 and count 0xFFFFFFFC, offset
  // + count would come to 4 and pass.
  if (offset > size_ || count > size_ - offset) {
    status.set(kStatusBadArgument);
    return false;
  }
  return true;
}

void tUserBuffer::copyIn(u32 offset, void* destination, u32 count, tStatus& status) const {
  if (!fits(offset, count, status)) return;
  i32 result = nVQHOSK100_replicateInboundIOControlBuffer(destination, address_ + offset, count);
  if (result < 0) status.set(layerCodeToStatus(result));
}

void tUserBuffer::copyOut(u32 offset, const void* source, u32 count, tStatus& status) const {
  if (!fits(offset, count, status)) return;
  i32 result = nVQHOSK100_replicateOutboundIOControlBuffer(address_ + offset, source, count);
  status.set(layerCodeToStatus(result));
}

}  // namespace nVQTESSA000
}  // namespace nVQEMBCANZYNQK000
