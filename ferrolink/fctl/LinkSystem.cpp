/*
 * Passes each operation of the link unchanged to the matching socket call or libsocketcan reader,
 * leaving results and errno as the system set them. Listing the interfaces is the one operation
 * with logic of its own. A single shared instance serves the whole process.
 */
#include "LinkSystem.h"

#include <libsocketcan.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace nFctl {

namespace {

class Real final : public LinkSystem {
 public:
  int Socket(int domain, int type, int protocol) override { return ::socket(domain, type, protocol); }
  int SetSockOpt(int fd, int level, int name, const void* value, socklen_t length) override {
    return ::setsockopt(fd, level, name, value, length);
  }
  int Ioctl(int fd, unsigned long request, void* argument) override { return ::ioctl(fd, request, argument); }
  int Bind(int fd, const sockaddr* address, socklen_t length) override { return ::bind(fd, address, length); }
  ssize_t Send(int fd, const void* data, size_t length, int flags) override { return ::send(fd, data, length, flags); }
  ssize_t ReceiveMessage(int fd, msghdr* message, int flags) override { return ::recvmsg(fd, message, flags); }
  int Close(int fd) override { return ::close(fd); }
  std::vector<std::string> InterfaceNames() override {
    std::vector<std::string> names;
    struct if_nameindex* list = ::if_nameindex();
    if (list == nullptr) return names;
    // The array ends with an entry whose name is null. The names are copied into strings because
    // freeing the list frees them too.
    for (const struct if_nameindex* i = list; i->if_name != nullptr; ++i) names.emplace_back(i->if_name);
    ::if_freenameindex(list);
    return names;
  }
  int CanGetState(const char* name, int* state) override { return ::can_get_state(name, state); }
  int CanGetBerrCounter(const char* name, can_berr_counter* counter) override {
    return ::can_get_berr_counter(name, counter);
  }
  int CanGetDeviceStats(const char* name, can_device_stats* stats) override {
    return ::can_get_device_stats(name, stats);
  }
};

}  // namespace

LinkSystem& RealLinkSystem() {
  // Never deleted, so the reference stays valid even in destructors that run at exit.
  static Real* real = new Real();
  return *real;
}

}  // namespace nFctl
