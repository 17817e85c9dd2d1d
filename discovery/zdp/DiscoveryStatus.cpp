/*
 * Translates dns_sd error codes into the library's own statuses, and cuts host names down to their
 * first label for the resolve results.
 */
#include "discovery/zdp/DiscoveryStatus.h"

namespace zdp {

int32_t MapDiscoveryStatus(DNSServiceErrorType code) {
  switch (code) {
    case kDNSServiceErr_NoError:
      return 0;
    case kDnssdTimeout:
      return -7;
    case kDnssdNoRouter:
      return -15;
    case kDnssdServiceNotRunning:
      return -8;
    case kDnssdBadKey:
    case kDNSServiceErr_NoSuchKey:
      return -9;
    case kDNSServiceErr_NoAuth:
      return -13;
    case kDNSServiceErr_NameConflict:
      return -11;
    case kDNSServiceErr_Unsupported:
      return -14;
    case kDNSServiceErr_BadFlags:
      return -12;
    case kDNSServiceErr_BadParam:
      return -6;
    case kDNSServiceErr_NoMemory:
      return -5;
    default:
      return -3;
  }
}

void CopyHostLabel(const char* host, char (&label)[kHostLabelBytes]) {
  size_t n = 0;
  // The bound leaves one byte for the NUL. "plc7.local." gives "plc7", and a name starting with
  // "." gives an empty label.
  while (host != nullptr && n < kHostLabelBytes - 1 && host[n] != '\0' && host[n] != '.') {
    label[n] = host[n];
    ++n;
  }
  label[n] = '\0';
}

}  // namespace zdp
