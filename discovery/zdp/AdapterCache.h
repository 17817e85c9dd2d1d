// The process-wide cache of the PC's network adapters, which names the adapter a controller was
// found on ("eth" or "wlan" followed by the adapter index) from the interface index the dns_sd
// library reports.
//
// Filled from GetAdaptersInfo on first use and rebuilt whenever a looked-up index is missing, so an
// adapter that disappears keeps its entry until some other index misses. All access goes through
// GetAdapterNameByIndex, which holds the cache lock for the whole lookup, refresh included.
#pragma once

#include <cstdint>

#include "discovery/zdp/DiscoveryTypes.h"

namespace zdp {

// HRESULT-style results of the cache.
constexpr int32_t kHresultOutOfMemory = static_cast<int32_t>(0x8007000Eu);
constexpr int32_t kHresultFail = static_cast<int32_t>(0x80004005u);

// Adapter kinds: Ethernet (type 6), wireless (type 71), anything else.
constexpr int32_t kAdapterOther = 0;
constexpr int32_t kAdapterEthernet = 1;
constexpr int32_t kAdapterWireless = 2;

// "wlan" for the wireless kind, "eth" for every other, then the index in unsigned decimal.
NarrowString AdapterName(int32_t kind, uint32_t index);

// 0 and the adapter's name in name when the index is (or, after a rebuild, becomes) known; a
// negative result otherwise (kHresultOutOfMemory, kHresultFail), with name untouched. Throws what
// converting an adapter description throws (WinError, std::bad_alloc); the cache then stays empty.
int32_t GetAdapterNameByIndex(uint32_t index, NarrowString& name);

// Tests: forgets every entry and the loaded flag, as at process start.
void ResetAdapterCacheForTest();

}  // namespace zdp
