// ferrolink_shutdown: takes one Ferrolink adapter's CAN network interface down at shut-down.
//
//   ferrolink_shutdown            prints its version line
//   ferrolink_shutdown <ifname>   sets <ifname> down; exit status 0, or 255 on any failure
//
// The socket is set up as fctl's adapter link sets up its own; binding it proves the name belongs to a
// CAN interface before libsocketcan sets that interface down over netlink. The tool prints nothing on
// failure (libsocketcan may print its own diagnostics to standard error).
#include <libsocketcan.h>
#include <linux/can.h>
#include <linux/can/raw.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

// Held process-wide: a failure before the interface is looked up leaves it to the exit to close.
int g_socket = -1;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::puts("ferrolink_shutdown 1.0.0");
    return 0;
  }
  if (argc > 2) return -1;

  g_socket = socket(PF_CAN, SOCK_RAW, CAN_RAW);
  if (g_socket < 0) return -1;
  const int on = 1;
  if (setsockopt(g_socket, SOL_CAN_RAW, CAN_RAW_FD_FRAMES, &on, sizeof on) != 0) return -1;

  const char* name = argv[1];
  const size_t length = strnlen(name, IFNAMSIZ);
  if (length >= IFNAMSIZ) return -1;  // more than 15 characters

  ifreq request{};
  std::memcpy(request.ifr_name, name, length);
  int result = ioctl(g_socket, SIOCGIFINDEX, &request) == 0 ? 0 : -1;
  if (result == 0) {
    sockaddr_can address{};
    address.can_family = AF_CAN;
    address.can_ifindex = request.ifr_ifindex;
    result = bind(g_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ? 0 : -1;
  }
  if (result == 0) result = can_do_stop(name);
  close(g_socket);
  return result;
}
