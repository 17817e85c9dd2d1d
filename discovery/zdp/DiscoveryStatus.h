// The library statuses of browse and resolve results, mapped from dns_sd codes.
#pragma once

#include <dns_sd.h>

#include <cstddef>
#include <cstdint>

namespace zdp {

// dns_sd codes that Debian's dns_sd header does not name.
constexpr DNSServiceErrorType kDnssdTimeout = -65568;
constexpr DNSServiceErrorType kDnssdNoRouter = -65566;
constexpr DNSServiceErrorType kDnssdServiceNotRunning = -65563;
constexpr DNSServiceErrorType kDnssdBadKey = -65561;

// 0 -> 0; Timeout -7; NoRouter -15; ServiceNotRunning -8; BadKey and NoSuchKey -9; NoAuth -13;
// NameConflict -11; Unsupported -14; BadFlags -12; BadParam -6; NoMemory -5; every other code,
// positive ones included, -3.
int32_t MapDiscoveryStatus(DNSServiceErrorType code);

// The first label of a host name: the characters before its first "." (all of them when there is
// none), at most 63, then a NUL. host may be null (an empty label).
constexpr size_t kHostLabelBytes = 64;
void CopyHostLabel(const char* host, char (&label)[kHostLabelBytes]);

}  // namespace zdp
