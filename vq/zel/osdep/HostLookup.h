// HostLookup: one name lookup through getaddrinfo, kept with its results.
//
// The constructor resolves a host name (or numeric address text) to TCP stream results and throws
// NotResolvedException when the system finds nothing (vq/zel/osdep/HostLookup, line 305). The
// results can then be read as IPAddress values, as canonical names, and as a classic host entry
// (built on first request). The result list is freed with the object. Not shared between threads.
#pragma once

#include <netdb.h>

#include <cstdint>
#include <memory>

#include "vq/zel/StringBase.h"
#include "vq/zel/Vector.h"
#include "vq/zel/osdep/HostEntry.h"
#include "vq/zel/osdep/IPAddress.h"

namespace vq {
namespace zel {
namespace osdep {

class HostLookup {
 public:
  // Flags of the constructor.
  static constexpr int32_t kIPv4Only = 0x2;       // ask for IPv4 results only
  static constexpr int32_t kCanonicalName = 0x4;  // ask for the canonical name

  // Resolves name. A name that holds a NUL, or (wide form) does not convert exactly to the
  // locale's code set, names no host: it never resolves as a different, shorter or '?'-replaced
  // name. Nothing found throws NotResolvedException.
  HostLookup(const char* name, int32_t flags);
  HostLookup(const NarrowString& name, int32_t flags);
  HostLookup(const WideString& name, int32_t flags);
  ~HostLookup();
  HostLookup(const HostLookup&) = delete;
  HostLookup& operator=(const HostLookup&) = delete;

  // The results that convert to an address, in the system's order (others are skipped).
  Vector<IPAddress> GetAddresses() const;
  // The first of them; the empty address when there is none.
  IPAddress GetFirstAddress() const;
  // The last IPv4 result, else the first IPv6 result, else the empty address.
  IPAddress GetPreferredAddress() const;
  // The canonical names the results carry, in order.
  Vector<NarrowString> GetCanonicalNames() const;
  // The results as a host entry, built on the first call.
  const HostEntry& GetHostEntry();

 private:
  void Resolve(const char* name, uint32_t length, int32_t flags);

  struct FreeList {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
  };
  std::unique_ptr<addrinfo, FreeList> results_;
  std::unique_ptr<HostEntry> entry_;
};

}  // namespace osdep
}  // namespace zel
}  // namespace vq
