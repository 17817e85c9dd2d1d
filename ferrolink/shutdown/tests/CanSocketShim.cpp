// Test-only preload for ferrolink_shutdown on a machine without CAN sockets: it lets the tool's CAN
// socket and its option succeed, so a test can see how far the tool gets, and logs each step to the
// file named by FERROLINK_SHIM_LOG, one line each:
//   socket | fd_frames | ifindex <name> | bind | can_do_stop <name>
// The interface lookup is the real one (an AF_UNIX socket stands in for the CAN socket); binding is
// always refused, as no interface here is a CAN interface, and can_do_stop is never the real one, so
// no test can set a host interface down. Without FERROLINK_SHIM_LOG every call passes through.
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/can.h>
#include <linux/can/raw.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int g_can_socket = -1;

const char* LogPath() { return std::getenv("FERROLINK_SHIM_LOG"); }

void Log(const std::string& line) {
  int fd = ::open(LogPath(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string text = line + "\n";
  ssize_t ignored = ::write(fd, text.data(), text.size());
  (void)ignored;
  ::close(fd);
}

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int socket(int domain, int type, int protocol) {
  static auto real = Next<int (*)(int, int, int)>("socket");
  if (LogPath() == nullptr || domain != PF_CAN) return real(domain, type, protocol);
  Log("socket");
  g_can_socket = real(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  return g_can_socket;
}

int setsockopt(int fd, int level, int name, const void* value, socklen_t length) {
  static auto real = Next<int (*)(int, int, int, const void*, socklen_t)>("setsockopt");
  if (fd < 0 || fd != g_can_socket) return real(fd, level, name, value, length);
  if (level == SOL_CAN_RAW && name == CAN_RAW_FD_FRAMES && length == sizeof(int) &&
      *static_cast<const int*>(value) == 1) {
    Log("fd_frames");
    return 0;
  }
  errno = ENOPROTOOPT;
  return -1;
}

int ioctl(int fd, unsigned long request, ...) {
  static auto real = Next<int (*)(int, unsigned long, ...)>("ioctl");
  va_list args;
  va_start(args, request);
  void* argument = va_arg(args, void*);
  va_end(args);
  if (fd >= 0 && fd == g_can_socket && request == SIOCGIFINDEX) {
    const ifreq* r = static_cast<const ifreq*>(argument);
    Log("ifindex " + std::string(r->ifr_name, strnlen(r->ifr_name, IFNAMSIZ)));
  }
  return real(fd, request, argument);
}

int bind(int fd, const sockaddr* address, socklen_t length) {
  static auto real = Next<int (*)(int, const sockaddr*, socklen_t)>("bind");
  if (fd < 0 || fd != g_can_socket) return real(fd, address, length);
  Log("bind");
  errno = ENODEV;
  return -1;
}

int can_do_stop(const char* name) {
  if (LogPath() != nullptr) Log(std::string("can_do_stop ") + name);
  errno = ENODEV;
  return -1;
}

}  // extern "C"
