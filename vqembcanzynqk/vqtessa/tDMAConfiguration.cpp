/*
 * Allocates and frees page lists for DMA buffers, sized in whole pages. With an owner the pages
 * are requested for its memory node. A failed allocation sets the status and leaves the caller's
 * page list untouched.
 */
#include "vqembcanzynqk/vqtessa/tDMAConfiguration.h"

namespace nVQEMBCANZYNQK000 {
namespace nVQTESSA000 {

using namespace nVQTESSAS100;

void tDMAConfiguration::allocateDMABuffer(tPageList& pages, u32 byteSize, u32 flags,
                                          tStatus& status, u32 alignment) {
  if (status.isFatal()) return;
  if (type_ == kDMANone) {
    status.set(kStatusNotSupported);
    return;
  }
  if (type_ == kDMAType1) flags |= 2;
  const u32 pageSize = nVQHOSK100_getPageSize();
  // Zero is tested first because the remainder would divide by it. With 4096-byte pages 512
  // passes, but 8192 is refused.
  if (alignment == 0 || pageSize % alignment != 0) {
    status.set(kStatusBadArgument);
    return;
  }
  // Rounds up: 5000 bytes take 2 pages of 4096, and byteSize then reports 8192.
  u32 count = byteSize / pageSize + (byteSize % pageSize != 0 ? 1 : 0);
  nVQHOSK_tPageList handle =
      owner_ != nullptr
          ? nVQHOSK1_tPageList_createFromAllocationNUMA(count, flags, owner_->getMemoryNode())
          : nVQHOSK220_tPageList_createFromAllocation(count, flags);
  if (handle == nullptr) {
    status.set(kStatusMemoryFull);
    return;
  }
  pages.byteSize = count * pageSize;
  pages.reserved = 0;
  pages.handle = handle;
}

void tDMAConfiguration::freeDMABuffer(tPageList& pages) {
  if (pages.handle != nullptr) nVQHOSK220_tPageList_destroy(pages.handle);
  // Clearing the handle makes a second free harmless.
  pages.byteSize = 0;
  pages.reserved = 0;
  pages.handle = nullptr;
}

}  // namespace nVQTESSA000
}  // namespace nVQEMBCANZYNQK000
