// Browsing: one dns_sd browse for a fixed time, collecting the instances in a sorted set.
#pragma once

#include <dns_sd.h>

#include <cstdint>

#include "discovery/zdp/BrowseContext.h"
#include "discovery/zdp/DiscoveryTypes.h"

namespace zdp {

class zdpDataThread;

// The system service type of the maker's controllers.
constexpr char kSystemServiceType[] = "_vq-sysapi._tcp";

// Runs one browse of type in domain for browseTime seconds (0.2 s for 0) and fills results with the
// instances added and not removed again. Returns MapDiscoveryStatus of the browse's start (a
// failure of DNSServiceBrowse or of the handler's creation; errors inside the loop only shorten
// it), or -5 when a reply could not be recorded for lack of memory. Throws WinError when the
// browse's named events or its data thread cannot be made.
int32_t BrowseForServices(const char* type, const char* domain, ServiceSet& results, int32_t browseTime);

// Starts DNSServiceBrowse (flags 0, all interfaces) and runs the browse loop; a start failure is
// returned (the handler's: -65539), otherwise 0.
DNSServiceErrorType RunServiceBrowse(const char* type, const char* domain, zdpDataThread* thread,
                                     BrowseContext* context, int32_t browseTime);

// The browse reply callback (context: the BrowseContext). A reply with an error changes nothing.
// An add reply inserts the instance unless one with the same name and domain (case-insensitively)
// on the same interface is there, whatever its type; a remove reply removes such an instance. The
// more-coming flag is kept for the loop. Type and domain lose one trailing ".". Never throws.
void DNSSD_API BrowseReplyCallback(DNSServiceRef reference, DNSServiceFlags flags, uint32_t interfaceIndex,
                                   DNSServiceErrorType error, const char* name, const char* type,
                                   const char* domain, void* context);

}  // namespace zdp
