// tUserMemoryMap: one mmap call of a session, built from the layer's map handle. Devices map
// physical pages or page lists into it; what is mapped stays until the layer's unmap.
#pragma once

#include "vqembcanzynqk/vqtessa/Allocator.h"
#include "vqembcanzynqk/vqtessa/tDMAConfiguration.h"
#include "vqembcanzynqk/vqtessa/tEventDescriptor.h"

namespace nVQEMBCANZYNQK000 {
namespace nVQTESSA000 {

class tUserMemoryMap : public tAllocated {
 public:
  enum : u32 { kAccessReadOnly = 8, kAccessReadWrite = 16 };

  // Reads size, access and address from the layer's map; `key` keeps its low 16 bits.
  tUserMemoryMap(nVQHOSK_tUserMemMap map, u32 key, tSession* session);

  u32 getSize() const { return size_; }
  u16 getKey() const { return key_; }
  u32 getAccess() const { return access_; }
  u32 getVirtualAddress() const { return address_; }
  tSession* getSession() const { return session_; }

  // Maps `byteSize` (rounded up to whole pages) from a page-aligned physical address (-52005
  // otherwise). The layer's flag is set only for a mapping value of 1.
  void mapPhysicalAddress(const tEventDescriptor& descriptor, u64 physical, u32 byteSize,
                          u32 mappingValue, tStatus& status);
  // Maps part of a page list from a page-aligned byte offset (-52005 otherwise).
  void mapPageList(const tPageList& pages, u32 byteOffset, u32 byteSize, tStatus& status);

 private:
  u32 size_;
  u16 key_;
  u32 access_;
  nVQHOSK_tUserMemMap map_;
  u32 address_;
  tSession* session_;
};

}  // namespace nVQTESSA000
}  // namespace nVQEMBCANZYNQK000
