// Reading the local network adapters from the kernel, for the host cache (HostInfo).
//
// AdapterReader is the one operation the cache needs: the list of interfaces with their hardware
// addresses and IP addresses. KernelAdapterReader reads it with getifaddrs and the SIOCGIFHWADDR
// request; tests give the cache another reader to count or stage the reads.
#pragma once

#include <vector>

#include "vq/zel/StringBase.h"
#include "vq/zel/osdep/IPAddress.h"

namespace vq {
namespace zel {
namespace osdep {

// The MAC text of an interface without a hardware address (loopback among them).
constexpr const wchar_t* kNoMacAddress = L"00:00:00:00:00:00";

// One interface: its name, its MAC as lower-case "%02x:%02x:%02x:%02x:%02x:%02x" (kNoMacAddress
// when it has none or the request failed) and its addresses in the kernel's order.
struct AdapterRecord {
  NarrowString name;
  WideString mac;
  std::vector<IPAddress> addresses;
};

class AdapterReader {
 public:
  virtual ~AdapterReader() = default;
  // Replaces adapters with one record per interface name (names compared ignoring case), in the
  // kernel's order. False when the list cannot be read; adapters is then unspecified.
  virtual bool Read(std::vector<AdapterRecord>& adapters) = 0;
};

class KernelAdapterReader : public AdapterReader {
 public:
  // getifaddrs and a datagram socket for SIOCGIFHWADDR, each retried on EINTR; either failing
  // gives false. Entries without a name or an address are skipped.
  bool Read(std::vector<AdapterRecord>& adapters) override;
};

}  // namespace osdep
}  // namespace zel
}  // namespace vq
