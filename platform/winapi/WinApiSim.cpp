// The module registry, thread-local storage, message boxes and process exit of the Windows-API
// stand-in. Module images are small zeroed blocks with just the header fields that readers of a
// module's headers use; they are never freed, so a handle is never reused.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "winapi_sim.h"
#include "windows.h"

namespace {

// The furthest write into an image is the minor version, two bytes at 0x80 + 0x44 + 2 = 0xC6, so
// the headers end well inside 0x200 bytes. A field added further out must still fit this size.
constexpr size_t kImageBytes = 0x200;
constexpr size_t kNtHeadersOffsetField = 0x3C;  // DOS header: offset of the NT headers
constexpr uint32_t kNtHeadersOffset = 0x80;
constexpr size_t kOptionalHeaderMagicAt = 0x18;  // from the NT headers
constexpr size_t kImageVersionAt = 0x44;         // major version; the minor version follows
constexpr uint16_t kPe32Magic = 0x10B;

void StoreLE16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// Writes the low half first, so 0x80 is stored as the bytes 80 00 00 00 whatever the host's byte
// order.
void StoreLE32(uint8_t* p, uint32_t v) {
  StoreLE16(p, static_cast<uint16_t>(v));
  StoreLE16(p + 2, static_cast<uint16_t>(v >> 16));
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Comparing the lengths first keeps both indexes in range in the loop. Only A to Z are folded, so
// the result does not depend on the locale. b must not be null; ByName deals with null before it
// calls this.
bool SameNameIgnoringCase(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

// The address of image doubles as the module's handle, so the block must not be reallocated once
// Add has registered it. Unloading only clears loaded, and the record stays. The call counter is
// atomic because ProcAddress raises it while holding just a shared lock.
struct Module {
  std::unique_ptr<uint8_t[]> image;
  std::string name;
  std::string path;
  std::unordered_map<std::string, void*> exports;
  bool loaded = true;
  std::atomic<uint64_t> procAddressCalls{0};
};

std::string ExecutablePath() {
  char buf[4096];
  // readlink does not terminate the text, so the string is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "program";
  return std::string(buf, static_cast<size_t>(n));
}

class Registry {
 public:
  // Add runs here without the lock, which is fine because no other thread can reach the object
  // while it is being constructed. A path such as "/usr/bin/app" gives the name "app"; one without
  // a slash is used whole.
  Registry() {
    winapi_sim::ModuleSpec spec;
    spec.path = ExecutablePath();
    size_t slash = spec.path.rfind('/');
    spec.name = slash == std::string::npos ? spec.path : spec.path.substr(slash + 1);
    executable_ = Add(spec);
  }

  HMODULE Load(const winapi_sim::ModuleSpec& spec) {
    std::unique_lock<std::shared_mutex> hold(lock_);
    return Handle(Add(spec));
  }

  // Returns false for an unknown handle, a module already unloaded and the executable. The record
  // stays in modules_ and byImage_, so the old handle still resolves in Find and its call count
  // can still be read.
  bool Unload(HMODULE module) {
    std::unique_lock<std::shared_mutex> hold(lock_);
    Module* m = Find(module);
    if (m == nullptr || !m->loaded || m == executable_) return false;
    m->loaded = false;
    for (size_t i = 0; i < loaded_.size(); ++i) {
      if (loaded_[i] == m) {
        // erase keeps the remaining modules in load order, which decides the match in ByName when
        // names repeat.
        loaded_.erase(loaded_.begin() + static_cast<long>(i));
        break;
      }
    }
    return true;
  }

  void SetVersion(HMODULE module, uint16_t major, uint16_t minor) {
    std::unique_lock<std::shared_mutex> hold(lock_);
    Module* m = Find(module);
    if (m != nullptr) WriteVersion(m->image.get(), major, minor);
  }

  // Needs no lock: executable_ is set in the constructor and not changed afterwards.
  HMODULE Executable() const { return Handle(executable_); }

  // Replaces the whole table instead of merging into it. If a name occurs twice in exports, the
  // later entry wins.
  void SetExecutableExports(const winapi_sim::ExportTable& exports) {
    std::unique_lock<std::shared_mutex> hold(lock_);
    executable_->exports.clear();
    for (const auto& e : exports) executable_->exports[e.first] = e.second;
  }

  // A null name means the executable. Otherwise the earliest loaded module with that name wins,
  // and a later one of the same name is found only after the earlier one is unloaded.
  HMODULE ByName(const char* name) {
    if (name == nullptr) return Executable();
    std::shared_lock<std::shared_mutex> hold(lock_);
    for (Module* m : loaded_) {
      if (SameNameIgnoringCase(m->name, name)) return Handle(m);
    }
    return nullptr;
  }

  // The call is counted before the other checks, so lookups that fail on an unloaded module, an
  // ordinal or a missing name count too. An unknown handle has no counter to raise. A null handle
  // is unknown here, whereas FileName takes it as the executable.
  void* ProcAddress(HMODULE module, const char* name) {
    std::shared_lock<std::shared_mutex> hold(lock_);
    Module* m = Find(module);
    if (m == nullptr) return nullptr;
    m->procAddressCalls.fetch_add(1, std::memory_order_relaxed);
    // Small values are ordinals on Windows; this stand-in exports by name only.
    if (!m->loaded || reinterpret_cast<uintptr_t>(name) < 0x10000) return nullptr;
    // find builds a std::string from name, so null and ordinals have to be turned away before this
    // point.
    auto it = m->exports.find(name);
    return it == m->exports.end() ? nullptr : it->second;
  }

  // A result equal to size means the path was cut. For the 8-character "/bin/app", size 9 copies
  // all of it and returns 8, while size 5 stores "/bin" with its terminator and returns 5.
  DWORD FileName(HMODULE module, char* out, DWORD size) {
    std::shared_lock<std::shared_mutex> hold(lock_);
    Module* m = module == nullptr ? executable_ : Find(module);
    if (m == nullptr || !m->loaded || size == 0 || out == nullptr) return 0;
    const std::string& path = m->path;
    if (path.size() < size) {
      std::memcpy(out, path.c_str(), path.size() + 1);
      return static_cast<DWORD>(path.size());
    }
    std::memcpy(out, path.data(), size - 1);
    out[size - 1] = '\0';
    return size;
  }

  uint64_t ProcAddressCalls(HMODULE module) {
    std::shared_lock<std::shared_mutex> hold(lock_);
    Module* m = Find(module);
    return m == nullptr ? 0 : m->procAddressCalls.load(std::memory_order_relaxed);
  }

  // Handles given out earlier stay valid as lookup keys but now name unloaded modules. The
  // counters are cleared through modules_, not loaded_, so that modules unloaded before the reset
  // are covered as well.
  void Reset() {
    std::unique_lock<std::shared_mutex> hold(lock_);
    for (Module* m : loaded_) {
      if (m != executable_) m->loaded = false;
    }
    loaded_.assign(1, executable_);
    executable_->exports.clear();
    for (auto& m : modules_) m->procAddressCalls.store(0, std::memory_order_relaxed);
  }

 private:
  static HMODULE Handle(Module* m) { return reinterpret_cast<HMODULE>(m->image.get()); }

  static void WriteVersion(uint8_t* image, uint16_t major, uint16_t minor) {
    StoreLE16(image + kNtHeadersOffset + kImageVersionAt, major);
    StoreLE16(image + kNtHeadersOffset + kImageVersionAt + 2, minor);
  }

  // Once the registry is shared, the caller must hold lock_ exclusively. Names are not checked for
  // duplicates: adding the same spec twice gives two modules with different handles.
  Module* Add(const winapi_sim::ModuleSpec& spec) {
    auto m = std::make_unique<Module>();
    m->image.reset(new uint8_t[kImageBytes]());
    uint8_t* image = m->image.get();
    image[0] = 'M';
    image[1] = 'Z';
    StoreLE32(image + kNtHeadersOffsetField, kNtHeadersOffset);
    // The signature contains zero bytes, so it is copied by count and not as a C string.
    std::memcpy(image + kNtHeadersOffset, "PE\0\0", 4);
    StoreLE16(image + kNtHeadersOffset + kOptionalHeaderMagicAt, kPe32Magic);
    WriteVersion(image, spec.majorVersion, spec.minorVersion);
    m->name = spec.name;
    m->path = spec.path.empty() ? spec.name : spec.path;
    for (const auto& e : spec.exports) m->exports[e.first] = e.second;
    // Taken before the move below, which leaves m null.
    Module* raw = m.get();
    byImage_[image] = raw;
    modules_.push_back(std::move(m));
    loaded_.push_back(raw);
    return raw;
  }

  // The handle serves only as a map key and is not dereferenced, so an arbitrary value simply
  // gives null. Callers hold lock_, shared or exclusive.
  Module* Find(HMODULE module) const {
    auto it = byImage_.find(reinterpret_cast<const uint8_t*>(module));
    return it == byImage_.end() ? nullptr : it->second;
  }

  // Shared for lookups, exclusive for anything that changes the containers, a module's exports or
  // its loaded flag.
  mutable std::shared_mutex lock_;
  // Owns every module ever added; loaded_ and byImage_ hold plain pointers into it, so entries
  // must not be removed.
  std::vector<std::unique_ptr<Module>> modules_;
  std::vector<Module*> loaded_;
  std::unordered_map<const uint8_t*, Module*> byImage_;
  Module* executable_ = nullptr;
};

// Never destroyed: modules may call in while the process exits.
Registry& R() {
  static Registry* registry = new Registry;
  return *registry;
}

// An index is claimed for the whole process, while the value behind it belongs to each thread and
// is null until that thread sets it.
std::atomic<bool> gTlsInUse[TLS_MINIMUM_AVAILABLE];
thread_local void* tTlsValues[TLS_MINIMUM_AVAILABLE];

std::mutex gBoxLock;
std::vector<winapi_sim::MessageBoxRecord>* gBoxes = new std::vector<winapi_sim::MessageBoxRecord>;

}  // namespace

extern "C" {

HMODULE WINAPI GetModuleHandleA(LPCSTR moduleName) { return R().ByName(moduleName); }

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName) {
  return reinterpret_cast<FARPROC>(R().ProcAddress(module, procName));
}

DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) {
  return R().FileName(module, fileName, size);
}

DWORD WINAPI TlsAlloc(void) {
  for (DWORD i = 0; i < TLS_MINIMUM_AVAILABLE; ++i) {
    bool expected = false;
    // The exchange succeeds for one thread only, so two concurrent callers cannot get the same
    // index. A failed exchange overwrites expected with true, which is why it is declared afresh
    // in each round.
    if (gTlsInUse[i].compare_exchange_strong(expected, true)) return i;
  }
  return TLS_OUT_OF_INDEXES;
}

// The range check comes first because it guards the array access. Null can mean a bad index, an
// unallocated one or a value this thread has not set.
LPVOID WINAPI TlsGetValue(DWORD index) {
  if (index >= TLS_MINIMUM_AVAILABLE || !gTlsInUse[index].load(std::memory_order_relaxed)) {
    return nullptr;
  }
  return tTlsValues[index];
}

BOOL WINAPI TlsSetValue(DWORD index, LPVOID value) {
  if (index >= TLS_MINIMUM_AVAILABLE || !gTlsInUse[index].load(std::memory_order_relaxed)) {
    return FALSE;
  }
  tTlsValues[index] = value;
  return TRUE;
}

// Does not wait for a user: the box is printed to stderr, recorded for MessageBoxes and answered
// with IDOK at once. Null text or caption is recorded as an empty string.
int WINAPI MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type) {
  winapi_sim::MessageBoxRecord record;
  record.text = text != nullptr ? text : "";
  record.caption = caption != nullptr ? caption : "";
  record.type = type;
  std::fprintf(stderr, "MessageBoxA [%s] (0x%04x): %s\n", record.caption.c_str(), type,
               record.text.c_str());
  std::fflush(stderr);
  std::lock_guard<std::mutex> hold(gBoxLock);
  gBoxes->push_back(std::move(record));
  return IDOK;
}

void WINAPI ExitProcess(UINT exitCode) {
  // _exit skips the stdio flush, the atexit handlers and static destructors, so buffered output
  // would be lost without this call.
  std::fflush(nullptr);
  _exit(static_cast<int>(exitCode));
}

}  // extern "C"

namespace winapi_sim {

HMODULE LoadModule(const ModuleSpec& spec) { return R().Load(spec); }
bool UnloadModule(HMODULE module) { return R().Unload(module); }
void SetImageVersion(HMODULE module, uint16_t majorVersion, uint16_t minorVersion) {
  R().SetVersion(module, majorVersion, minorVersion);
}
HMODULE ExecutableModule() { return R().Executable(); }
void SetExecutableExports(const ExportTable& exports) { R().SetExecutableExports(exports); }
uint64_t GetProcAddressCalls(HMODULE module) { return R().ProcAddressCalls(module); }

// Returns a copy made under the lock, so the caller can read it while other threads add boxes.
std::vector<MessageBoxRecord> MessageBoxes() {
  std::lock_guard<std::mutex> hold(gBoxLock);
  return *gBoxes;
}

// The registry's lock is released before gBoxLock is taken, so the two are not nested. TLS indexes
// and values are left as they are.
void Reset() {
  R().Reset();
  std::lock_guard<std::mutex> hold(gBoxLock);
  gBoxes->clear();
}

}  // namespace winapi_sim
