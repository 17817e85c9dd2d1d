// Resolving one instance into a table of named text values: its TXT record plus host name,
// addresses, port and the PC adapter it was seen on.
#pragma once

#include <dns_sd.h>

#include <cstdint>

#include "discovery/zdp/BrowseContext.h"
#include "discovery/zdp/DiscoveryTypes.h"

namespace zdp {

struct ResolveContext {
  ResolveContext(const ServiceKey* k, TxtValueMap* m, int32_t seconds) : key(k), map(m), resolveTime(seconds) {}

  Corelot::CvqCS lock;
  const ServiceKey* key;
  TxtValueMap* map;
  DNSServiceErrorType error = kDNSServiceErr_NoError;  // of the reply, or what the callback met
  int32_t resolveTime;
  bool replied = false;  // the callback has run
};

// Resolves key (flags 0, its interface, name, type and domain) into the context's map; waits up to
// seconds for the first reply. Returns the wait's code (-65568 without a reply in time, -65537 when
// select fails), else the reply's or the callback's error, else 0.
DNSServiceErrorType ResolveService(const ServiceKey& key, ResolveContext& context, int32_t seconds);

// The resolve reply callback (context: the ResolveContext). With no error: reads the TXT record
// (when longer than 1 byte), queries the host's A records on all interfaces and on the reply's
// interface (for the system service type only when the version rule asks for it; waits of the
// resolve time limited to 1..15 s), and sets "Hostname" ("ReqHostname" when the record has it,
// else the host's first label), "IPAddr", "IPAddr1"..., "LocHostname", "VQPort", "ConnectionIP" and
// "NetworkAdapter", replacing TXT items of the same keys. When queried and no address came on all
// interfaces, "IPAddr" is "127.0.0.1". A failed query becomes the context's error and the keys
// after it are not set. Never throws: a failure inside becomes the context's error (-65539 for
// memory, -65537 otherwise).
void DNSSD_API ResolveReplyCallback(DNSServiceRef reference, DNSServiceFlags flags, uint32_t interfaceIndex,
                                    DNSServiceErrorType error, const char* fullName, const char* hostTarget,
                                    uint16_t port, uint16_t txtLength, const unsigned char* txtRecord,
                                    void* context);

}  // namespace zdp
