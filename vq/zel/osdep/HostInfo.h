// HostInfo: the process-wide description of the local host.
//
// Its network adapters with their MAC and IP addresses (the local adapter cache), its host names,
// and whether a given name or address is local. The cache is read from the kernel and kept for a
// lifetime read from "/etc/vqsys/tavro.ini" (section "Shared", key
// LocalAdapterCacheTimeoutSeconds, default 10 s): a query within the lifetime answers from memory
// without any system call, a query after it reads the adapters again. The time-based GUID
// generator takes its node from the MAC addresses here.
//
// Every operation runs under one process-wide recursive host lock, refreshes included; results are
// copies. A live instance (live flag 1) reads and refreshes the adapters; one made with 0 keeps
// what its constructor found through the local host name.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "vq/zel/StringBase.h"
#include "vq/zel/Vector.h"
#include "vq/zel/osdep/AbsTime.h"
#include "vq/zel/osdep/HostEntry.h"
#include "vq/zel/osdep/HostLookup.h"
#include "vq/zel/osdep/IPAddress.h"
#include "vq/zel/osdep/LocalAdapters.h"
#include "vq/zel/osdep/SocketInit.h"

namespace vq {
namespace zel {
namespace osdep {

class HostInfo {
 public:
  // The configuration of the cache lifetime (a fixed path: see FixedPath.h).
  static constexpr const char* kConfigPath = "/etc/vqsys/tavro.ini";
  static constexpr const char* kConfigSection = "Shared";
  static constexpr const char* kLifetimeKey = "LocalAdapterCacheTimeoutSeconds";
  static constexpr uint32_t kDefaultLifetimeSeconds = 10;
  // At most this many names are remembered as not local.
  static constexpr uint32_t kNonLocalNamesLimit = 50;

  // The process's instance, created with live on first use (later calls' flags change nothing).
  // Released at process exit.
  static HostInfo* GetInstance(int32_t live);

  // Lists empty, last refresh never, lifetime 10 s, then LoadSettings. Reads the adapters with
  // the kernel, or with reader when given (tests).
  explicit HostInfo(int32_t live);
  HostInfo(int32_t live, std::unique_ptr<AdapterReader> reader);
  virtual ~HostInfo();
  HostInfo(const HostInfo&) = delete;
  HostInfo& operator=(const HostInfo&) = delete;

  // Reads the lifetime (a missing file or key keeps the current one), resolves the local host
  // name and adds its non-loopback addresses to the cache under MAC 00:00:00:00:00:00, and
  // collects the host names ("localhost", the canonical names, gethostname), each once.
  void LoadSettings();
  // Clears the cache, the names, the non-local names and the local-host lookup, then
  // LoadSettings; the next query reads the adapters again.
  void Reload();
  // Reads the adapters again when the cache is older than its lifetime (live instances only). A
  // failed read keeps the old cache. Every query below runs it first.
  void RefreshAdapters();

  // The MAC texts of the cache other than 00:00:00:00:00:00, each once, in cache order (by
  // interface name).
  Vector<WideString> GetAdapterMacAddresses();
  // The addresses of the adapter with that MAC (ignoring case).
  Vector<IPAddress> GetAdapterAddresses(const WideString& mac);
  // Its first address of the family (kFamilyNone: any); the empty address when there is none.
  IPAddress GetFirstAdapterAddress(const WideString& mac, IPAddress::Family family);
  // Its number of IPv4 addresses, and the n-th (from 0) as uint32 in network order, or 0xFFFFFFFF
  // when there is none.
  uint32_t GetAdapterIPv4Count(const WideString& mac);
  uint32_t GetAdapterIPv4Address(const WideString& mac, uint32_t n);
  // Every distinct address of the cache; the IPv4 ones as uint32.
  Vector<IPAddress> GetLocalAddresses();
  Vector<uint32_t> GetLocalIPv4Addresses();
  // The first cache address of the family (kFamilyNone: any); when there is none, ::1 for IPv6
  // and 127.0.0.1 otherwise.
  IPAddress GetPrimaryAddress(IPAddress::Family family);
  uint32_t GetPrimaryIPv4Address();
  // True for a loopback address and for an address of the cache (the scope is not compared).
  bool IsLocalAddress(const IPAddress& address);
  bool IsLocalAddress(uint32_t ipv4);
  // True for a known host name (ignoring case). Otherwise, unless the name was recently found not
  // to be local, a live instance looks it up and answers true when it resolves to a local
  // address (the name then joins the host names); names found not local are remembered (at most
  // kNonLocalNamesLimit, oldest dropped).
  bool IsLocalHostName(const WideString& name);
  // A copy of the host names.
  Vector<WideString> GetHostNames();
  // The host entry of the local host name's lookup, or, when the name did not resolve, the name
  // with 127.0.0.1.
  HostEntry GetLocalHostEntry();

  // The lifetime of the cache (for tests and diagnostics).
  AbsTime GetLifetime();

 private:
  struct CacheEntry {
    WideString mac;
    IPAddress address;
  };

  // Drops the cache, the names and the local-host lookup; the next query reads the adapters.
  void Forget();
  void AddHostName(const WideString& name);
  bool CacheHolds(const IPAddress& address) const;
  void ReadLifetime();

  std::vector<CacheEntry> cache_;
  std::vector<WideString> hostNames_;
  std::deque<WideString> nonLocalNames_;
  int32_t live_;
  std::unique_ptr<SocketInit> socketInit_;
  AbsTime lastRefresh_;
  AbsTime lifetime_;
  std::unique_ptr<HostLookup> localLookup_;
  std::unique_ptr<HostEntry> fallbackEntry_;
  std::unique_ptr<AdapterReader> reader_;
};

}  // namespace osdep
}  // namespace zel
}  // namespace vq
