// The exports of the discovery library, as programs of the programming environment call them.
//
// Results go into the environment's array handles of records (x86 layout, fields of 4 bytes back to
// back, record k at byte 4 + k * size); a null handle variable gets a new handle, an existing one is
// resized. Texts in string handles carry no NUL.
//   AdapterInfoEntry (8):     description, adapter index
//   BrowsedServiceEntry (16): name, type, domain, interface index
//   ResolvedDeviceEntry (32): name, MAC, host name, connection address, product id, serial number,
//                             status, interface index
//   TxtFilterEntry (8, input): key, value
// Name, type and domain are the bytes dns_sd delivered (type and domain without the trailing
// "."); the resolved values are converted from UTF-16 to the ANSI code page.
//
// Statuses: 0; -65540 a null output pointer (nothing else happens); -65539 a handle could not be
// created or resized (also for FBErrorException and std::bad_alloc from below); -65537 the adapter
// list could not be read; the browse and resolve statuses of MapDiscoveryStatus (-6 also for a
// resolve time that is not positive); -3 for any other failure met below. No exception leaves an
// export.
#pragma once

#include <cstdint>

#include "fbglue/Export.h"
#include "fbglue/Handles.h"

namespace zdp {

constexpr size_t kAdapterInfoEntryBytes = 8;
constexpr size_t kBrowsedServiceEntryBytes = 16;
constexpr size_t kResolvedDeviceEntryBytes = 32;
constexpr size_t kTxtFilterEntryBytes = 8;

}  // namespace zdp

// The PC's network adapters, in the system's order.
FB_EXPORT int32_t zdp_fb_get_adapters_info(fbglue::ArrayHandle* adapters);

// The instances of a service type found by browsing for browseTime seconds (0: 0.2 s), optionally
// only those on the interfaces the filter lists (a null filter or one of count 0 filters nothing).
// A failed browse returns its status with the handle untouched.
FB_EXPORT int32_t zdp_fb_browse(const char* type, const char* domain, int32_t browseTime,
                                fbglue::ArrayHandle interfaceFilter, fbglue::ArrayHandle* services);

// Browses, then resolves each instance (waits of resolveTime seconds) and keeps those whose TXT
// values match every pair of the filter, case-insensitively (a missing key reads as empty). Returns
// the status after the last instance that passed the interface filter (0 when it resolved, its
// resolve status when not, -6 for a resolve time that is not positive), 0 when none passed.
FB_EXPORT int32_t zdp_fb_browse_and_resolve(const char* type, const char* domain, int32_t browseTime,
                                            int32_t resolveTime, fbglue::ArrayHandle interfaceFilter,
                                            fbglue::ArrayHandle txtFilter, fbglue::ArrayHandle* devices);
