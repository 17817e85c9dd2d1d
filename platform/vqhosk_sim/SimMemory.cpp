// Kernel memory of the simulated layer: host allocations with leak accounting.
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "SimCommon.h"
#include "VqhoskSim.h"

namespace vqhosk_sim {
namespace {

// Serves the driver's allocations from the host heap and keeps the address of each live block in
// gLive, so leaks and bad frees show up. Malloc counts the call, asks gFail whether to fail it,
// then records the block; free accepts recorded addresses only. gMutex guards the set and the
// counter.
std::mutex gMutex;
std::unordered_set<void*> gLive;
uint64_t gCalls = 0;
FailCounter gFail;

}  // namespace

void ResetMemory() {
  std::lock_guard<std::mutex> lock(gMutex);
  gLive.clear();
  gCalls = 0;
  gFail.Arm(0);
}

void FailNthAllocation(uint32_t n) { gFail.Arm(n); }

uint64_t AllocationCalls() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gCalls;
}

size_t LiveAllocations() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gLive.size();
}

}  // namespace vqhosk_sim

using namespace vqhosk_sim;

extern "C" {

void* nVQHOSK100_malloc(nVQHOSK_tSize size) {
  {
    std::lock_guard<std::mutex> lock(gMutex);
    // Counted before the injection check, so failed attempts count too.
    ++gCalls;
  }
  if (gFail.Fails()) return nullptr;
  // A zero-size request still gets a block of its own, so null means failure.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(gMutex);
  gLive.insert(block);
  return block;
}

void nVQHOSK100_free(void* block) {
  if (block == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    // Erased before std::free, since another thread could be handed the same address right after
    // it.
    if (gLive.erase(block) == 0) {
      ReportError("free of a block the layer did not allocate (or freed twice)");
      return;
    }
  }
  std::free(block);
}

void nVQHOSK180_memCpy(void* destination, const void* source, nVQHOSK_tSize size) {
  // memcpy requires valid pointers even for zero bytes, so an empty copy is skipped.
  if (size != 0) std::memcpy(destination, source, size);
}

void nVQHOSK180_memMove(void* destination, const void* source, nVQHOSK_tSize size) {
  if (size != 0) std::memmove(destination, source, size);
}

void nVQHOSK240_memSet(void* destination, int value, nVQHOSK_tSize size) {
  if (size != 0) std::memset(destination, value, size);
}

nVQHOSK_tU32 nVQHOSK100_getPageSize(void) { return kPageSize; }

}  // extern "C"
