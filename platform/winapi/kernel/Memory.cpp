// Task and local memory of the Windows-API stand-in, on the C heap, with live-block counts.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "kernel/Internal.h"
#include "winapi_memory.h"

namespace {

// Hands out and frees blocks of the C heap for two API families and keeps an atomic count of live
// blocks for each. A count rises only after an allocation succeeds and falls just before the free,
// so a test can compare it before and after a call to find a leak. Both families answer to the
// same injected failure, but only the local one lets the last error change.
std::atomic<int64_t> gTaskBlocks{0};
std::atomic<int64_t> gLocalBlocks{0};

// A failure injected for task memory leaves the last error alone, as CoTaskMem* do not set it.
bool TaskMemoryFails() {
  const DWORD saved = GetLastError();
  if (!winapi_kernel::FailInjected(winapi_sim::Call::kTaskMemory)) return false;
  SetLastError(saved);
  return true;
}

}  // namespace

extern "C" {

LPVOID WINAPI CoTaskMemAlloc(SIZE_T size) {
  if (TaskMemoryFails()) return nullptr;
  // malloc(0) may return null, which callers would read as out of memory, so an empty request
  // takes one byte.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block != nullptr) gTaskBlocks.fetch_add(1, std::memory_order_relaxed);
  return block;
}

LPVOID WINAPI CoTaskMemRealloc(LPVOID block, SIZE_T size) {
  if (block == nullptr) return CoTaskMemAlloc(size);
  if (size == 0) {
    CoTaskMemFree(block);
    return nullptr;
  }
  if (TaskMemoryFails()) return nullptr;
  // The count stays as it is: one block goes in and one comes out. If realloc fails, the old block
  // is still valid and still counted.
  return std::realloc(block, size);
}

void WINAPI CoTaskMemFree(LPVOID block) {
  if (block == nullptr) return;
  gTaskBlocks.fetch_sub(1, std::memory_order_relaxed);
  std::free(block);
}

HLOCAL WINAPI LocalAlloc(UINT flags, SIZE_T bytes) {
  if ((flags & ~LPTR) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (winapi_kernel::FailInjected(winapi_sim::Call::kTaskMemory)) return nullptr;
  void* block = std::malloc(bytes == 0 ? 1 : bytes);
  if (block == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Only the bytes asked for are cleared, so the one byte behind a request for zero stays unset.
  if ((flags & LMEM_ZEROINIT) != 0) std::memset(block, 0, bytes);
  gLocalBlocks.fetch_add(1, std::memory_order_relaxed);
  return block;
}

HLOCAL WINAPI LocalFree(HLOCAL block) {
  if (block != nullptr) {
    gLocalBlocks.fetch_sub(1, std::memory_order_relaxed);
    std::free(block);
  }
  return nullptr;
}

}  // extern "C"

namespace winapi_sim {

int64_t LiveTaskMemoryBlocks() { return gTaskBlocks.load(std::memory_order_relaxed); }
int64_t LiveLocalBlocks() { return gLocalBlocks.load(std::memory_order_relaxed); }

}  // namespace winapi_sim
