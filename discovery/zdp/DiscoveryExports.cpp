/*
 * Fills the caller's array handles with adapter lists and with the results of browsing and
 * resolving. Each export rejects a null output pointer, then runs its body inside Guarded, which
 * turns exceptions into statuses. A body first gathers its data, then sizes a RecordArray for the
 * largest possible result, writes and commits the records that pass the filters, and calls Finish
 * to cut the array down to them. The array is touched only after the gathering succeeded, so an
 * early error return leaves the handle as it was.
 */
#include "discovery/zdp/DiscoveryExports.h"

#include <cstdlib>
#include <memory>
#include <new>

#include "discovery/winzel/fb/FBErrorException.h"
#include "discovery/winzel/fb/StringHandles.h"
#include "discovery/zdp/BrowseEngine.h"
#include "discovery/zdp/DiscoveryStatus.h"
#include "discovery/zdp/RecordArray.h"
#include "discovery/zdp/ResolveEngine.h"
#include "fbglue/HandleFields.h"
#include "iphlpapi.h"

namespace zdp {
namespace {

constexpr int32_t kStatusNullOutput = -65540;
constexpr int32_t kStatusNoMemory = -65539;
constexpr int32_t kStatusAdapters = -65537;
constexpr int32_t kStatusOther = -3;
constexpr int32_t kStatusBadResolveTime = -6;

// Runs an export's body; no exception reaches the environment.
template <class Body>
int32_t Guarded(Body body) {
  // The body's locals are destroyed before a handler returns its status, so a RecordArray inside
  // it has already finished the caller's handle by then.
  try {
    return body();
  } catch (const vq::zel::fb::FBErrorException&) {
    return kStatusNoMemory;
  } catch (const std::bad_alloc&) {
    return kStatusNoMemory;
  } catch (...) {
    return kStatusOther;
  }
}

bool PassesInterfaceFilter(fbglue::ArrayHandle filter, uint32_t interfaceIndex) {
  int32_t n = fbglue::DimensionSize(filter);
  if (n == 0) return true;
  for (int32_t i = 0; i < n; ++i) {
    // The signed element is compared as unsigned, so -1 in the filter matches index 4294967295.
    if (static_cast<uint32_t>(fbglue::ReadElement<int32_t>(filter, i)) == interfaceIndex) return true;
  }
  return false;
}

fbglue::StringHandle FilterField(fbglue::ArrayHandle filter, int32_t i, size_t offset) {
  // A 4-byte count comes before the entries. The value (offset 4) of entry 2 is therefore at byte
  // 4 + 8 * 2 + 4 = 24.
  return reinterpret_cast<fbglue::StringHandle>(
      fbglue::LoadHandleField(fbglue::BlockOf(filter) + 4 + kTxtFilterEntryBytes * static_cast<size_t>(i) + offset));
}

// Every pair of the filter matches the map (a missing key is added empty, and so reads as empty).
bool PassesTxtFilter(fbglue::ArrayHandle filter, TxtValueMap& map) {
  int32_t n = fbglue::DimensionSize(filter);
  for (int32_t i = 0; i < n; ++i) {
    NarrowString key = vq::zel::fb::StringFromStringHandle(FilterField(filter, i, 0));
    WideString value = vq::zel::fb::WideStringFromStringHandle(FilterField(filter, i, 4));
    // Entries added here do not change the output record, because ValueOf gives empty text for an
    // absent key as well.
    if (map[key].CompareNoCase(value) != 0) return false;
  }
  return true;
}

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

}  // namespace
}  // namespace zdp

using namespace zdp;

FB_EXPORT int32_t zdp_fb_get_adapters_info(fbglue::ArrayHandle* adapters) {
  if (adapters == nullptr) return kStatusNullOutput;
  return Guarded([&]() -> int32_t {
    ULONG size = 0;
    std::unique_ptr<void, FreeDeleter> buffer;
    // The first call passes no buffer and only learns the size needed. With any other answer the
    // buffer stays null, and the second call decides the status.
    if (GetAdaptersInfo(nullptr, &size) == ERROR_BUFFER_OVERFLOW) {
      buffer.reset(std::malloc(size));
      if (!buffer) return kStatusNoMemory;
    }
    if (GetAdaptersInfo(static_cast<IP_ADAPTER_INFO*>(buffer.get()), &size) != ERROR_SUCCESS) return kStatusAdapters;
    // The entries are counted in a separate pass because the array must have its room before the
    // first record is written.
    int32_t n = 0;
    for (auto* a = static_cast<const IP_ADAPTER_INFO*>(buffer.get()); a != nullptr; a = a->Next) ++n;
    RecordArray out(adapters, kAdapterInfoEntryBytes);
    if (out.Size(n, true) != 0) return kStatusNoMemory;
    for (auto* a = static_cast<const IP_ADAPTER_INFO*>(buffer.get()); a != nullptr; a = a->Next) {
      out.SetString(0, NarrowString(a->Description));
      out.SetInt32(4, static_cast<int32_t>(a->Index));
      out.Commit();
    }
    out.Finish(0);
    return 0;
  });
}

FB_EXPORT int32_t zdp_fb_browse(const char* type, const char* domain, int32_t browseTime,
                                fbglue::ArrayHandle interfaceFilter, fbglue::ArrayHandle* services) {
  if (services == nullptr) return kStatusNullOutput;
  return Guarded([&]() -> int32_t {
    ServiceSet found;
    int32_t status = BrowseForServices(type, domain, found, browseTime);
    if (status != 0) return status;
    RecordArray out(services, kBrowsedServiceEntryBytes);
    // The size of the set is an upper bound, since the interface filter may still drop instances.
    if (out.Size(static_cast<int32_t>(found.size()), true) != 0) return kStatusNoMemory;
    for (const ServiceKey& key : found) {
      // Skipping without Commit leaves the write position where it is, so the next accepted
      // instance takes this slot and the records stay contiguous.
      if (!PassesInterfaceFilter(interfaceFilter, key.interfaceIndex)) continue;
      out.SetString(0, key.name);
      out.SetString(4, key.type);
      out.SetString(8, key.domain);
      out.SetInt32(12, static_cast<int32_t>(key.interfaceIndex));
      out.Commit();
    }
    // The block keeps room for one record past the count: 3 kept records ask for 4 + 16 * 3 + 16 =
    // 68 bytes, while the stored count is 3.
    out.Finish(kBrowsedServiceEntryBytes);
    return 0;
  });
}

FB_EXPORT int32_t zdp_fb_browse_and_resolve(const char* type, const char* domain, int32_t browseTime,
                                            int32_t resolveTime, fbglue::ArrayHandle interfaceFilter,
                                            fbglue::ArrayHandle txtFilter, fbglue::ArrayHandle* devices) {
  if (devices == nullptr) return kStatusNullOutput;
  return Guarded([&]() -> int32_t {
    ServiceSet found;
    int32_t status = BrowseForServices(type, domain, found, browseTime);
    if (status != 0) return status;
    RecordArray out(devices, kResolvedDeviceEntryBytes);
    if (out.Size(static_cast<int32_t>(found.size()), false) != 0) return kStatusNoMemory;
    // The order here fixes the record layout: "MAC" goes to byte 4 and each later key 4 bytes
    // further, up to "Status" at byte 24. Reordering the list would move fields under the caller.
    static const char* const kValueKeys[] = {"MAC", "Hostname", "ConnectionIP", "ProdId", "SerialNo", "Status"};
    for (const ServiceKey& key : found) {
      if (!PassesInterfaceFilter(interfaceFilter, key.interfaceIndex)) continue;
      TxtValueMap values;
      // The check sits inside the loop, so a resolve time of 0 gives an error only if some
      // instance passes the interface filter.
      if (resolveTime <= 0) {
        status = kStatusBadResolveTime;
        continue;
      }
      // The context holds pointers to key and values, and the resolve callback fills values
      // through it. Both must outlive the ResolveService call.
      ResolveContext context(&key, &values, resolveTime);
      status = MapDiscoveryStatus(ResolveService(key, context, resolveTime));
      // A failed instance is left out but does not end the loop, and the next one overwrites
      // status. Results of -7 and then 0 return 0.
      if (status != 0) continue;
      if (!PassesTxtFilter(txtFilter, values)) continue;
      out.SetString(0, key.name);
      size_t offset = 4;
      for (const char* valueKey : kValueKeys) {
        out.SetString(offset, NarrowString(ValueOf(values, valueKey)));
        offset += 4;
      }
      out.SetInt32(28, static_cast<int32_t>(key.interfaceIndex));
      out.Commit();
    }
    out.Finish(kResolvedDeviceEntryBytes);
    return status;
  });
}
