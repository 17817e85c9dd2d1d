/*
 * Answers questions about the local host from a cache of MAC and address pairs plus two lists of
 * names, known local and known not local. Construction reads the lifetime and resolves the host's
 * own name, which gives provisional cache entries without a MAC. In a live instance the first
 * adapter query then replaces the whole cache from the reader, and later ones do so once the
 * lifetime has passed. Methods call one another while holding the process-wide lock, so that lock
 * has to be recursive.
 */
#include "vq/zel/osdep/HostInfo.h"

#include <strings.h>

#include <algorithm>

#include "vq/zel/osdep/IniConfig.h"
#include "vq/zel/osdep/LocalHostName.h"
#include "vq/zel/osdep/Mutex.h"
#include "vq/zel/osdep/OSException.h"
#include "vq/zel/osdep/FixedPath.h"

namespace vq {
namespace zel {
namespace osdep {

namespace {

// The process-wide host lock and instance, built on first use and released at exit.
struct HostState {
  MutexHandle lock;
  HostInfo* instance = nullptr;
  // The lock member is destroyed only after this body, so the HostInfo destructor can still take
  // it.
  ~HostState() { delete instance; }
};

HostState& State() {
  static HostState state;
  return state;
}

MutexHandle& HostLock() { return State().lock; }

bool SameMac(const WideString& a, const WideString& b) { return a.EqualsNoCase(b); }

bool IsNoMac(const WideString& mac) { return mac == WideString(kNoMacAddress); }

template <class T>
bool Holds(const Vector<T>& list, const T& value) {
  return std::find(list.Begin(), list.End(), value) != list.End();
}

}  // namespace

// The lock is held during construction, so two first callers cannot both create an instance; the
// constructor takes the same lock again. If construction throws, the pointer stays null and the
// next call tries again.
HostInfo* HostInfo::GetInstance(int32_t live) {
  HostState& state = State();
  MutexGuard guard(state.lock);
  if (state.instance == nullptr) state.instance = new HostInfo(live);
  return state.instance;
}

HostInfo::HostInfo(int32_t live) : HostInfo(live, std::unique_ptr<AdapterReader>()) {}

HostInfo::HostInfo(int32_t live, std::unique_ptr<AdapterReader> reader)
    : live_(live),
      lastRefresh_(AbsTime::Minimum()),
      lifetime_(AbsTime::FromUnsignedSeconds(kDefaultLifetimeSeconds)),
      reader_(reader ? std::move(reader) : std::unique_ptr<AdapterReader>(new KernelAdapterReader)) {
  MutexGuard guard(HostLock());
  LoadSettings();
}

HostInfo::~HostInfo() {
  MutexGuard guard(HostLock());
  Forget();
  socketInit_.reset();
  reader_.reset();
}

// The lifetime is left alone, so a reload whose configuration lacks the key keeps the last value
// rather than returning to the default.
void HostInfo::Forget() {
  cache_.clear();
  hostNames_.clear();
  nonLocalNames_.clear();
  localLookup_.reset();
  fallbackEntry_.reset();
  lastRefresh_ = AbsTime::Minimum();
}

void HostInfo::LoadSettings() {
  MutexGuard guard(HostLock());
  ReadLifetime();
  if (live_ != 0) socketInit_.reset(new SocketInit);

  const NarrowString name = GetLocalHostNameNarrow();
  localLookup_.reset();
  fallbackEntry_.reset();
  try {
    localLookup_.reset(new HostLookup(name, HostLookup::kCanonicalName));
    const Vector<IPAddress> addresses = localLookup_->GetAddresses();
    for (const IPAddress* a = addresses.Begin(); a != addresses.End(); ++a) {
      const IPAddress& address = *a;
      // CacheHolds drops duplicates, including those met when settings are loaded again without
      // Forget.
      if (address.IsAny() || address.IsLoopback() || CacheHolds(address)) continue;
      cache_.push_back(CacheEntry{WideString(kNoMacAddress), address});
    }
    const Vector<NarrowString> canonical = localLookup_->GetCanonicalNames();
    for (const NarrowString* n = canonical.Begin(); n != canonical.End(); ++n) {
      AddHostName(WideString(*n));
    }
  } catch (const NotResolvedException&) {
    // An unresolvable host name is not an error: the entry is made from the name and the loopback
    // address instead.
    const uint32_t loopback = IPAddress::IPv4Loopback().ToUInt32();
    fallbackEntry_.reset(new HostEntry(name.Data(), loopback));
  }
  AddHostName(WideString(L"localhost"));
  AddHostName(WideString(name));
}

void HostInfo::Reload() {
  MutexGuard guard(HostLock());
  Forget();
  LoadSettings();
}

void HostInfo::RefreshAdapters() {
  MutexGuard guard(HostLock());
  if (live_ == 0) return;
  const AbsTime now = AbsTime::CurrentTime();
  // The minimum time stands for "never read" and forces a read whatever the lifetime.
  if (lastRefresh_ != AbsTime::Minimum()) {
    AbsTime age = now - lastRefresh_;
    // With a lifetime of 10 s, a clock set back so that the age is -3 s counts as 3 s and the
    // cache is kept; an age of -3600 s counts as 3600 s and causes a new read. Without this, the
    // cache would stay in use until the clock caught up.
    if (age.IsNegative()) age.Negate();  // the wall clock may have been set back
    if (age <= lifetime_) return;
  }

  std::vector<AdapterRecord> adapters;
  // The refresh time is not updated on failure, so the next query tries again at once.
  if (!reader_->Read(adapters)) return;
  // The cache is ordered by interface name; the kernel's order decides nothing.
  std::stable_sort(adapters.begin(), adapters.end(),
                   [](const AdapterRecord& a, const AdapterRecord& b) {
                     // Case is ignored; names that compare equal keep the order in which the
                     // reader gave them.
                     return strcasecmp(a.name.Data(), b.name.Data()) < 0;
                   });
  std::vector<CacheEntry> fresh;
  for (const AdapterRecord& adapter : adapters) {
    // The addresses of such interfaces are left out too; the two loopback addresses are added by
    // hand below.
    if (IsNoMac(adapter.mac)) continue;  // loopback and interfaces without a hardware address
    if (adapter.addresses.empty()) {
      // An empty address keeps the MAC visible to GetAdapterMacAddresses; the address queries skip
      // it.
      fresh.push_back(CacheEntry{adapter.mac, IPAddress()});
    } else {
      for (const IPAddress& address : adapter.addresses) {
        fresh.push_back(CacheEntry{adapter.mac, address});
      }
    }
  }
  // Loopback comes last so that GetPrimaryAddress reaches it only when no adapter has an address
  // of the wanted family.
  fresh.push_back(CacheEntry{WideString(kNoMacAddress), IPAddress::IPv4Loopback()});
  fresh.push_back(CacheEntry{WideString(kNoMacAddress), IPAddress::IPv6Loopback()});
  // The new list is built completely before the swap, so an exception on the way leaves the old
  // cache whole.
  cache_.swap(fresh);
  lastRefresh_ = now;
}

Vector<WideString> HostInfo::GetAdapterMacAddresses() {
  MutexGuard guard(HostLock());
  RefreshAdapters();
  Vector<WideString> macs;
  for (const CacheEntry& entry : cache_) {
    if (IsNoMac(entry.mac)) continue;
    bool seen = false;
    for (const WideString* mac = macs.Begin(); mac != macs.End(); ++mac) {
      seen = seen || SameMac(*mac, entry.mac);
    }
    if (!seen) macs.PushBack(entry.mac);
  }
  return macs;
}

Vector<IPAddress> HostInfo::GetAdapterAddresses(const WideString& mac) {
  MutexGuard guard(HostLock());
  RefreshAdapters();
  Vector<IPAddress> addresses;
  for (const CacheEntry& entry : cache_) {
    if (!entry.address.IsEmpty() && SameMac(entry.mac, mac)) addresses.PushBack(entry.address);
  }
  return addresses;
}

IPAddress HostInfo::GetFirstAdapterAddress(const WideString& mac, IPAddress::Family family) {
  MutexGuard guard(HostLock());
  RefreshAdapters();
  for (const CacheEntry& entry : cache_) {
    if (entry.address.IsEmpty() || !SameMac(entry.mac, mac)) continue;
    if (family == IPAddress::kFamilyNone || entry.address.GetFamily() == family) {
      return entry.address;
    }
  }
  return IPAddress();
}

uint32_t HostInfo::GetAdapterIPv4Count(const WideString& mac) {
  MutexGuard guard(HostLock());
  RefreshAdapters();
  uint32_t count = 0;
  for (const CacheEntry& entry : cache_) {
    if (entry.address.GetFamily() == IPAddress::kFamilyIPv4 && SameMac(entry.mac, mac)) ++count;
  }
  return count;
}

uint32_t HostInfo::GetAdapterIPv4Address(const WideString& mac, uint32_t n) {
  MutexGuard guard(HostLock());
  RefreshAdapters();
  for (const CacheEntry& entry : cache_) {
    if (entry.address.GetFamily() != IPAddress::kFamilyIPv4 || !SameMac(entry.mac, mac)) continue;
    // Counts down over matching entries only: with n = 1 the first match lowers n to 0 and the
    // second is returned.
    if (n-- == 0) return entry.address.ToUInt32();
  }
  return 0xFFFFFFFFu;
}

Vector<IPAddress> HostInfo::GetLocalAddresses() {
  MutexGuard guard(HostLock());
  RefreshAdapters();
  Vector<IPAddress> addresses;
  for (const CacheEntry& entry : cache_) {
    // An address held by two adapters is listed once, at its first place in the cache.
    if (!entry.address.IsEmpty() && !Holds(addresses, entry.address)) {
      addresses.PushBack(entry.address);
    }
  }
  return addresses;
}

Vector<uint32_t> HostInfo::GetLocalIPv4Addresses() {
  MutexGuard guard(HostLock());
  RefreshAdapters();
  Vector<uint32_t> addresses;
  for (const CacheEntry& entry : cache_) {
    if (entry.address.GetFamily() != IPAddress::kFamilyIPv4) continue;
    const uint32_t value = entry.address.ToUInt32();
    if (!Holds(addresses, value)) addresses.PushBack(value);
  }
  return addresses;
}

IPAddress HostInfo::GetPrimaryAddress(IPAddress::Family family) {
  MutexGuard guard(HostLock());
  RefreshAdapters();
  for (const CacheEntry& entry : cache_) {
    if (entry.address.IsEmpty()) continue;
    if (family == IPAddress::kFamilyNone || entry.address.GetFamily() == family) {
      return entry.address;
    }
  }
  return family == IPAddress::kFamilyIPv6 ? IPAddress::IPv6Loopback() : IPAddress::IPv4Loopback();
}

uint32_t HostInfo::GetPrimaryIPv4Address() {
  const IPAddress primary = GetPrimaryAddress(IPAddress::kFamilyIPv4);
  return primary.GetFamily() == IPAddress::kFamilyIPv4 ? primary.ToUInt32() : 0xFFFFFFFFu;
}

bool HostInfo::IsLocalAddress(const IPAddress& address) {
  // Answered before the lock and the refresh, as loopback does not depend on the adapters.
  if (address.IsLoopback()) return true;
  MutexGuard guard(HostLock());
  RefreshAdapters();
  // The empty test is needed because adapters without addresses store an empty one, which an empty
  // query would otherwise match.
  return !address.IsEmpty() && CacheHolds(address);
}

bool HostInfo::IsLocalAddress(uint32_t ipv4) {
  return IsLocalAddress(IPAddress(&ipv4, 4, IPAddress::kFamilyIPv4));
}

// Known names are tried first, then remembered failures, and only then the resolver. The host lock
// is held through the lookup, so other queries wait for it. A failure has no expiry: it stands
// until Reload or until newer names push it out.
bool HostInfo::IsLocalHostName(const WideString& name) {
  MutexGuard guard(HostLock());
  for (const WideString& known : hostNames_) {
    if (known.EqualsNoCase(name)) return true;
  }
  for (const WideString& foreign : nonLocalNames_) {
    if (foreign.EqualsNoCase(name)) return false;
  }
  if (live_ != 0) {
    try {
      const HostLookup lookup(name, 0);
      const Vector<IPAddress> addresses = lookup.GetAddresses();
      for (const IPAddress* a = addresses.Begin(); a != addresses.End(); ++a) {
        if (IsLocalAddress(*a)) {
          AddHostName(name);
          return true;
        }
      }
    } catch (const NotResolvedException&) {
      // not local
    }
  }
  // Names that a non-live instance does not know are remembered here too, without a lookup. With
  // 50 stored, the next one drops the oldest.
  nonLocalNames_.push_back(name);
  while (nonLocalNames_.size() > kNonLocalNamesLimit) nonLocalNames_.pop_front();
  return false;
}

Vector<WideString> HostInfo::GetHostNames() {
  MutexGuard guard(HostLock());
  Vector<WideString> names;
  for (const WideString& name : hostNames_) names.PushBack(name);
  return names;
}

HostEntry HostInfo::GetLocalHostEntry() {
  MutexGuard guard(HostLock());
  if (localLookup_) return localLookup_->GetHostEntry();
  if (fallbackEntry_) return *fallbackEntry_;
  // Reached when neither member is set, which can happen if an exception other than
  // NotResolvedException left LoadSettings after both were reset.
  return HostEntry(GetLocalHostNameNarrow().Data(), IPAddress::IPv4Loopback().ToUInt32());
}

AbsTime HostInfo::GetLifetime() {
  MutexGuard guard(HostLock());
  return lifetime_;
}

// Takes no lock, so the caller must hold it. The first spelling of a name is kept: "HostA" stays
// when "hosta" is added.
void HostInfo::AddHostName(const WideString& name) {
  for (const WideString& known : hostNames_) {
    if (known.EqualsNoCase(name)) return;
  }
  hostNames_.push_back(name);
}

bool HostInfo::CacheHolds(const IPAddress& address) const {
  for (const CacheEntry& entry : cache_) {
    if (entry.address == address) return true;
  }
  return false;
}

void HostInfo::ReadLifetime() {
  IniConfig config(FixedPath(kConfigPath), NarrowString(kConfigSection));
  uint32_t seconds = 0;
  if (config.GetUInt(config.Section(), NarrowString(kLifetimeKey), seconds)) {
    lifetime_ = AbsTime::FromUnsignedSeconds(seconds);
  }
}

}  // namespace osdep
}  // namespace zel
}  // namespace vq
