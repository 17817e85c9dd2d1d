// LinkSystem: the system calls of the adapter link as a small table of operations, so tests can put
// a simulated adapter driver behind the link. RealLinkSystem makes the calls themselves; it is what
// the tool always uses.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <string>
#include <vector>

struct can_berr_counter;
struct can_device_stats;

namespace nFctl {

class LinkSystem {
 public:
  virtual ~LinkSystem() = default;

  // The socket calls, with their results and errno.
  virtual int Socket(int domain, int type, int protocol) = 0;
  virtual int SetSockOpt(int fd, int level, int name, const void* value, socklen_t length) = 0;
  virtual int Ioctl(int fd, unsigned long request, void* argument) = 0;
  virtual int Bind(int fd, const sockaddr* address, socklen_t length) = 0;
  virtual ssize_t Send(int fd, const void* data, size_t length, int flags) = 0;
  virtual ssize_t ReceiveMessage(int fd, msghdr* message, int flags) = 0;
  virtual int Close(int fd) = 0;
  // The system's interface names in the order if_nameindex lists them; empty when it fails.
  virtual std::vector<std::string> InterfaceNames() = 0;
  // libsocketcan's readers: 0 on success.
  virtual int CanGetState(const char* name, int* state) = 0;
  virtual int CanGetBerrCounter(const char* name, can_berr_counter* counter) = 0;
  virtual int CanGetDeviceStats(const char* name, can_device_stats* stats) = 0;
};

LinkSystem& RealLinkSystem();

}  // namespace nFctl
