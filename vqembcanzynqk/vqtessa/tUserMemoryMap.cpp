/*
 * Maps physical memory or a page list into a user mapping supplied by the layer. Both map methods
 * require a page-aligned start, convert bytes to pages and return the layer's result through the
 * status table.
 */
#include "vqembcanzynqk/vqtessa/tUserMemoryMap.h"

#include "vqembcanzynqk/vqtessa/StatusMap.h"

namespace nVQEMBCANZYNQK000 {
namespace nVQTESSA000 {

using namespace nVQTESSAS100;

namespace {

u32 wholePages(u32 byteSize, u32 pageSize) {
  // Rounds up without adding to byteSize first, which could overflow. With 4096-byte pages, 4096
  // gives 1, 4097 gives 2 and 0 gives 0.
  return byteSize / pageSize + (byteSize % pageSize != 0 ? 1 : 0);
}

}  // namespace

// A map counts as read-write as soon as its mode has the writable bit, otherwise as read-only.
tUserMemoryMap::tUserMemoryMap(nVQHOSK_tUserMemMap map, u32 key, tSession* session)
    : size_(nVQHOSK220_tUserMemMap_getSize(map)),
      key_(static_cast<u16>(key)),
      access_((nVQHOSK220_tUserMemMap_getAccessMode(map) & kVQHOSKAccessWritable) != 0
                  ? kAccessReadWrite
                  : kAccessReadOnly),
      map_(map),
      address_(static_cast<u32>(nVQHOSK220_tUserMemMap_getVirtualAddress(map))),
      session_(session) {}

void tUserMemoryMap::mapPhysicalAddress(const tEventDescriptor&, u64 physical, u32 byteSize,
                                        u32 mappingValue, tStatus& status) {
  if (status.isFatal()) return;
  const u32 pageSize = nVQHOSK100_getPageSize();
  if (physical % pageSize != 0) {
    status.set(kStatusBadArgument);
    return;
  }
  i32 result = nVQHOSK230_tUserMemMap_mapPhysicalAddress(map_, physical, wholePages(byteSize, pageSize),
                                                         mappingValue == 1 ? 1 : 0);
  status.set(layerCodeToStatus(result));
}

void tUserMemoryMap::mapPageList(const tPageList& pages, u32 byteOffset, u32 byteSize,
                                 tStatus& status) {
  if (status.isFatal()) return;
  const u32 pageSize = nVQHOSK100_getPageSize();
  // The layer takes the start as a page index, so an unaligned offset would silently lose its
  // remainder. With 4096-byte pages, offset 8192 becomes page 2.
  if (byteOffset % pageSize != 0) {
    status.set(kStatusBadArgument);
    return;
  }
  i32 result = nVQHOSK220_tUserMemMap_mapPageList(map_, pages.handle, byteOffset / pageSize,
                                                  wholePages(byteSize, pageSize));
  status.set(layerCodeToStatus(result));
}

}  // namespace nVQTESSA000
}  // namespace nVQEMBCANZYNQK000
