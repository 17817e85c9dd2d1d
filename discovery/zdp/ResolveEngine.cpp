/*
 * Resolves one service instance into a map of named text values. ResolveService starts the dns_sd
 * request and waits; the reply callback runs during that wait, reads the TXT items and adds host
 * name, addresses, port and adapter name. The two sides share a ResolveContext, through which the
 * callback reports that it ran and any error it met.
 */
#include "discovery/zdp/ResolveEngine.h"

#include <arpa/inet.h>

#include <cstdio>
#include <new>
#include <vector>

#include "discovery/zdp/AdapterCache.h"
#include "discovery/zdp/AddressQuery.h"
#include "discovery/zdp/BrowseEngine.h"
#include "discovery/zdp/DiscoveryStatus.h"
#include "discovery/zdp/EventHandlers.h"
#include "discovery/zdp/ServiceRefOwner.h"
#include "discovery/zdp/TxtRecord.h"

namespace zdp {
namespace {

WideString Widened(const char* ansi) { return WideString(NarrowString(ansi != nullptr ? ansi : "")); }

WideString Decimal(uint32_t value) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%u", value);
  return Widened(digits);
}

// Everything the callback does once the reply carried no error; throws what it meets.
void TakeReply(ResolveContext& context, uint32_t interfaceIndex, const char* hostTarget, uint16_t port,
               uint16_t txtLength, const unsigned char* txtRecord) {
  TxtValueMap& map = *context.map;
  // An empty TXT record may arrive as a single zero byte, so a length of 1 carries no items.
  if (txtLength > 1) ReadTxtRecord(txtLength, txtRecord, map);

  // Limits the time given to each address query to 1 to 15 s: 0 becomes 1 and 40 becomes 15.
  int32_t seconds = context.resolveTime < 1 ? 1 : context.resolveTime > 15 ? 15 : context.resolveTime;
  bool query = true;
  // For this one type the TXT items decide whether addresses are queried, so they must be in the
  // map already. Other types are always queried.
  if (context.key->type.EqualsNoCase(kSystemServiceType)) query = ShouldQueryAddresses(map);

  std::vector<WideString> anyInterface;
  std::vector<WideString> replyInterface;
  if (query) {
    AddressQuery addresses;
    // Interface 0 means any interface in dns_sd; the second query is limited to the one the reply
    // came from.
    DNSServiceErrorType code = QueryAddressRecords(addresses, 0, hostTarget, anyInterface, seconds);
    if (code == kDNSServiceErr_NoError) {
      code = QueryAddressRecords(addresses, interfaceIndex, hostTarget, replyInterface, seconds);
    }
    if (code != kDNSServiceErr_NoError) {
      // The TXT items stay in the map, but the values below are not added.
      context.error = code;
      return;
    }
    if (anyInterface.empty()) anyInterface.push_back(Widened("127.0.0.1"));
  }

  auto requested = map.find(NarrowString("ReqHostname"));
  if (requested != map.end()) {
    // SetValue erases "Hostname" first. The reference into the "ReqHostname" entry stays valid, as
    // erasing from a map affects only the erased element.
    SetValue(map, "Hostname", requested->second);
  } else {
    char label[kHostLabelBytes];
    CopyHostLabel(hostTarget, label);
    SetValue(map, "Hostname", Widened(label));
  }
  // The first address has no number: three addresses give IPAddr, IPAddr1 and IPAddr2.
  for (size_t i = 0; i < anyInterface.size(); ++i) {
    char key[32];
    if (i == 0) {
      std::snprintf(key, sizeof key, "IPAddr");
    } else {
      std::snprintf(key, sizeof key, "IPAddr%d", static_cast<int>(i));
    }
    SetValue(map, key, anyInterface[i]);
  }
  SetValue(map, "LocHostname", Widened(hostTarget));
  // dns_sd delivers the port in network byte order; the bytes 0x1F 0x90 become "8080".
  SetValue(map, "VQPort", Decimal(ntohs(port)));
  // With no address for this interface, a "ConnectionIP" from the TXT items is kept.
  if (!replyInterface.empty()) SetValue(map, "ConnectionIP", replyInterface.front());
  NarrowString adapter;
  if (GetAdapterNameByIndex(interfaceIndex, adapter) < 0) adapter = AdapterName(kAdapterEthernet, interfaceIndex);
  SetValue(map, "NetworkAdapter", WideString(adapter));
}

}  // namespace

DNSServiceErrorType ResolveService(const ServiceKey& key, ResolveContext& context, int32_t seconds) {
  DNSServiceRef reference = nullptr;
  DNSServiceErrorType code =
      DNSServiceResolve(&reference, 0, key.interfaceIndex, key.name.Data(), key.type.Data(), key.domain.Data(),
                        ResolveReplyCallback, &context);
  if (code != kDNSServiceErr_NoError) return code;
  ServiceRefOwner owner(&reference);
  // The handler watches the flag in the context, so the context must stay alive until wait
  // returns.
  zdpResolveEventHandler handler(reference, &context.replied);
  code = handler.wait(seconds);
  if (code != kDNSServiceErr_NoError) return code;
  // A wait that succeeded only means the callback ran; what went wrong inside it is found here.
  return context.error;
}

void DNSSD_API ResolveReplyCallback(DNSServiceRef, DNSServiceFlags, uint32_t interfaceIndex,
                                    DNSServiceErrorType error, const char*, const char* hostTarget, uint16_t port,
                                    uint16_t txtLength, const unsigned char* txtRecord, void* opaque) {
  auto* context = static_cast<ResolveContext*>(opaque);
  // Set before the error check, so that a reply carrying an error ends the wait at once and does
  // not turn into a time-out.
  context->replied = true;
  if (error != kDNSServiceErr_NoError) {
    context->error = error;
    return;
  }
  try {
    TakeReply(*context, interfaceIndex, hostTarget, port, txtLength, txtRecord);
  } catch (const std::bad_alloc&) {
    context->error = kDNSServiceErr_NoMemory;
  } catch (...) {
    // Nothing may unwind into the dns_sd library.
    context->error = kDNSServiceErr_Unknown;
  }
}

}  // namespace zdp
