// The A-record queries a resolve makes for a controller's host name.
#pragma once

#include <dns_sd.h>

#include <array>
#include <cstdint>
#include <vector>

#include "discovery/zdp/DiscoveryTypes.h"

namespace zdp {

struct AddressQuery {
  DNSServiceRef reference = nullptr;
  bool moreComing = false;  // of the last reply
  DNSServiceErrorType error = kDNSServiceErr_NoError;  // of the last reply
  bool replied = false;  // a callback ran since the wait began
  // The addresses (network order) delivered since the wait began: a reply may run more than one
  // callback, and none is dropped.
  std::vector<std::array<uint8_t, 4>> received;
};

// Queries the A records of host on the interface (0: all) and appends each address delivered, as
// "%d.%d.%d.%d" wide text, to list; waits of seconds each, repeated while the last reply said more
// are coming. Returns 0, also when the host has no such record (-65554); the start's, the wait's or
// a reply's code otherwise.
DNSServiceErrorType QueryAddressRecords(AddressQuery& query, uint32_t interfaceIndex, const char* host,
                                        std::vector<WideString>& list, int32_t seconds);

// The query's reply callback (context: the AddressQuery). Only a reply whose data is exactly four
// bytes long carries an address: a shorter or longer one is ignored rather than read past its
// data. Never throws.
void DNSSD_API QueryRecordReplyCallback(DNSServiceRef reference, DNSServiceFlags flags, uint32_t interfaceIndex,
                                        DNSServiceErrorType error, const char* fullName, uint16_t rrtype,
                                        uint16_t rrclass, uint16_t length, const void* data, uint32_t ttl,
                                        void* context);

}  // namespace zdp
