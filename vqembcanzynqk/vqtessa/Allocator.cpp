/*
 * Serves framework memory from the layer in two shapes that must not be mixed. Blocks from
 * allocate and globalAllocate carry a header just before the returned address, which freeMemory
 * steps back over; raw blocks and heap statuses have none.
 */
#include "vqembcanzynqk/vqtessa/Allocator.h"

#include "vqembcanzynqk/vqtessa/Text.h"

namespace nVQEMBCANZYNQK000 {
namespace nVQTESSA000 {

using namespace nVQTESSAS100;

void* allocate(usize size, tStatus& status, u32 kind) {
  if (status.isFatal()) return nullptr;
  // Keeps the header's 32-bit total from wrapping: 0xFFFFFFEF + 16 is 0xFFFFFFFF and still fits,
  // while 0xFFFFFFF0 + 16 would become 0.
  if (size >= 0xFFFFFFF0u) {
    status.set(kStatusMemoryFull);
    return nullptr;
  }
  auto* header = static_cast<tAllocationHeader*>(nVQHOSK100_malloc(size + sizeof(tAllocationHeader)));
  if (header == nullptr) {
    status.set(kStatusMemoryFull);
    return nullptr;
  }
  header->totalSize = static_cast<u32>(size + sizeof(tAllocationHeader));
  header->kind = kind;
  header->reserved[0] = 0;
  header->reserved[1] = 0;
  return header + 1;
}

void* globalAllocate(usize size) {
  tStatus own;
  return allocate(size, own, kAllocationKindGlobal);
}

void freeMemory(void* block) {
  if (block == nullptr) return;
  nVQHOSK100_free(static_cast<tAllocationHeader*>(block) - 1);
}

void* rawAllocate(usize size, tStatus& status) {
  if (status.isFatal()) return nullptr;
  void* block = nVQHOSK100_malloc(size);
  if (block == nullptr) status.set(kStatusMemoryFull);
  return block;
}

tStatus* newHeapStatus(tStatus& status) {
  void* block = rawAllocate(sizeof(tStatus), status);
  return block != nullptr ? new (block, kPlacement) tStatus : nullptr;
}

// The status was allocated raw, so it goes straight to the layer; freeMemory would subtract 16
// bytes and pass a wrong address.
void deleteHeapStatus(tStatus* heapStatus) { nVQHOSK100_free(heapStatus); }

}  // namespace nVQTESSA000
}  // namespace nVQEMBCANZYNQK000
