// libferrolink_sim_preload.so: the simulated adapter driver for a real program. Preloaded, it loads
// the simulator's state from the file named by FERROLINK_SIM_STATE and intercepts:
//   socket(PF_CAN, SOCK_RAW, CAN_RAW)   -> an eventfd standing for a simulated CAN socket;
//   setsockopt, bind and close          -> on such descriptors;
//   ioctl                               -> SIOCGIFHWADDR/INDEX/MTU/FLAGS for simulated interface
//                                          names, SIOCDEVPRIVATE + 2 and + 3 on simulated sockets;
//   if_nameindex, if_freenameindex      -> the system's interfaces (minus simulated names) and the
//                                          visible simulated ones;
//   can_do_stop                         -> logged, then libsocketcan's own.
// Interface ioctls on a simulated socket for names the simulator does not know reach the system's
// interfaces, as on any socket. Everything else goes to the next definition. With FERROLINK_SIM_LOG
// set, each call served is logged (see FerrolinkSim.h). The state is written back to the file after every
// change. The library takes itself out of LD_PRELOAD, so programs the process starts run unsimulated.
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/can.h>
#include <linux/can/raw.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "Simulator.h"

namespace {

using namespace ferrolink_sim;

// Only constant-initialised globals: the library's constructor may run before the dynamic
// initialisers of this file.
std::once_flag gOnce;
bool gActive = false;
std::string* gStatePath = nullptr;
std::mutex gListsMutex;
std::set<struct if_nameindex*>* gLists = nullptr;  // lists this library handed out
std::string* gLogPath = nullptr;

void DropSelfFromPreload() {
  const char* preload = std::getenv("LD_PRELOAD");
  Dl_info info;
  if (preload == nullptr || dladdr(reinterpret_cast<void*>(&DropSelfFromPreload), &info) == 0 || info.dli_fname == nullptr) {
    return;
  }
  std::string kept;
  std::string list = preload;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find_first_of(": ", start);
    if (end == std::string::npos) end = list.size();
    const std::string entry = list.substr(start, end - start);
    if (!entry.empty() && entry != info.dli_fname) kept += (kept.empty() ? "" : ":") + entry;
    start = end + 1;
  }
  if (kept.empty()) {
    unsetenv("LD_PRELOAD");
  } else {
    setenv("LD_PRELOAD", kept.c_str(), 1);
  }
}

void Initialize() {
  std::call_once(gOnce, [] {
    const char* path = std::getenv(kStateVariable);
    if (path != nullptr && *path != '\0') {
      gStatePath = new std::string(path);
      gActive = LoadState(*gStatePath);
    }
    const char* log = std::getenv(kLogVariable);
    if (gActive && log != nullptr && *log != '\0') gLogPath = new std::string(log);
    gLists = new std::set<struct if_nameindex*>();
    DropSelfFromPreload();
  });
}

// The simulator's own file writes close their descriptors through this library's close; while a
// call into the simulator runs (holding its lock), close goes straight to the system.
thread_local int gInsideSimulator = 0;
struct InsideSimulator {
  InsideSimulator() { ++gInsideSimulator; }
  ~InsideSimulator() { --gInsideSimulator; }
};

void SaveIfChanged() {
  if (detail::TakeDirty()) SaveState(*gStatePath);
}

template <class F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// "ok" for a call that succeeded, else the name of its errno.
std::string Outcome(long result) {
  if (result >= 0) return "ok";
  const char* name = strerrorname_np(errno);
  return name != nullptr ? name : std::to_string(errno);
}

// Appends one line to the call log; errno survives it.
void Log(const std::string& line) {
  if (gLogPath == nullptr) return;
  static auto realClose = Next<int (*)(int)>("close");
  const int error = errno;
  const int fd = ::open(gLogPath->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) {
    const std::string text = line + "\n";
    const ssize_t ignored = ::write(fd, text.data(), text.size());
    (void)ignored;
    realClose(fd);
  }
  errno = error;
}

std::string OptionName(int level, int name) {
  if (level == SOL_CAN_RAW && name == CAN_RAW_FD_FRAMES) return "CAN_RAW_FD_FRAMES";
  if (level == SOL_SOCKET && name == SO_TIMESTAMPING_OLD) return "SO_TIMESTAMPING_OLD";
  if (level == SOL_SOCKET && name == SO_TIMESTAMPING_NEW) return "SO_TIMESTAMPING_NEW";
  return std::to_string(level) + "/" + std::to_string(name);
}

bool IsInterfaceRequest(unsigned long request) {
  return request == SIOCGIFHWADDR || request == SIOCGIFINDEX || request == SIOCGIFMTU || request == SIOCGIFFLAGS;
}

std::string RequestName(unsigned long request) {
  switch (request) {
    case SIOCGIFHWADDR: return "SIOCGIFHWADDR";
    case SIOCGIFINDEX: return "SIOCGIFINDEX";
    case SIOCGIFMTU: return "SIOCGIFMTU";
    case SIOCGIFFLAGS: return "SIOCGIFFLAGS";
    default:
      if (request >= SIOCDEVPRIVATE && request < SIOCDEVPRIVATE + 16) return "SIOCDEVPRIVATE+" + std::to_string(request - SIOCDEVPRIVATE);
      return std::to_string(request);
  }
}

__attribute__((constructor)) void LoadAtStart() { Initialize(); }

}  // namespace

extern "C" {

int socket(int domain, int type, int protocol) __THROW {
  static auto real = Next<int (*)(int, int, int)>("socket");
  Initialize();
  if (!gActive || domain != PF_CAN) return real(domain, type, protocol);
  if ((type & ~(SOCK_CLOEXEC | SOCK_NONBLOCK)) != SOCK_RAW || protocol != CAN_RAW) {
    errno = EPROTONOSUPPORT;
    return -1;
  }
  int fd = eventfd(0, (type & SOCK_CLOEXEC) != 0 ? EFD_CLOEXEC : 0);
  InsideSimulator inside;
  if (fd >= 0) detail::AdoptSocket(fd);
  Log("socket: " + Outcome(fd));
  return fd;
}

int setsockopt(int fd, int level, int name, const void* value, socklen_t length) __THROW {
  static auto real = Next<int (*)(int, int, int, const void*, socklen_t)>("setsockopt");
  Initialize();
  if (!gActive || !detail::IsSimulatedSocket(fd)) return real(fd, level, name, value, length);
  InsideSimulator inside;
  const int result = SetSockOpt(fd, level, name, value, length);
  Log("setsockopt " + OptionName(level, name) + ": " + Outcome(result));
  return result;
}

int bind(int fd, const struct sockaddr* address, socklen_t length) __THROW {
  static auto real = Next<int (*)(int, const struct sockaddr*, socklen_t)>("bind");
  Initialize();
  if (!gActive || !detail::IsSimulatedSocket(fd)) return real(fd, address, length);
  InsideSimulator inside;
  const int result = Bind(fd, address, length);
  if (gLogPath != nullptr) {
    const int error = errno;
    sockaddr_can can{};
    if (address != nullptr) std::memcpy(&can, address, std::min<size_t>(length, sizeof can));
    Log("bind " + detail::InterfaceNameOfIndex(can.can_ifindex) + ": " + Outcome(result));
    errno = error;
  }
  return result;
}

int ioctl(int fd, unsigned long request, ...) __THROW {
  static auto real = Next<int (*)(int, unsigned long, ...)>("ioctl");
  va_list arguments;
  va_start(arguments, request);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  Initialize();
  InsideSimulator inside;
  int result = 0;
  bool served = gActive && detail::IoctlIfSimulated(fd, request, argument, &result);
  if (!served && gActive && argument != nullptr && IsInterfaceRequest(request) && detail::IsSimulatedSocket(fd)) {
    result = detail::SystemInterfaceRequest(request, static_cast<ifreq*>(argument));
    served = true;
  }
  if (served) {
    int error = errno;
    SaveIfChanged();
    if (gLogPath != nullptr) {
      const ifreq* r = static_cast<const ifreq*>(argument);
      errno = error;
      Log("ioctl " + RequestName(request) + " " + std::string(r->ifr_name, strnlen(r->ifr_name, IFNAMSIZ)) + ": " + Outcome(result));
    }
    errno = error;
    return result;
  }
  return real(fd, request, argument);
}

int close(int fd) {
  static auto real = Next<int (*)(int)>("close");
  bool simulated = false;
  if (gInsideSimulator == 0) {
    Initialize();
    if (gActive && detail::IsSimulatedSocket(fd)) {
      detail::ForgetSocket(fd);
      simulated = true;
    }
  }
  const int result = real(fd);
  if (simulated) Log("close: " + Outcome(result));
  return result;
}

struct if_nameindex* if_nameindex(void) __THROW {
  static auto real = Next<struct if_nameindex* (*)(void)>("if_nameindex");
  static auto realFree = Next<void (*)(struct if_nameindex*)>("if_freenameindex");
  Initialize();
  if (!gActive) return real();
  InsideSimulator inside;
  std::vector<std::string> simulated;
  const bool polled = detail::PollAdapterInterfaces(simulated);
  const int error = errno;
  SaveIfChanged();
  errno = error;
  Log(std::string("if_nameindex: ") + Outcome(polled ? 0 : -1));
  if (!polled) return nullptr;
  std::vector<std::pair<unsigned, std::string>> entries;
  if (struct if_nameindex* system = real()) {
    for (struct if_nameindex* i = system; i->if_name != nullptr; ++i) {
      if (!detail::IsAdapterInterface(i->if_name)) entries.emplace_back(i->if_index, i->if_name);
    }
    realFree(system);
  }
  unsigned index = 100000;
  for (const std::string& name : simulated) entries.emplace_back(index++, name);
  auto* list = static_cast<struct if_nameindex*>(std::calloc(entries.size() + 1, sizeof(struct if_nameindex)));
  if (list == nullptr) return nullptr;
  for (size_t i = 0; i < entries.size(); ++i) {
    list[i].if_index = entries[i].first;
    list[i].if_name = strdup(entries[i].second.c_str());
  }
  std::lock_guard<std::mutex> guard(gListsMutex);
  gLists->insert(list);
  return list;
}

void if_freenameindex(struct if_nameindex* list) __THROW {
  static auto realFree = Next<void (*)(struct if_nameindex*)>("if_freenameindex");
  Initialize();
  {
    std::lock_guard<std::mutex> guard(gListsMutex);
    if (list == nullptr || gLists->erase(list) == 0) {
      realFree(list);
      return;
    }
  }
  for (struct if_nameindex* i = list; i->if_name != nullptr; ++i) std::free(i->if_name);
  std::free(list);
}

// Passed on to libsocketcan; logged so tests can tell whether a program got this far.
int can_do_stop(const char* name) {
  static auto real = Next<int (*)(const char*)>("can_do_stop");
  Initialize();
  const int result = real != nullptr ? real(name) : -1;
  Log(std::string("can_do_stop ") + (name != nullptr ? name : "") + ": " + (result == 0 ? "ok" : "failed"));
  return result;
}

}  // extern "C"
