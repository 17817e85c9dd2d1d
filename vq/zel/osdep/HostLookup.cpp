/*
 * Checks a host name, asks the system resolver for it once, and keeps the returned list for later
 * reads. All three constructors end in Resolve, which either stores a list or throws, so a
 * constructed object has results to walk. The address getters convert the list entries through
 * ToAddress afresh on every call, while the host entry is built once and kept.
 */
#include "vq/zel/osdep/HostLookup.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "vq/zel/ThrowSites.h"
#include "vq/zel/exception.h"
#include "vq/zel/osdep/OSException.h"

namespace vq {
namespace zel {
namespace osdep {

namespace {

// The result's address, or false when the address type rejects it.
bool ToAddress(const addrinfo* ai, IPAddress& address) {
  // The family test is needed because the IPAddress constructor accepts AF_UNSPEC and would yield
  // an empty address instead of throwing.
  if (ai->ai_addr == nullptr || (ai->ai_family != AF_INET && ai->ai_family != AF_INET6)) {
    return false;
  }
  try {
    address = IPAddress(ai->ai_addr, static_cast<uint32_t>(ai->ai_addrlen));
    return true;
  } catch (const exception::InvalidArgument&) {
    return false;
  }
}

}  // namespace

HostLookup::HostLookup(const char* name, int32_t flags) {
  Resolve(name, name != nullptr ? static_cast<uint32_t>(std::strlen(name)) : 0, flags);
}

HostLookup::HostLookup(const NarrowString& name, int32_t flags) {
  Resolve(name.Data(), name.Length(), flags);
}

HostLookup::HostLookup(const WideString& name, int32_t flags) {
  const NarrowString narrow(name);
  // Converting back and comparing catches any character the narrow form lost or replaced.
  if (WideString(narrow) != name) {
    exception::Throw<NotResolvedException>(sites::kHostLookupNotResolved);
  }
  Resolve(narrow.Data(), narrow.Length(), flags);
}

HostLookup::~HostLookup() = default;

void HostLookup::Resolve(const char* name, uint32_t length, int32_t flags) {
  // getaddrinfo stops at the first NUL, so "a", NUL, "b" would otherwise be looked up as "a".
  if (name == nullptr || std::memchr(name, '\0', length) != nullptr) {
    exception::Throw<NotResolvedException>(sites::kHostLookupNotResolved);
  }
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = (flags & kIPv4Only) != 0 ? AF_INET : AF_UNSPEC;
  // Fixing one socket type stops getaddrinfo from listing the same address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  if ((flags & kCanonicalName) != 0) hints.ai_flags |= AI_CANONNAME;
  addrinfo* list = nullptr;
  int rc;
  // A lookup interrupted by a signal is repeated; other errors end the loop.
  do {
    rc = getaddrinfo(name, nullptr, &hints, &list);
  } while (rc == EAI_SYSTEM && errno == EINTR);
  if (rc != 0) exception::Throw<NotResolvedException>(sites::kHostLookupNotResolved);
  results_.reset(list);
}

Vector<IPAddress> HostLookup::GetAddresses() const {
  Vector<IPAddress> addresses;
  IPAddress address;
  for (const addrinfo* ai = results_.get(); ai != nullptr; ai = ai->ai_next) {
    if (ToAddress(ai, address)) addresses.PushBack(address);
  }
  return addresses;
}

IPAddress HostLookup::GetFirstAddress() const {
  IPAddress address;
  for (const addrinfo* ai = results_.get(); ai != nullptr; ai = ai->ai_next) {
    if (ToAddress(ai, address)) return address;
  }
  return IPAddress();
}

IPAddress HostLookup::GetPreferredAddress() const {
  IPAddress lastIPv4, firstIPv6, address;
  for (const addrinfo* ai = results_.get(); ai != nullptr; ai = ai->ai_next) {
    if (!ToAddress(ai, address)) continue;
    if (address.GetFamily() == IPAddress::kFamilyIPv4) {
      lastIPv4 = address;
    } else if (firstIPv6.IsEmpty()) {
      firstIPv6 = address;
    }
  }
  return !lastIPv4.IsEmpty() ? lastIPv4 : firstIPv6;
}

Vector<NarrowString> HostLookup::GetCanonicalNames() const {
  Vector<NarrowString> names;
  for (const addrinfo* ai = results_.get(); ai != nullptr; ai = ai->ai_next) {
    if (ai->ai_canonname != nullptr) names.PushBack(NarrowString(ai->ai_canonname));
  }
  return names;
}

const HostEntry& HostLookup::GetHostEntry() {
  // The reference handed out stays valid as long as this object lives.
  if (!entry_) entry_.reset(new HostEntry(HostEntry::FromAddrInfo(results_.get())));
  return *entry_;
}

}  // namespace osdep
}  // namespace zel
}  // namespace vq
