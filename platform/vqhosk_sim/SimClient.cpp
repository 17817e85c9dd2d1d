// The client side: what user space and the kernel do with a loaded driver.
#include <map>

#include "SimCommon.h"
#include "VqhoskSim.h"

namespace vqhosk_sim {
namespace {

// One open file: session is the pointer the driver's open left behind, and maps holds the live
// mappings that Close must undo.
struct OpenHandle {
  void* session;
  std::map<int, std::pair<void*, uint32_t>> maps;  // id -> (map object, user address)
};

// Released before each call into the module or driver, so a callback that comes back into this
// client does not deadlock.
std::mutex gMutex;
ModuleEntry gModule{nullptr, nullptr};
bool gLoaded = false;
std::map<int, OpenHandle> gHandles;
// Neither counter is rewound by ResetClient, so an old descriptor or map id does not match a newer
// one.
int gNextFd = 3;
int gNextMap = 1;

bool SessionOf(int fd, void** session) {
  std::lock_guard<std::mutex> lock(gMutex);
  auto it = gHandles.find(fd);
  if (it == gHandles.end()) return false;
  *session = it->second.session;
  return true;
}

}  // namespace

// Forgets the records without calling the module's cleanup or the driver's close and unmap
// callbacks.
void ResetClient() {
  std::lock_guard<std::mutex> lock(gMutex);
  gModule = {nullptr, nullptr};
  gLoaded = false;
  gHandles.clear();
}

int LoadModule(ModuleEntry entry) {
  {
    std::lock_guard<std::mutex> lock(gMutex);
    if (gLoaded) {
      ReportError("module loaded twice");
      return kNotLoaded;
    }
  }
  int result = entry.init();
  // A module whose init failed gets no cleanup call, so init has to undo its own registration
  // before it returns an error.
  if (result != 0) {
    if (DriverRegistered()) {
      ReportError("module load failed while its driver stays registered");
    }
    return result;
  }
  std::lock_guard<std::mutex> lock(gMutex);
  gModule = entry;
  gLoaded = true;
  return 0;
}

bool UnloadModule() {
  ModuleEntry entry;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    // An open handle keeps the module loaded, because Close still needs the driver's callbacks.
    if (!gLoaded || !gHandles.empty()) return false;
    entry = gModule;
  }
  // Leftovers can be judged only after cleanup has run; they are reported, but the unload still
  // completes.
  entry.cleanup();
  if (DriverRegistered()) ReportError("module unloaded with its driver still registered");
  if (!Interfaces().empty()) ReportError("module unloaded with interfaces still registered");
  if (!Properties().empty()) ReportError("module unloaded with properties still registered");
  std::lock_guard<std::mutex> lock(gMutex);
  gLoaded = false;
  gModule = {nullptr, nullptr};
  return true;
}

bool ModuleLoaded() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gLoaded;
}

size_t OpenHandles() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gHandles.size();
}

int32_t Open(nVQHOSK_tInterfaceHandle interface, int* fd) {
  nVQHOSK100_tDriver* driver = RegisteredDriver();
  void* context = nullptr;
  if (driver == nullptr) return kNotLoaded;
  if (!InterfaceOpenContext(interface, &context)) return kNoSuchHandle;
  // The pointer works both ways: it goes in holding the context the interface was registered with,
  // and what it holds afterwards is stored as the session. On failure no descriptor is used up and
  // *fd stays as it was.
  int32_t result = driver->open(nullptr, &context);
  if (result != 0) return result;
  std::lock_guard<std::mutex> lock(gMutex);
  *fd = gNextFd++;
  gHandles[*fd] = OpenHandle{context, {}};
  return 0;
}

void Close(int fd) {
  OpenHandle handle;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    auto it = gHandles.find(fd);
    if (it == gHandles.end()) return;
    handle = it->second;
    // Taking the entry out first means a second Close finds nothing, so the driver sees one close
    // for each handle.
    gHandles.erase(it);
  }
  nVQHOSK100_tDriver* driver = RegisteredDriver();
  // Mappings go before the handle, as a process's mappings do at its exit.
  for (const auto& map : handle.maps) {
    driver->unmapMemory(map.second.first);
    ReleaseUserRange(map.second.second);
  }
  driver->close(handle.session);
}

int32_t Ioctl(int fd, uint32_t code, uint32_t argumentAddress) {
  void* session;
  if (!SessionOf(fd, &session)) return kNoSuchHandle;
  return RegisteredDriver()->ioctl(session, code, argumentAddress);
}

int32_t Read(int fd, uint32_t address, uint32_t count, uint32_t* done) {
  void* session;
  if (!SessionOf(fd, &session)) return kNoSuchHandle;
  return RegisteredDriver()->read(session, address, count, nullptr, done);
}

int32_t Write(int fd, uint32_t address, uint32_t count, uint32_t* done) {
  void* session;
  if (!SessionOf(fd, &session)) return kNoSuchHandle;
  return RegisteredDriver()->write(session, address, count, nullptr, done);
}

int32_t Map(int fd, uint32_t key, uint32_t size, bool writable, Mapping* mapping) {
  void* session;
  if (!SessionOf(fd, &session)) return kNoSuchHandle;
  if (size == 0) return -51009;  // the kernel refuses an empty mapping itself
  // The address range is reserved before the callback because the driver receives this object as
  // its description of the user mapping. If no range is available, the driver is not called.
  SimUserMap map{size, ReserveUserRange(size), writable ? uint32_t{kVQHOSKAccessWritable} : 0u,
                 {}, {}};
  if (map.address == 0) return kNotMapped;
  uint32_t mapped = 0;
  void* object = nullptr;
  int32_t result = RegisteredDriver()->mapMemory(
      session, key, reinterpret_cast<nVQHOSK_tUserMemMap>(&map), &mapped, &object);
  // Success needs both a zero result and exactly one reported mapping; a zero result with none
  // becomes kNotMapped. The driver gets no unmap call on this path, so it must have cleaned up by
  // itself.
  if (result != 0 || mapped != 1) {
    if (mapped != 0) ReportError("map callback failed but reported a mapping");
    ReleaseUserRange(map.address);
    return result != 0 ? result : kNotMapped;
  }
  std::lock_guard<std::mutex> lock(gMutex);
  auto it = gHandles.find(fd);
  int id = gNextMap++;
  it->second.maps[id] = {object, map.address};
  mapping->id = id;
  mapping->address = map.address;
  mapping->size = size;
  mapping->physicalCalls = map.physicalCalls;
  mapping->pageListCalls = map.pageListCalls;
  return 0;
}

// Map ids are unique across handles, so the id alone finds the owner. The entry is erased before
// the driver is called, which keeps a later Close from unmapping it again; an unknown id does
// nothing.
void Unmap(const Mapping& mapping) {
  std::pair<void*, uint32_t> map{nullptr, 0};
  {
    std::lock_guard<std::mutex> lock(gMutex);
    for (auto& handle : gHandles) {
      auto it = handle.second.maps.find(mapping.id);
      if (it != handle.second.maps.end()) {
        map = it->second;
        handle.second.maps.erase(it);
        break;
      }
    }
  }
  if (map.first == nullptr) return;
  RegisteredDriver()->unmapMemory(map.first);
  ReleaseUserRange(map.second);
}

}  // namespace vqhosk_sim
