/*
 * Translates an interface index into a short adapter name through one mutex-guarded map. A lookup
 * takes the lock, loads the map if needed, and on a miss forces one rebuild before giving up. The
 * helpers in the unnamed namespace take no lock themselves and rely on the public functions
 * holding it.
 */
#include "discovery/zdp/AdapterCache.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

#include "discovery/winzel/WinMutex.h"
#include "iphlpapi.h"

namespace zdp {
namespace {

struct AdapterCacheEntry {
  NarrowString mac;  // "%.02X:...", read by nothing here
  int32_t kind = kAdapterOther;
  NarrowString name;
  WideString description;
};

struct AdapterCache {
  std::map<uint32_t, AdapterCacheEntry> entries;
  // Also set after a failed system query; the entries are then empty, so the next lookup misses
  // and forces a new query.
  bool loaded = false;
  vq::zel::osdep::win::MutexHandle lock;
};

AdapterCache gCache;

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

int32_t KindOf(UINT type) {
  if (type == MIB_IF_TYPE_ETHERNET) return kAdapterEthernet;
  if (type == IF_TYPE_IEEE80211) return kAdapterWireless;
  return kAdapterOther;
}

// Rebuilds the cache when forced or not yet loaded. The caller holds the lock.
int32_t RefreshAdapterCache(bool force) {
  if (!force && gCache.loaded) return 0;
  gCache.entries.clear();
  // Starts with room for one adapter. On overflow the call stores the needed size here, and the
  // second attempt uses it; if that fails too, the refresh fails.
  ULONG size = sizeof(IP_ADAPTER_INFO);
  std::unique_ptr<void, FreeDeleter> buffer(std::malloc(size));
  if (!buffer) return kHresultOutOfMemory;
  ULONG result = GetAdaptersInfo(static_cast<IP_ADAPTER_INFO*>(buffer.get()), &size);
  if (result == ERROR_BUFFER_OVERFLOW) {
    void* grown = std::realloc(buffer.get(), size);
    // A failed realloc leaves the old block valid and still owned by buffer.
    if (grown == nullptr) return kHresultOutOfMemory;
    // The old block is already gone after a successful realloc, so ownership is dropped without
    // freeing it a second time.
    buffer.release();
    buffer.reset(grown);
    result = GetAdaptersInfo(static_cast<IP_ADAPTER_INFO*>(buffer.get()), &size);
  }
  if (result != ERROR_SUCCESS) {
    gCache.loaded = true;
    return kHresultFail;
  }
  std::map<uint32_t, AdapterCacheEntry> fresh;  // swapped in whole: a throw leaves the cache empty
  for (const IP_ADAPTER_INFO* a = static_cast<IP_ADAPTER_INFO*>(buffer.get()); a != nullptr; a = a->Next) {
    AdapterCacheEntry entry;
    entry.kind = KindOf(a->Type);
    entry.name = AdapterName(entry.kind, a->Index);
    // Six two-digit pairs, five colons and the terminator: 12 + 5 + 1 = 18.
    char mac[18];
    std::snprintf(mac, sizeof mac, "%.02X:%.02X:%.02X:%.02X:%.02X:%.02X", a->Address[0], a->Address[1],
                  a->Address[2], a->Address[3], a->Address[4], a->Address[5]);
    entry.mac = mac;
    entry.description = WideString(NarrowString(a->Description));
    fresh[a->Index] = entry;
  }
  gCache.entries.swap(fresh);
  gCache.loaded = true;
  return 0;
}

// On a fresh cache an unknown index costs two refreshes: the initial load, then the forced one
// after the miss.
int32_t FindAdapter(uint32_t index) {
  int32_t result = RefreshAdapterCache(false);
  if (result < 0) return result;
  if (gCache.entries.count(index) != 0) return 0;
  result = RefreshAdapterCache(true);
  if (result < 0) return result;
  return gCache.entries.count(index) != 0 ? 0 : kHresultFail;
}

}  // namespace

// Kind 2 with index 12 gives "wlan12"; kind 0 or 1 gives "eth12".
NarrowString AdapterName(int32_t kind, uint32_t index) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%u", index);
  return NarrowString(kind == kAdapterWireless ? "wlan" : "eth") + digits;
}

int32_t GetAdapterNameByIndex(uint32_t index, NarrowString& name) {
  std::lock_guard<vq::zel::osdep::win::MutexHandle> hold(gCache.lock);
  int32_t result = FindAdapter(index);
  // FindAdapter has confirmed the index under this same lock, so operator[] cannot insert an empty
  // entry.
  if (result >= 0) name = gCache.entries[index].name;
  return result;
}

void ResetAdapterCacheForTest() {
  std::lock_guard<vq::zel::osdep::win::MutexHandle> hold(gCache.lock);
  gCache.entries.clear();
  gCache.loaded = false;
}

}  // namespace zdp
