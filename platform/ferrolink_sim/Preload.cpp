// libferrolink_sim_preload.so: the simulated adapter driver for a real program. Preloaded, it loads
// the simulator's state from the file named by FERROLINK_SIM_STATE and intercepts:
//   socket(PF_CAN, SOCK_RAW, CAN_RAW)   -> an eventfd standing for a simulated CAN socket;
//   setsockopt, bind and close          -> on such descriptors;
//   ioctl                               -> SIOCGIFHWADDR/INDEX/MTU/FLAGS for simulated interface
//                                          names, SIOCDEVPRIVATE + 2 and + 3 on simulated sockets;
//   if_nameindex, if_freenameindex      -> the system's interfaces (minus simulated names) and the
//                                          visible simulated ones.
// Everything else goes to the next definition. The state is written back to the file after every
// change. The library takes itself out of LD_PRELOAD, so programs the process starts run unsimulated.
#include <dlfcn.h>
#include <linux/can.h>
#include <net/if.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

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
  return fd;
}

int setsockopt(int fd, int level, int name, const void* value, socklen_t length) __THROW {
  static auto real = Next<int (*)(int, int, int, const void*, socklen_t)>("setsockopt");
  Initialize();
  if (!gActive || !detail::IsSimulatedSocket(fd)) return real(fd, level, name, value, length);
  InsideSimulator inside;
  return SetSockOpt(fd, level, name, value, length);
}

int bind(int fd, const struct sockaddr* address, socklen_t length) __THROW {
  static auto real = Next<int (*)(int, const struct sockaddr*, socklen_t)>("bind");
  Initialize();
  if (!gActive || !detail::IsSimulatedSocket(fd)) return real(fd, address, length);
  InsideSimulator inside;
  return Bind(fd, address, length);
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
  if (gActive && detail::IoctlIfSimulated(fd, request, argument, &result)) {
    int error = errno;
    SaveIfChanged();
    errno = error;
    return result;
  }
  return real(fd, request, argument);
}

int close(int fd) {
  static auto real = Next<int (*)(int)>("close");
  if (gInsideSimulator == 0) {
    Initialize();
    if (gActive && detail::IsSimulatedSocket(fd)) detail::ForgetSocket(fd);
  }
  return real(fd);
}

struct if_nameindex* if_nameindex(void) __THROW {
  static auto real = Next<struct if_nameindex* (*)(void)>("if_nameindex");
  static auto realFree = Next<void (*)(struct if_nameindex*)>("if_freenameindex");
  Initialize();
  if (!gActive) return real();
  InsideSimulator inside;
  std::vector<std::string> simulated;
  if (!detail::PollAdapterInterfaces(simulated)) {
    SaveIfChanged();
    return nullptr;
  }
  SaveIfChanged();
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

}  // extern "C"
