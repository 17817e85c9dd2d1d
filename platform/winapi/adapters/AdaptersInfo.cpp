// GetAdaptersInfo over getifaddrs and sysfs, or over a table a test injected.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "iphlpapi.h"
#include "winapi_sim_adapters.h"

namespace {

// injected is kept apart from table so that an injected empty table means a machine without
// adapters and not a return to the real list. lock guards the other fields.
struct Controls {
  std::mutex lock;
  bool injected = false;
  std::vector<winapi_sim::AdapterSpec> table;
  DWORD failure = ERROR_SUCCESS;
  std::string sysfsRoot;
};

Controls& C() {
  static Controls* controls = new Controls;  // never destroyed: callers may run during exit
  return *controls;
}

std::atomic<uint64_t> gCalls{0};

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Either entry is enough. With an empty root and the name "wlan0", the first path tried is
// /sys/class/net/wlan0/wireless.
bool IsWireless(const std::string& sysfsRoot, const char* name) {
  std::string dir = (sysfsRoot.empty() ? std::string("/sys") : sysfsRoot) + "/class/net/" + name;
  return Exists(dir + "/wireless") || Exists(dir + "/phy80211");
}

// An alias label such as "eth0:1" belongs to "eth0".
std::string BaseName(const char* label) {
  std::string s(label);
  size_t colon = s.find(':');
  return colon == std::string::npos ? s : s.substr(0, colon);
}

std::string Dotted(const sockaddr* address) {
  char text[INET_ADDRSTRLEN] = "0.0.0.0";
  if (address != nullptr && address->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
  }
  return text;
}

// The link type from sysfs, for an interface that has no link-layer address (getifaddrs then gives
// no packet entry); ARPHRD_NONE when sysfs does not say.
unsigned short SysfsLinkType(const std::string& sysfsRoot, const char* name) {
  std::string path = (sysfsRoot.empty() ? std::string("/sys") : sysfsRoot) + "/class/net/" + name + "/type";
  unsigned value = ARPHRD_NONE;
  if (FILE* f = std::fopen(path.c_str(), "re")) {
    if (std::fscanf(f, "%u", &value) != 1) value = ARPHRD_NONE;
    std::fclose(f);
  }
  return static_cast<unsigned short>(value);
}

// Works in two passes, because getifaddrs reports an interface's link and each of its addresses as
// separate entries. The first pass builds one adapter per interface, the second adds the IPv4
// addresses. A getifaddrs failure gives an empty list, which GetAdaptersInfo reports as
// ERROR_NO_DATA.
std::vector<winapi_sim::AdapterSpec> MachineAdapters(const std::string& sysfsRoot) {
  std::vector<winapi_sim::AdapterSpec> adapters;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return adapters;
  for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    bool packet = a->ifa_addr != nullptr && a->ifa_addr->sa_family == AF_PACKET;
    // Lets through packet entries and entries with no address at all. IP entries wait for the
    // second pass, and alias labels are not interfaces of their own.
    if ((a->ifa_addr != nullptr && !packet) || std::strchr(a->ifa_name, ':') != nullptr) continue;
    if ((a->ifa_flags & IFF_LOOPBACK) != 0) continue;
    bool known = false;
    for (const auto& spec : adapters) known = known || spec.name == a->ifa_name;
    if (known) continue;
    const auto* link = packet ? reinterpret_cast<const sockaddr_ll*>(a->ifa_addr) : nullptr;
    unsigned short linkType = link != nullptr ? link->sll_hatype : SysfsLinkType(sysfsRoot, a->ifa_name);
    UINT type = winapi_sim::AdapterTypeFor(linkType, IsWireless(sysfsRoot, a->ifa_name));
    // Catches an interface whose link type is loopback although its flags did not say so.
    if (type == MIB_IF_TYPE_LOOPBACK) continue;
    winapi_sim::AdapterSpec spec;
    spec.name = a->ifa_name;
    spec.description = a->ifa_name;
    if (link != nullptr) {
      // Hardware addresses can be longer than the record's 8 bytes, as InfiniBand's 20 are; such
      // an address is cut to its first 8.
      size_t length = std::min<size_t>(link->sll_halen, MAX_ADAPTER_ADDRESS_LENGTH);
      spec.address.assign(link->sll_addr, link->sll_addr + length);
    }
    spec.index = static_cast<DWORD>(link != nullptr ? link->sll_ifindex : static_cast<int>(if_nametoindex(a->ifa_name)));
    spec.type = type;
    adapters.push_back(spec);
  }
  for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
    std::string base = BaseName(a->ifa_name);
    for (auto& spec : adapters) {
      if (spec.name == base) spec.ipv4.push_back(Dotted(a->ifa_addr) + "/" + Dotted(a->ifa_netmask));
    }
  }
  freeifaddrs(list);
  return adapters;
}

template <size_t N>
void CopyText(char (&field)[N], const std::string& text) {
  size_t n = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

// "a.b.c.d" or "a.b.c.d/m.m.m.m" (the machine path keeps the mask beside the address).
void FillAddress(IP_ADDR_STRING* entry, const std::string& text) {
  size_t slash = text.find('/');
  CopyText(entry->IpAddress.String, text.substr(0, slash));
  CopyText(entry->IpMask.String, slash == std::string::npos ? std::string("0.0.0.0") : text.substr(slash + 1));
}

// The first address lives inside IP_ADAPTER_INFO, so only further ones need room. Adapters with 3
// and 0 addresses need two records and two extra strings. The test for more than one keeps 0 - 1
// from wrapping around.
size_t NeededBytes(const std::vector<winapi_sim::AdapterSpec>& adapters) {
  size_t extra = 0;
  for (const auto& a : adapters) extra += a.ipv4.size() > 1 ? a.ipv4.size() - 1 : 0;
  return adapters.size() * sizeof(IP_ADAPTER_INFO) + extra * sizeof(IP_ADDR_STRING);
}

// out must have room for NeededBytes(adapters). The records come first as an array, with the extra
// address strings of all adapters packed behind them. Clearing everything first leaves the unset
// fields zero and ends each address chain with a null Next.
void Fill(const std::vector<winapi_sim::AdapterSpec>& adapters, IP_ADAPTER_INFO* out) {
  std::memset(out, 0, NeededBytes(adapters));
  auto* extra = reinterpret_cast<IP_ADDR_STRING*>(out + adapters.size());
  for (size_t i = 0; i < adapters.size(); ++i) {
    const auto& a = adapters[i];
    IP_ADAPTER_INFO* info = out + i;
    info->Next = i + 1 < adapters.size() ? out + i + 1 : nullptr;
    info->ComboIndex = a.index;
    CopyText(info->AdapterName, a.name);
    CopyText(info->Description, a.description);
    info->AddressLength = static_cast<UINT>(std::min<size_t>(a.address.size(), MAX_ADAPTER_ADDRESS_LENGTH));
    if (info->AddressLength != 0) std::memcpy(info->Address, a.address.data(), info->AddressLength);
    info->Index = a.index;
    info->Type = a.type;
    FillAddress(&info->IpAddressList, a.ipv4.empty() ? std::string("0.0.0.0") : a.ipv4[0]);
    IP_ADDR_STRING* last = &info->IpAddressList;
    for (size_t k = 1; k < a.ipv4.size(); ++k) {
      FillAddress(extra, a.ipv4[k]);
      last->Next = extra;
      // extra moves on across adapters and is not reset, so each adapter's strings follow those of
      // the one before.
      last = extra++;
    }
  }
}

}  // namespace

// The settings are copied under the lock and the machine is scanned after its release, so a slow
// scan does not block the setters. The size check and the fill use the same list. If an interface
// appears between a caller's two calls, the second can again return ERROR_BUFFER_OVERFLOW with a
// larger size.
extern "C" ULONG WINAPI GetAdaptersInfo(PIP_ADAPTER_INFO adapterInfo, PULONG size) {
  gCalls.fetch_add(1, std::memory_order_relaxed);
  std::vector<winapi_sim::AdapterSpec> adapters;
  bool injected;
  std::string root;
  {
    std::lock_guard<std::mutex> hold(C().lock);
    // An injected failure comes before the check for a null size and leaves *size untouched.
    if (C().failure != ERROR_SUCCESS) return C().failure;
    injected = C().injected;
    if (injected) adapters = C().table;
    root = C().sysfsRoot;
  }
  if (size == nullptr) return ERROR_INVALID_PARAMETER;
  if (!injected) adapters = MachineAdapters(root);
  if (adapters.empty()) return ERROR_NO_DATA;
  size_t needed = NeededBytes(adapters);
  if (adapterInfo == nullptr || *size < needed) {
    *size = static_cast<ULONG>(needed);
    return ERROR_BUFFER_OVERFLOW;
  }
  Fill(adapters, adapterInfo);
  return ERROR_SUCCESS;
}

namespace winapi_sim {

void SetAdapterTable(const std::vector<AdapterSpec>& adapters) {
  std::lock_guard<std::mutex> hold(C().lock);
  C().injected = true;
  C().table = adapters;
}

// Also cancels an injected failure, but keeps the sysfs root and the call count.
void ClearAdapterTable() {
  std::lock_guard<std::mutex> hold(C().lock);
  C().injected = false;
  C().table.clear();
  C().failure = ERROR_SUCCESS;
}

// Stays in force for later calls until it is set to ERROR_SUCCESS or the table is cleared.
void SetAdaptersInfoFailure(DWORD error) {
  std::lock_guard<std::mutex> hold(C().lock);
  C().failure = error;
}

uint64_t AdaptersInfoCalls() { return gCalls.load(std::memory_order_relaxed); }
void ResetAdaptersInfoCalls() { gCalls.store(0, std::memory_order_relaxed); }

void SetSysfsRoot(const std::string& root) {
  std::lock_guard<std::mutex> hold(C().lock);
  C().sysfsRoot = root;
}

// The order matters. Loopback wins over everything, and the wireless flag wins over the link type
// because Linux wireless interfaces commonly report ARPHRD_ETHER.
UINT AdapterTypeFor(unsigned short linkType, bool wireless) {
  if (linkType == ARPHRD_LOOPBACK) return MIB_IF_TYPE_LOOPBACK;
  if (wireless || linkType == ARPHRD_IEEE80211 || linkType == ARPHRD_IEEE80211_PRISM ||
      linkType == ARPHRD_IEEE80211_RADIOTAP) {
    return IF_TYPE_IEEE80211;
  }
  switch (linkType) {
    case ARPHRD_ETHER:
    case ARPHRD_EETHER:
      return MIB_IF_TYPE_ETHERNET;
    case ARPHRD_IEEE802_TR:
      return MIB_IF_TYPE_TOKENRING;
    case ARPHRD_PPP:
      return MIB_IF_TYPE_PPP;
    case ARPHRD_SLIP:
    case ARPHRD_CSLIP:
      return MIB_IF_TYPE_SLIP;
    case ARPHRD_IEEE1394:
      return IF_TYPE_IEEE1394;
    case ARPHRD_TUNNEL:
    case ARPHRD_TUNNEL6:
    case ARPHRD_SIT:
    case ARPHRD_IPGRE:
    // TUN devices report this type. SysfsLinkType also falls back to it, so an interface whose
    // type cannot be read counts as a tunnel.
    case ARPHRD_NONE:
      return IF_TYPE_TUNNEL;
    default:
      return MIB_IF_TYPE_OTHER;
  }
}

}  // namespace winapi_sim
