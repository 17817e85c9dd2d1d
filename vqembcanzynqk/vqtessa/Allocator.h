// The framework allocator: every object the driver creates comes from the layer's memory with a
// 16-byte header in front, so a free needs nothing but the address.
#pragma once

#include "vqembcanzynqk/vqtessa/tStatus.h"

namespace nVQEMBCANZYNQK000 {
namespace nVQTESSA000 {

using nVQTESSAS100::tStatus;

struct tAllocationHeader {
  u32 totalSize;  // header included
  u32 kind;       // 1 for the global operators, else the caller's kind
  u32 reserved[2];
};
static_assert(sizeof(tAllocationHeader) == 16, "allocation header is 16 bytes");

enum : u32 {
  kAllocationKindGlobal = 1,
  kAllocationKindObject = 0x54455353,  // "TESS"
};

// Nothing when the status holds a failure; -52000 for a size of 0xFFFFFFF0 or more (the layer is not
// asked) or when the layer has no memory.
void* allocate(usize size, tStatus& status, u32 kind);
// What the global allocation operators do: kind 1, failures give null without a report.
void* globalAllocate(usize size);
// Frees a block of either allocator; nothing for null.
void freeMemory(void* block);
// The layer's memory without a header (free with nVQHOSK100_free); -52000 on failure.
void* rawAllocate(usize size, tStatus& status);
// A short status {8, 0} in the layer's memory; -52000 in `status` on failure.
tStatus* newHeapStatus(tStatus& status);
void deleteHeapStatus(tStatus* heapStatus);

// Base of every class the framework creates with `new (status)`: allocation through the framework
// allocator, and a delete (the deleting destructors) that frees there too. The allocation is
// non-throwing, so a failed one skips the constructor and yields null.
class tAllocated {
 public:
  static void* operator new(usize size, tStatus& status, u32 kind = kAllocationKindObject) noexcept {
    return allocate(size, status, kind);
  }
  static void* operator new(usize, void* where, tPlacement) noexcept { return where; }
  static void operator delete(void* block) { freeMemory(block); }
  static void operator delete(void* block, tStatus&, u32) { freeMemory(block); }
  static void operator delete(void*, void*, tPlacement) {}
};

}  // namespace nVQTESSA000
}  // namespace nVQEMBCANZYNQK000
