/*
 * Builds the adapter list in one walk over the result of getifaddrs. That result has a separate
 * entry for each address, so RecordFor gathers the entries of one interface name into one record.
 * IPv4 and IPv6 entries add an address, and packet entries supply the MAC through an ioctl. Scope
 * guards free the list and the socket on each way out.
 */
#include "vq/zel/osdep/LocalAdapters.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "vq/zel/osdep/RetryOnInterrupt.h"

namespace vq {
namespace zel {
namespace osdep {

namespace {

struct FreeInterfaces {
  void operator()(ifaddrs* list) const { freeifaddrs(list); }
};

// Not copyable, because two owners would close the same descriptor twice.
class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int Get() const { return fd_; }

 private:
  int fd_;
};

// The interface's MAC text through SIOCGIFHWADDR, or kNoMacAddress when the request fails.
WideString HardwareAddress(int fd, const char* name) {
  ifreq request;
  std::memset(&request, 0, sizeof request);
  const size_t length = std::strlen(name);
  // A name that fills the whole field is refused, since the terminator comes from the zeroed byte
  // after the copied name.
  if (length >= sizeof request.ifr_name) return WideString(kNoMacAddress);
  std::memcpy(request.ifr_name, name, length);
  if (RetryOnInterrupt([&] { return ioctl(fd, SIOCGIFHWADDR, &request); }) != 0) {
    return WideString(kNoMacAddress);
  }
  // Read as unsigned: where char is signed, a byte 0xab would widen to a negative int and print as
  // ffffffab.
  const unsigned char* b = reinterpret_cast<const unsigned char*>(request.ifr_hwaddr.sa_data);
  // Six pairs of digits, five colons and the terminator: 12 + 5 + 1 = 18.
  wchar_t text[18];
  std::swprintf(text, 18, L"%02x:%02x:%02x:%02x:%02x:%02x", b[0], b[1], b[2], b[3], b[4], b[5]);
  return WideString(text);
}

// The reference holds only until the next record is added, because push_back may move the records.
// Use it at once and do not keep it across calls.
AdapterRecord& RecordFor(std::vector<AdapterRecord>& adapters, const char* name) {
  for (AdapterRecord& record : adapters) {
    if (strcasecmp(record.name.Data(), name) == 0) return record;
  }
  // Starts with kNoMacAddress, which stays when no packet entry follows for this name.
  adapters.push_back(AdapterRecord{NarrowString(name), WideString(kNoMacAddress), {}});
  return adapters.back();
}

}  // namespace

bool KernelAdapterReader::Read(std::vector<AdapterRecord>& adapters) {
  adapters.clear();
  ifaddrs* raw = nullptr;
  if (RetryOnInterrupt([&] { return getifaddrs(&raw); }) != 0) return false;
  const std::unique_ptr<ifaddrs, FreeInterfaces> list(raw);

  // Only a handle for the ioctl; nothing is bound to it or sent through it.
  const int fd = RetryOnInterrupt([] { return socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0); });
  if (fd < 0) return false;
  const Socket socketGuard(fd);

  for (const ifaddrs* entry = list.get(); entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_name == nullptr) continue;
    switch (entry->ifa_addr->sa_family) {
      case AF_INET:
        RecordFor(adapters, entry->ifa_name)
            .addresses.push_back(IPAddress(entry->ifa_addr, sizeof(sockaddr_in)));
        break;
      case AF_INET6:
        RecordFor(adapters, entry->ifa_name)
            .addresses.push_back(IPAddress(entry->ifa_addr, sizeof(sockaddr_in6)));
        break;
      case AF_PACKET:
        RecordFor(adapters, entry->ifa_name).mac = HardwareAddress(fd, entry->ifa_name);
        break;
      default:
        break;
    }
  }
  return true;
}

}  // namespace osdep
}  // namespace zel
}  // namespace vq
