// DMA buffers from the layer's page lists. The CAN driver configures no DMA; the configuration is
// part of every device.
#pragma once

#include "vqembcanzynqk/vqtessa/tStatus.h"

namespace nVQEMBCANZYNQK000 {
namespace nVQTESSA000 {

using nVQTESSAS100::tStatus;

struct tPageList {
  u32 byteSize;
  u32 reserved;
  nVQHOSK_tPageList handle;
};

// Supplies the memory node DMA buffers are allocated on.
class iMemoryNodeOwner {
 public:
  virtual i32 getMemoryNode() = 0;

 protected:
  ~iMemoryNodeOwner() = default;
};

class tDMAConfiguration {
 public:
  enum : u32 { kDMANone = 0, kDMAType1 = 1 };

  tDMAConfiguration() : type_(kDMANone), owner_(nullptr) {}
  virtual ~tDMAConfiguration() {}

  // Whole pages from the layer: type 0 is -52002; type 1 adds flag 2; an alignment that does not
  // divide the page size is -52005; no memory is -52000.
  virtual void allocateDMABuffer(tPageList& pages, u32 byteSize, u32 flags, tStatus& status,
                                 u32 alignment);
  // Destroys the layer's page list and clears the record.
  virtual void freeDMABuffer(tPageList& pages);

  void setType(u32 type) { type_ = type; }
  u32 getType() const { return type_; }
  void setOwner(iMemoryNodeOwner* owner) { owner_ = owner; }

 private:
  u32 type_;
  iMemoryNodeOwner* owner_;
};

}  // namespace nVQTESSA000
}  // namespace nVQEMBCANZYNQK000
