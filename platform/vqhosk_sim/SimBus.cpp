// The simulated physical bus: the system-level control register block, reached through kernel
// mappings and 32-bit register accesses, every access logged.
#include <array>

#include "SimCommon.h"
#include "VqhoskSim.h"

namespace vqhosk_sim {
namespace {

constexpr uint32_t kWords = kControlBlockSize / 4;

std::mutex gMutex;
// Mappings point straight into this array, so its address must stay fixed. The lock status is not
// kept here; reads work it out from gLocked.
std::array<uint32_t, kWords> gRegisters{};
bool gLocked = false;
std::vector<BusAccess> gLog;
// Only the number of mappings is tracked, so one live mapping opens the whole block to register
// accesses.
size_t gLiveMaps = 0;
FailCounter gFailMap;

// The register a kernel address names, or false for an address outside the block.
bool OffsetOf(const void* address, uint32_t* offset) {
  // Compared as integers, since ordering pointers into unrelated objects has no defined result. An
  // address 6 bytes into the block is refused because registers start at multiples of 4.
  auto a = reinterpret_cast<uintptr_t>(address);
  auto base = reinterpret_cast<uintptr_t>(gRegisters.data());
  if (a < base || a >= base + kControlBlockSize || (a - base) % 4 != 0) return false;
  *offset = static_cast<uint32_t>(a - base);
  return true;
}

}  // namespace

void ResetBus() {
  std::lock_guard<std::mutex> lock(gMutex);
  gRegisters.fill(0);
  gLocked = false;
  gLog.clear();
  gLiveMaps = 0;
  gFailMap.Arm(0);
}

void SetControlBlockLocked(bool locked) {
  std::lock_guard<std::mutex> lock(gMutex);
  gLocked = locked;
}

// Test access that goes around the lock and the log; at() throws for an offset beyond the block.
void SetControlRegister(uint32_t offset, uint32_t value) {
  std::lock_guard<std::mutex> lock(gMutex);
  gRegisters.at(offset / 4) = value;
}

uint32_t ControlRegister(uint32_t offset) {
  std::lock_guard<std::mutex> lock(gMutex);
  if (offset == kLockStatusRegister) return gLocked ? 1 : 0;
  return gRegisters.at(offset / 4);
}

std::vector<BusAccess> BusLog() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gLog;
}

void FailNthKernelMap(uint32_t n) { gFailMap.Arm(n); }

size_t LiveKernelMaps() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gLiveMaps;
}

}  // namespace vqhosk_sim

using namespace vqhosk_sim;

extern "C" {

void* nVQHOSK100_mapPhysicalToKernel(nVQHOSK_tU64 physical, nVQHOSK_tU32 size) {
  // Counted before the range check, so a request with a bad range also uses up a count.
  if (gFailMap.Fails()) return nullptr;
  if (physical < kControlBlockBase || size == 0 ||
      physical + size > kControlBlockBase + kControlBlockSize || physical % 4 != 0) {
    return nullptr;  // nothing else exists on the simulated bus
  }
  std::lock_guard<std::mutex> lock(gMutex);
  ++gLiveMaps;
  // The pointer moves in 32-bit words, so a physical address 8 bytes above the base gives register
  // index 2.
  return gRegisters.data() + (physical - kControlBlockBase) / 4;
}

void nVQHOSK100_unmapPhysicalFromKernel(void* address, nVQHOSK_tU32 size) {
  std::lock_guard<std::mutex> lock(gMutex);
  uint32_t offset;
  // After ResetBus the count is zero, so unmapping an older mapping is reported.
  if (!OffsetOf(address, &offset) || size == 0 || gLiveMaps == 0) {
    ReportError("unmap of a kernel mapping that does not exist");
    return;
  }
  --gLiveMaps;
}

nVQHOSK_tU32 nVQHOSK100_memoryRead32(const void* address) {
  std::lock_guard<std::mutex> lock(gMutex);
  uint32_t offset;
  if (!OffsetOf(address, &offset) || gLiveMaps == 0) {
    ReportError("register read outside a kernel mapping");
    return 0;
  }
  uint32_t value = offset == kLockStatusRegister ? (gLocked ? 1u : 0u) : gRegisters[offset / 4];
  gLog.push_back({false, offset, value, false});
  return value;
}

void nVQHOSK100_memoryWrite32(void* address, nVQHOSK_tU32 value) {
  std::lock_guard<std::mutex> lock(gMutex);
  uint32_t offset;
  if (!OffsetOf(address, &offset) || gLiveMaps == 0) {
    ReportError("register write outside a kernel mapping");
    return;
  }
  bool ignored = false;
  // The two key registers are tested before the lock state, otherwise a locked block could not be
  // unlocked. Values written to them are not stored, and a wrong key changes nothing yet is logged
  // as not ignored.
  if (offset == kLockRegister) {
    if (value == kLockKey) gLocked = true;
  } else if (offset == kUnlockRegister) {
    if (value == kUnlockKey) gLocked = false;
  } else if (gLocked || offset == kLockStatusRegister) {
    // The write is dropped but still logged below, so a test can see that the driver tried it.
    ignored = true;
  } else {
    gRegisters[offset / 4] = value;
  }
  gLog.push_back({true, offset, value, ignored});
}

}  // extern "C"
