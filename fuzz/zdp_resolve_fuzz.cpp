// The resolve reply callback and the address-record callback on arbitrary replies, against the
// scripted dns_sd double. The first byte picks the part:
//  - even: a sequence of address-record replies of any length (each in an exact-size buffer, so a
//    read past its data is caught) fed straight to the record callback, against a model: only
//    error-free four-byte replies are kept, in order; the last reply's flags and error stay.
//  - odd: one resolve reply (host target, port, TXT record, interface) with scripted address
//    queries on all interfaces and on the reply's interface. Afterwards the values agree with the
//    reply: "LocHostname" is the host, "VQPort" its port in decimal, "Hostname" the TXT record's
//    "ReqHostname" or else the host's first label (at most 63 characters), "IPAddr" a dotted quad
//    when addresses were queried; a failed query leaves its code as the context's error. No
//    reference is left open.
#include <fuzzer/FuzzedDataProvider.h>

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "discovery/dnssd_script/DnssdScript.h"
#include "discovery/zdp/AdapterCache.h"
#include "discovery/zdp/AddressQuery.h"
#include "discovery/zdp/DiscoveryStatus.h"
#include "discovery/zdp/ResolveEngine.h"
#include "discovery/zdp/TxtRecord.h"
#include "winapi_sim_adapters.h"

namespace {

namespace ds = dnssd_script;
using zdp::NarrowString;
using zdp::WideString;

void Check(bool ok) {
  if (!ok) std::abort();
}

// Codes a reply may carry: mostly none, sometimes the "no such record" a query tolerates.
DNSServiceErrorType PickError(FuzzedDataProvider& in) {
  static const DNSServiceErrorType kErrors[] = {0, 0, 0, 0, kDNSServiceErr_NoSuchRecord, kDNSServiceErr_Unknown,
                                                kDNSServiceErr_NoMemory, kDNSServiceErr_BadParam};
  return kErrors[in.ConsumeIntegral<uint8_t>() & 7];
}

std::string Text(const WideString& s) {
  const NarrowString n(s);
  return std::string(n.Data(), n.Length());
}

std::string Value(const zdp::TxtValueMap& map, const char* key) { return Text(zdp::ValueOf(map, key)); }

bool Has(const zdp::TxtValueMap& map, const char* key) { return map.find(NarrowString(key)) != map.end(); }

bool IsDottedQuad(const std::string& s) {
  unsigned a, b, c, d;
  char tail;
  return std::sscanf(s.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) == 4 && a < 256 && b < 256 && c < 256 &&
         d < 256;
}

void AddressReplies(FuzzedDataProvider& in) {
  zdp::AddressQuery query;
  std::vector<std::array<uint8_t, 4>> expected;
  bool more = false;
  DNSServiceErrorType error = 0;
  while (in.remaining_bytes() > 0) {
    const DNSServiceFlags flags = in.ConsumeIntegral<uint32_t>();
    const DNSServiceErrorType code = PickError(in);
    const std::string bytes = in.ConsumeRandomLengthString(8);
    const bool nullData = bytes.empty() && in.ConsumeBool();
    std::unique_ptr<uint8_t[]> data(new uint8_t[bytes.size()]);
    if (!bytes.empty()) std::memcpy(data.get(), bytes.data(), bytes.size());
    zdp::QueryRecordReplyCallback(nullptr, flags, 1, code, "h.local.", kDNSServiceType_A, kDNSServiceClass_IN,
                                  static_cast<uint16_t>(bytes.size()), nullData ? nullptr : data.get(), 120,
                                  &query);
    more = (flags & kDNSServiceFlagsMoreComing) != 0;
    if (code != 0) {
      error = code;
    } else if (bytes.size() == 4) {
      expected.push_back({data[0], data[1], data[2], data[3]});
    }
    Check(query.replied && query.moreComing == more && query.error == error);
  }
  Check(query.received == expected);
}

// A query's script from the input. It ends with a round whose last reply says no more are coming,
// so that no wait of the engine runs out.
ds::Script QueryScript(FuzzedDataProvider& in, const std::string& host, uint32_t interfaceIndex) {
  ds::Script script;
  const int rounds = in.ConsumeIntegralInRange(1, 3);
  for (int r = 0; r < rounds; ++r) {
    ds::Round round;
    const int replies = in.ConsumeIntegralInRange(r + 1 == rounds ? 1 : 0, 3);
    for (int i = 0; i < replies; ++i) {
      std::string data = in.ConsumeRandomLengthString(6);
      const DNSServiceFlags flags = in.ConsumeBool() ? kDNSServiceFlagsMoreComing : 0;
      ds::Reply reply = ds::AddressReply(host, data, flags, interfaceIndex);
      reply.error = PickError(in);
      round.replies.push_back(reply);
    }
    script.rounds.push_back(round);
  }
  script.rounds.back().replies.back().flags &= ~kDNSServiceFlagsMoreComing;
  return script;
}

void ResolveReply(FuzzedDataProvider& in) {
  ds::Reset();
  const bool systemType = in.ConsumeBool();
  const uint32_t interfaceIndex = in.ConsumeIntegralInRange<uint32_t>(0, 3);
  const uint16_t port = in.ConsumeIntegral<uint16_t>();
  const DNSServiceErrorType replyError = in.ConsumeIntegralInRange(0, 15) == 0 ? kDNSServiceErr_Unknown : 0;
  std::string host = in.ConsumeRandomLengthString(200);
  host = host.substr(0, host.find('\0'));
  const std::string txt = in.ConsumeRandomLengthString(600);
  ds::QueueQuery(host, 0, QueryScript(in, host, 0));
  ds::QueueQuery(host, interfaceIndex, QueryScript(in, host, interfaceIndex));

  // Exact-size copies, so that a read past either is caught.
  std::unique_ptr<char[]> hostTarget(new char[host.size() + 1]);
  std::memcpy(hostTarget.get(), host.c_str(), host.size() + 1);
  std::unique_ptr<unsigned char[]> record(new unsigned char[txt.size()]);
  if (!txt.empty()) std::memcpy(record.get(), txt.data(), txt.size());

  zdp::ServiceKey key;
  key.name = "x";
  key.type = systemType ? "_vq-sysapi._tcp" : "_http._tcp";
  key.domain = "local";
  key.interfaceIndex = interfaceIndex;
  zdp::TxtValueMap values;
  zdp::ResolveContext context(&key, &values, 1);
  zdp::ResolveReplyCallback(nullptr, 0, interfaceIndex, replyError, "x._vq-sysapi._tcp.local.", hostTarget.get(),
                            htons(port), static_cast<uint16_t>(txt.size()), record.get(), &context);
  Check(context.replied);
  Check(ds::LiveReferences() == 0);
  if (replyError != 0) {
    Check(context.error == replyError && values.empty());
    return;
  }
  if (context.error != 0) return;

  zdp::TxtValueMap items;
  if (txt.size() > 1) zdp::ReadTxtRecord(static_cast<uint16_t>(txt.size()), txt.data(), items);
  const bool queried = !systemType || zdp::ShouldQueryAddresses(items);
  Check(Value(values, "LocHostname") == host);
  Check(Value(values, "VQPort") == std::to_string(port));
  if (Has(items, "ReqHostname")) {
    Check(Value(values, "Hostname") == Value(items, "ReqHostname"));
  } else {
    Check(Value(values, "Hostname") == host.substr(0, std::min(host.find('.'), zdp::kHostLabelBytes - 1)));
  }
  Check(!Value(values, "NetworkAdapter").empty());
  // Items of the record under the same keys stay when the queries deliver fewer addresses.
  if (queried) Check(IsDottedQuad(Value(values, "IPAddr")));
  if (!Has(items, "ConnectionIP") && Has(values, "ConnectionIP")) {
    Check(queried && IsDottedQuad(Value(values, "ConnectionIP")));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A fixed adapter list, so that nothing depends on the machine's interfaces.
  winapi_sim::SetAdapterTable({});
  zdp::ResetAdapterCacheForTest();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 4096) return 0;
  FuzzedDataProvider in(data + 1, size - 1);
  if ((data[0] & 1) == 0) {
    AddressReplies(in);
  } else {
    ResolveReply(in);
  }
  return 0;
}
