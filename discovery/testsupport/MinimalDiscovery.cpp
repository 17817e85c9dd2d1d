/*
 * Turns the callback-driven dns_sd calls into blocking functions. Each operation hands a state
 * struct on the stack to its callback, ProcessUntil drives the connection until the callback
 * reports or time runs out, and the reference is released before the state goes out of scope. A
 * browse collects for its whole period, while a resolve stops at its first reply and then feeds
 * the host name into two address queries.
 */
#include "discovery/testsupport/MinimalDiscovery.h"

#include <arpa/inet.h>
#include <dns_sd.h>
#include <sys/select.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace discovery_test {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kTimeout = -65568;  // newer dns_sd headers name it kDNSServiceErr_Timeout

// Processes results of ref until *done or the deadline; -65568 on time-out.
int ProcessUntil(DNSServiceRef ref, const bool* done, Clock::time_point deadline) {
  int fd = DNSServiceRefSockFD(ref);
  // A null done means there is no single result to wait for: the loop runs its full time, and
  // reaching the deadline is then success rather than a time-out.
  while (done == nullptr || !*done) {
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
    if (left <= 0) return done == nullptr ? 0 : kTimeout;
    fd_set read;
    FD_ZERO(&read);
    FD_SET(fd, &read);
    // Splits microseconds into the two fields: 2500000 becomes 2 s and 500000 us.
    timeval tv{static_cast<time_t>(left / 1000000), static_cast<suseconds_t>(left % 1000000)};
    int n = select(fd + 1, &read, nullptr, nullptr, &tv);
    // An interrupted wait is tried again with the time left computed anew, so interruptions do not
    // lengthen it.
    if (n < 0) continue;
    if (n == 0) continue;
    // Would block with nothing to read, which is why select comes first. The callbacks run inside
    // this call and may set *done.
    DNSServiceErrorType err = DNSServiceProcessResult(ref);
    if (err != kDNSServiceErr_NoError) return err;
  }
  return 0;
}

struct BrowseState {
  std::vector<FoundService> found;
};

void DNSSD_API OnBrowse(DNSServiceRef, DNSServiceFlags flags, uint32_t interfaceIndex, DNSServiceErrorType error,
                        const char* name, const char* type, const char* domain, void* context) {
  if (error != kDNSServiceErr_NoError) return;
  auto* state = static_cast<BrowseState*>(context);
  // The same instance on two interfaces makes two entries, but a repeated add on one interface
  // makes none.
  auto same = [&](const FoundService& f) {
    return f.name == name && f.domain == domain && f.interfaceIndex == interfaceIndex;
  };
  auto it = std::find_if(state->found.begin(), state->found.end(), same);
  if ((flags & kDNSServiceFlagsAdd) != 0) {
    if (it == state->found.end()) state->found.push_back({name, type, domain, interfaceIndex});
  } else if (it != state->found.end()) {
    state->found.erase(it);
  }
}

struct ResolveState {
  bool done = false;
  // Borrowed from the caller; must be set before the operation starts.
  ResolvedService* out;
};

void DNSSD_API OnResolve(DNSServiceRef, DNSServiceFlags, uint32_t, DNSServiceErrorType error, const char*,
                         const char* host, uint16_t port, uint16_t txtLength, const unsigned char* txt,
                         void* context) {
  auto* state = static_cast<ResolveState*>(context);
  // Set on an error too, so that the wait ends at once instead of running into its deadline.
  state->done = true;
  state->out->error = error;
  if (error != kDNSServiceErr_NoError) return;
  state->out->host = host;
  // The port arrives in network byte order: bytes 0x00 0x50 mean 80.
  state->out->port = ntohs(port);
  uint16_t count = TXTRecordGetCount(txtLength, txt);
  for (uint16_t i = 0; i < count; ++i) {
    // A TXT item holds at most 255 bytes, so any key fits with its terminator.
    char key[256];
    uint8_t valueLength = 0;
    const void* value = nullptr;
    if (TXTRecordGetItemAtIndex(txtLength, txt, i, sizeof key, key, &valueLength, &value) == 0) {
      // An item without "=" has a null value and is stored with an empty string, just like "key=".
      state->out->txt.emplace_back(key, value == nullptr ? std::string()
                                                         : std::string(static_cast<const char*>(value), valueLength));
    }
  }
}

struct QueryState {
  bool done = false;
  int error = 0;
  std::vector<std::string>* addresses;
};

void DNSSD_API OnQuery(DNSServiceRef, DNSServiceFlags, uint32_t, DNSServiceErrorType error, const char*, uint16_t,
                       uint16_t, uint16_t length, const void* data, uint32_t, void* context) {
  auto* state = static_cast<QueryState*>(context);
  state->done = true;
  state->error = error;
  // An IPv4 address is exactly four bytes; a record of another length still ends the wait but adds
  // nothing.
  if (error == kDNSServiceErr_NoError && length == 4) {
    const auto* b = static_cast<const unsigned char*>(data);
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
    state->addresses->push_back(text);
  }
}

// Appends to out without clearing it. A failure to start or to wait is returned ahead of the error
// the callback saw.
int QueryAddresses(uint32_t interfaceIndex, const std::string& host, double seconds, std::vector<std::string>* out) {
  QueryState state;
  state.addresses = out;
  DNSServiceRef ref = nullptr;
  int err = DNSServiceQueryRecord(&ref, 0, interfaceIndex, host.c_str(), kDNSServiceType_A, kDNSServiceClass_IN,
                                  OnQuery, &state);
  if (err != 0) return err;
  err = ProcessUntil(ref, &state.done,
                     Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
  DNSServiceRefDeallocate(ref);
  return err != 0 ? err : state.error;
}

}  // namespace

std::vector<FoundService> MinimalBrowse(const std::string& type, double seconds, int* error) {
  BrowseState state;
  DNSServiceRef ref = nullptr;
  *error = DNSServiceBrowse(&ref, 0, 0, type.c_str(), "local", OnBrowse, &state);
  if (*error != 0) return {};
  *error = ProcessUntil(ref, nullptr,
                        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
  DNSServiceRefDeallocate(ref);
  // If processing failed midway, the instances found so far are still returned, with *error set.
  return state.found;
}

// The resolve and the two address queries each get the full time, so seconds = 2 may take about 6
// in all.
ResolvedService MinimalResolve(const FoundService& service, double seconds) {
  ResolvedService out;
  ResolveState state;
  state.out = &out;
  DNSServiceRef ref = nullptr;
  out.error = DNSServiceResolve(&ref, 0, service.interfaceIndex, service.name.c_str(), service.type.c_str(),
                                service.domain.c_str(), OnResolve, &state);
  if (out.error != 0) return out;
  int err = ProcessUntil(ref, &state.done,
                         Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
  DNSServiceRefDeallocate(ref);
  // A failed wait replaces the error field; otherwise it holds what OnResolve stored.
  if (err != 0) {
    out.error = err;
    return out;
  }
  if (out.error != 0) return out;
  // Interface index 0 asks on all interfaces. The second query runs only if this one succeeds.
  int q = QueryAddresses(0, out.host, seconds, &out.anyAddresses);
  if (q == 0) q = QueryAddresses(service.interfaceIndex, out.host, seconds, &out.interfaceAddresses);
  // A host without an A record is not a failure: the result keeps error 0 and an empty address
  // list.
  if (q != 0 && q != kDNSServiceErr_NoSuchRecord) out.error = q;
  return out;
}

}  // namespace discovery_test
