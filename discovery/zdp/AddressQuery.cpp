/*
 * Turns one asynchronous dns_sd query into a blocking call. The loop clears the per-wait state and
 * waits, the callback fills the AddressQuery during that wait, and the loop then converts the raw
 * bytes to text. The AddressQuery must outlive the query, because the callback writes through its
 * pointer.
 */
#include "discovery/zdp/AddressQuery.h"

#include <cstdio>

#include "discovery/zdp/EventHandlers.h"
#include "discovery/zdp/ServiceRefOwner.h"

namespace zdp {

DNSServiceErrorType QueryAddressRecords(AddressQuery& query, uint32_t interfaceIndex, const char* host,
                                        std::vector<WideString>& list, int32_t seconds) {
  query.error = kDNSServiceErr_NoError;
  query.moreComing = false;
  query.reference = nullptr;
  DNSServiceErrorType code = DNSServiceQueryRecord(&query.reference, 0, interfaceIndex, host, kDNSServiceType_A,
                                                   kDNSServiceClass_IN, QueryRecordReplyCallback, &query);
  if (code != kDNSServiceErr_NoError) return code;
  ServiceRefOwner owner(&query.reference);
  do {
    query.replied = false;
    query.received.clear();
    code = WaitAndProcessResult(query.reference, seconds, &query.replied);
    if (code != kDNSServiceErr_NoError) break;
    // Checked before copying, so a round with an error adds nothing, while addresses from earlier
    // rounds stay in list.
    if (query.error != kDNSServiceErr_NoError) {
      code = query.error;
      break;
    }
    for (const auto& a : query.received) {
      char text[16];
      std::snprintf(text, sizeof text, "%d.%d.%d.%d", a[0], a[1], a[2], a[3]);
      list.push_back(WideString(NarrowString(text)));
    }
  } while (query.moreComing);
  return code == kDNSServiceErr_NoSuchRecord ? kDNSServiceErr_NoError : code;
}

void DNSSD_API QueryRecordReplyCallback(DNSServiceRef, DNSServiceFlags flags, uint32_t, DNSServiceErrorType error,
                                        const char*, uint16_t, uint16_t, uint16_t length, const void* data, uint32_t,
                                        void* context) {
  auto* query = static_cast<AddressQuery*>(context);
  query->replied = true;
  // Updated before the error check, so an error reply refreshes the flag too.
  query->moreComing = (flags & kDNSServiceFlagsMoreComing) != 0;
  if (error != kDNSServiceErr_NoError) {
    query->error = error;
    return;
  }
  if (length != 4 || data == nullptr) return;
  const auto* bytes = static_cast<const uint8_t*>(data);
  // An exception must not unwind into the dns_sd library; the loop returns the stored code
  // instead.
  try {
    query->received.push_back({bytes[0], bytes[1], bytes[2], bytes[3]});
  } catch (...) {
    query->error = kDNSServiceErr_NoMemory;
  }
}

}  // namespace zdp
