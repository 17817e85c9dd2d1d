// The simulated 32-bit user address space: buffers tests allocate, the ioctl copy functions that
// check every access against them, user memory maps and page lists.
#include <cstring>
#include <map>
#include <set>

#include "SimCommon.h"
#include "VqhoskSim.h"

namespace vqhosk_sim {
namespace {

// Models a process's address space as a sorted map of regions and lets a non-empty copy through
// only when it fits wholly inside one of them. ReserveLocked places regions, FindLocked turns a
// user address into host bytes, and both the test controls and the ioctl copies go through them
// under gMutex. Ranges for mappings take up addresses but hold no bytes, so copies to them fault.
// User memory maps merely record what the driver maps into them, and page lists are tracked by
// address to catch leaks and bad destroys.
constexpr uint32_t kUserBase = 0x10000000u;
constexpr uint32_t kUserEnd = 0xBF000000u;
// A free page after every buffer: an access one byte past its end lies in no buffer.
constexpr uint32_t kGuard = kPageSize;

struct Region {
  std::vector<uint8_t> bytes;  // empty for ranges reserved by mappings
  // The size asked for, not rounded to pages; FindLocked checks against it, so the rest of the
  // last page faults too.
  uint32_t size;
};

std::mutex gMutex;
std::map<uint32_t, Region> gRegions;
int32_t gFaultCode = -51009;
std::set<const void*> gPageLists;
FailCounter gFailPageList;

uint64_t SpanOf(uint32_t size) {
  // Computed in 64 bits, as rounding up a size near 4 GiB would wrap in 32. Size 1 gives 4096,
  // 4097 gives 8192, and 0 still takes a page so that no two regions share an address.
  uint64_t span = (static_cast<uint64_t>(size) + kPageSize - 1) / kPageSize * kPageSize;
  return span == 0 ? kPageSize : span;
}

// First fit: the lowest free range that holds the span and a guard page after it.
uint32_t ReserveLocked(uint32_t size, bool backed) {
  const uint64_t span = SpanOf(size);
  uint64_t candidate = kUserBase;
  for (const auto& region : gRegions) {
    if (candidate + span + kGuard <= region.first) break;
    // Two 8-byte buffers in an empty space land at 0x10000000 and 0x10002000: one page of span and
    // one of guard.
    candidate = region.first + SpanOf(region.second.size) + kGuard;
  }
  // Zero can mean failure because no region starts below kUserBase.
  if (candidate + span + kGuard > kUserEnd) return 0;
  Region region;
  region.size = size;
  if (backed) region.bytes.assign(size, 0);
  gRegions.emplace(static_cast<uint32_t>(candidate), std::move(region));
  return static_cast<uint32_t>(candidate);
}

// The bytes behind [address, address + size) when they lie in one buffer, else null.
uint8_t* FindLocked(uint64_t address, uint64_t size) {
  // upper_bound gives the first region starting after the address, so the one before it is the
  // only candidate.
  auto it = gRegions.upper_bound(static_cast<uint32_t>(address > 0xFFFFFFFFu ? 0xFFFFFFFFu : address));
  if (address > 0xFFFFFFFFu || it == gRegions.begin()) return nullptr;
  --it;
  Region& region = it->second;
  // Reserved ranges and zero-size buffers have no bytes to hand out.
  if (region.bytes.empty()) return nullptr;
  uint64_t offset = address - it->first;
  // In an 8-byte buffer, 5 bytes from offset 4 end at 9 and are refused.
  if (offset + size > region.size) return nullptr;
  return region.bytes.data() + offset;
}

}  // namespace

void ResetUserSpace() {
  std::lock_guard<std::mutex> lock(gMutex);
  gRegions.clear();
  gFaultCode = -51009;
  gPageLists.clear();
  gFailPageList.Arm(0);
}

uint32_t UserAlloc(uint32_t size) {
  std::lock_guard<std::mutex> lock(gMutex);
  return ReserveLocked(size, true);
}

void UserFree(uint32_t address) {
  std::lock_guard<std::mutex> lock(gMutex);
  gRegions.erase(address);
}

uint32_t ReserveUserRange(uint32_t size) {
  std::lock_guard<std::mutex> lock(gMutex);
  return ReserveLocked(size, false);
}

void ReleaseUserRange(uint32_t address) { UserFree(address); }

bool UserWrite(uint32_t address, const void* bytes, uint32_t size) {
  std::lock_guard<std::mutex> lock(gMutex);
  // The address is checked even for zero bytes, unlike in the ioctl copies, which succeed before
  // any lookup.
  uint8_t* target = FindLocked(address, size);
  if (target == nullptr) return false;
  if (size != 0) std::memcpy(target, bytes, size);
  return true;
}

bool UserRead(uint32_t address, void* bytes, uint32_t size) {
  std::lock_guard<std::mutex> lock(gMutex);
  uint8_t* source = FindLocked(address, size);
  if (source == nullptr) return false;
  if (size != 0) std::memcpy(bytes, source, size);
  return true;
}

void SetCopyFaultCode(int32_t code) {
  std::lock_guard<std::mutex> lock(gMutex);
  gFaultCode = code;
}

void FailNthPageList(uint32_t n) { gFailPageList.Arm(n); }

size_t LivePageLists() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gPageLists.size();
}

}  // namespace vqhosk_sim

using namespace vqhosk_sim;

namespace {

SimUserMap* AsMap(nVQHOSK_tUserMemMap map) { return reinterpret_cast<SimUserMap*>(map); }

nVQHOSK_tPageList CreatePageList(nVQHOSK_tU32 pages) {
  // Zero pages returns before Fails(), so it does not count toward the injection.
  if (pages == 0 || gFailPageList.Fails()) return nullptr;
  // The list is one heap integer whose address serves as the handle.
  auto* list = new uint32_t(pages);
  std::lock_guard<std::mutex> lock(gMutex);
  gPageLists.insert(list);
  return reinterpret_cast<nVQHOSK_tPageList>(list);
}

}  // namespace

extern "C" {

nVQHOSK_tI32 nVQHOSK100_replicateInboundIOControlBuffer(void* destination,
                                                        nVQHOSK_tUserAddress source,
                                                        nVQHOSK_tU32 size) {
  std::lock_guard<std::mutex> lock(gMutex);
  if (size == 0) return 0;
  const uint8_t* from = FindLocked(source, size);
  // Nothing has been copied at this point: a copy is complete or absent.
  if (from == nullptr) return gFaultCode;
  std::memcpy(destination, from, size);
  return 0;
}

nVQHOSK_tI32 nVQHOSK100_replicateOutboundIOControlBuffer(nVQHOSK_tUserAddress destination,
                                                         const void* source, nVQHOSK_tU32 size) {
  std::lock_guard<std::mutex> lock(gMutex);
  if (size == 0) return 0;
  uint8_t* to = FindLocked(destination, size);
  if (to == nullptr) return gFaultCode;
  std::memcpy(to, source, size);
  return 0;
}

nVQHOSK_tU32 nVQHOSK220_tUserMemMap_getSize(nVQHOSK_tUserMemMap map) { return AsMap(map)->size; }

nVQHOSK_tUserAddress nVQHOSK220_tUserMemMap_getVirtualAddress(nVQHOSK_tUserMemMap map) {
  return AsMap(map)->address;
}

nVQHOSK_tU32 nVQHOSK220_tUserMemMap_getAccessMode(nVQHOSK_tUserMemMap map) {
  return AsMap(map)->access;
}

nVQHOSK_tI32 nVQHOSK230_tUserMemMap_mapPhysicalAddress(nVQHOSK_tUserMemMap map,
                                                       nVQHOSK_tU64 physical, nVQHOSK_tU32 pages,
                                                       nVQHOSK_tU32 flag) {
  SimUserMap* m = AsMap(map);
  // The limit is the mapping's size rounded up to pages: 5000 bytes allow two pages and refuse a
  // third.
  if (static_cast<uint64_t>(pages) * kPageSize > (static_cast<uint64_t>(m->size) + kPageSize - 1) /
                                                     kPageSize * kPageSize) {
    ReportError("physical mapping larger than the user mapping");
    return -51009;
  }
  m->physicalCalls.push_back({physical, pages, flag});
  return 0;
}

nVQHOSK_tI32 nVQHOSK220_tUserMemMap_mapPageList(nVQHOSK_tUserMemMap map, nVQHOSK_tPageList pages,
                                                nVQHOSK_tU32 firstPage, nVQHOSK_tU32 pageCount) {
  AsMap(map)->pageListCalls.push_back({pages, firstPage, pageCount});
  return 0;
}

nVQHOSK_tPageList nVQHOSK220_tPageList_createFromAllocation(nVQHOSK_tU32 pages, nVQHOSK_tU32) {
  return CreatePageList(pages);
}

nVQHOSK_tPageList nVQHOSK1_tPageList_createFromAllocationNUMA(nVQHOSK_tU32 pages, nVQHOSK_tU32,
                                                              nVQHOSK_tI32) {
  return CreatePageList(pages);
}

void nVQHOSK220_tPageList_destroy(nVQHOSK_tPageList pages) {
  auto* list = reinterpret_cast<uint32_t*>(pages);
  {
    std::lock_guard<std::mutex> lock(gMutex);
    // The handle is only compared, so an unknown one is reported without touching its memory. Null
    // is reported as well, unlike in nVQHOSK100_free.
    if (gPageLists.erase(list) == 0) {
      ReportError("destroy of a page list that does not exist");
      return;
    }
  }
  delete list;
}

}  // extern "C"
