// Instance slots of the run-time stand-in and the functions that serve them. Every slot has its own
// set of functions (one template instantiation per slot), so a module registered for an instance
// hands out addresses that reach that instance and no other, as separate run-time modules would.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "RuntimeInstance.h"
#include "fbrt.h"
#include "fbrt_sim.h"
#include "winapi_sim.h"

namespace fbrt_sim {
namespace {

// A slot is free exactly when its pointer is null. A Runtime's constructor publishes its instance
// here with a release store and the slot functions read it with an acquire load, so whoever sees
// the pointer also sees a fully constructed instance.
std::atomic<RuntimeInstance*> gInstances[kMaxInstances];
std::mutex gSlotLock;
int gNextSlot = 1;  // slot 0 is the default instance's

// Gives the instance in a slot, or null when the slot has none. Slot 0 is filled on first use:
// Default() constructs the instance and the pointer is then loaded again, so callers of slot 0
// need no set-up call.
RuntimeInstance* At(int slot) {
  RuntimeInstance* p = gInstances[slot].load(std::memory_order_acquire);
  if (p == nullptr && slot == 0) {
    Default();
    p = gInstances[0].load(std::memory_order_acquire);
  }
  return p;
}

// The exported functions have no context argument, so the slot number is compiled into each one.
// When the slot's Runtime is gone, a call still returns: allocations give null, the status
// functions FBRT_ARG_ERR, GGetOneErrorCode 0, and MoveBlock copies nothing.
template <int I>
struct Slot {
  static void** NewHandle(size_t size) {
    RuntimeInstance* p = At(I);
    return p ? p->NewHandle(size, false) : nullptr;
  }
  static void** NewHClr(size_t size) {
    RuntimeInstance* p = At(I);
    return p ? p->NewHandle(size, true) : nullptr;
  }
  static int32_t SetHandleSize(void** h, size_t size) {
    RuntimeInstance* p = At(I);
    return p ? p->SetHandleSize(h, size, false) : FBRT_ARG_ERR;
  }
  static int32_t SetHSzClr(void** h, size_t size) {
    RuntimeInstance* p = At(I);
    return p ? p->SetHandleSize(h, size, true) : FBRT_ARG_ERR;
  }
  static int32_t DisposeHandle(void** h) {
    RuntimeInstance* p = At(I);
    return p ? p->DisposeHandle(h) : FBRT_ARG_ERR;
  }
  static void* NewPtr(size_t size) {
    RuntimeInstance* p = At(I);
    return p ? p->NewPtr(size) : nullptr;
  }
  static int32_t DisposePtr(void* ptr) {
    RuntimeInstance* p = At(I);
    return p ? p->DisposePtr(ptr) : FBRT_ARG_ERR;
  }
  static int32_t NumericArrayResize(int32_t type, int32_t dims, void*** h, size_t count) {
    RuntimeInstance* p = At(I);
    return p ? p->NumericArrayResize(type, dims, h, count) : FBRT_ARG_ERR;
  }
  static void MoveBlock(const void* source, void* destination, size_t count) {
    RuntimeInstance* p = At(I);
    if (p) p->MoveBlock(source, destination, count);
  }
  static int32_t GGetOneErrorCode(int32_t code, void*** text) {
    RuntimeInstance* p = At(I);
    return p ? p->GetOneErrorCode(code, text) : 0;
  }
  static int32_t Occur(uint32_t occurrence) {
    RuntimeInstance* p = At(I);
    return p ? p->Occur(occurrence) : FBRT_ARG_ERR;
  }

  // DSNewHandle must stay the first entry, because ExportFromExecutable takes the address for its
  // AZNewHandle marker from the front of this table.
  static winapi_sim::ExportTable Exports() {
    return {
        {"DSNewHandle", reinterpret_cast<void*>(&NewHandle)},
        {"DSNewHClr", reinterpret_cast<void*>(&NewHClr)},
        {"DSSetHandleSize", reinterpret_cast<void*>(&SetHandleSize)},
        {"DSSetHSzClr", reinterpret_cast<void*>(&SetHSzClr)},
        {"DSDisposeHandle", reinterpret_cast<void*>(&DisposeHandle)},
        {"DSNewPtr", reinterpret_cast<void*>(&NewPtr)},
        {"DSDisposePtr", reinterpret_cast<void*>(&DisposePtr)},
        {"NumericArrayResize", reinterpret_cast<void*>(&NumericArrayResize)},
        {"MoveBlock", reinterpret_cast<void*>(&MoveBlock)},
        {"GGetOneErrorCode", reinterpret_cast<void*>(&GGetOneErrorCode)},
        {"Occur", reinterpret_cast<void*>(&Occur)},
    };
  }
};

using ExportsFn = winapi_sim::ExportTable (*)();

// Expands to one Exports function per slot, with entry i belonging to Slot<i>. This turns the
// run-time slot number of a Runtime into the matching template instantiation.
template <size_t... I>
constexpr std::array<ExportsFn, sizeof...(I)> MakeExportTables(std::index_sequence<I...>) {
  return {{&Slot<static_cast<int>(I)>::Exports...}};
}

constexpr auto kExportTables = MakeExportTables(std::make_index_sequence<kMaxInstances>());

// Takes a free slot other than 0, preferring one not used most recently, so that an instance that
// replaces a retired one normally gets different function addresses.
int ClaimSlot() {
  // The cursor moves on with every slot tried and wraps from kMaxInstances - 1 back to 1. If slots
  // 1 and 2 were taken and 1 has since been retired, the cursor stands at 3 and slot 3 is handed
  // out; slot 1 comes round again only after the wrap. The loop tries each of the kMaxInstances -
  // 1 slots once before giving up.
  std::lock_guard<std::mutex> hold(gSlotLock);
  for (int n = 0; n < kMaxInstances - 1; ++n) {
    int slot = gNextSlot;
    gNextSlot = gNextSlot + 1 < kMaxInstances ? gNextSlot + 1 : 1;
    if (gInstances[slot].load(std::memory_order_relaxed) == nullptr) return slot;
  }
  std::fprintf(stderr, "fbrt stand-in: more than %d run-time instances\n", kMaxInstances);
  std::abort();
}

// Major version in the low 16 bits, minor in the high 16: version 23.3 gives 0x00030017.
uint32_t VersionWord(uint16_t major, uint16_t minor) {
  return static_cast<uint32_t>(major) | (static_cast<uint32_t>(minor) << 16);
}

}  // namespace

Runtime::Runtime(const RuntimeOptions& options) : Runtime(ClaimSlot(), options) {}

Runtime::Runtime(int index, const RuntimeOptions& options) : index_(index) {
  auto* instance = new RuntimeInstance(options.layout);
  instance->SetVersionWord(VersionWord(options.majorVersion, options.minorVersion));
  // The instance must be in its slot before the module is loaded below, since the module's exports
  // look it up there on every call.
  gInstances[index_].store(instance, std::memory_order_release);
  // Without a module name nothing is loaded, and the instance is reached through Exports(), or
  // through the global C functions if it is slot 0.
  if (!options.moduleName.empty()) {
    winapi_sim::ModuleSpec spec;
    spec.name = options.moduleName;
    spec.path = "C:\\Program Files\\Flowbench\\" + options.moduleName;
    spec.majorVersion = options.majorVersion;
    spec.minorVersion = options.minorVersion;
    spec.exports = Exports();
    module_ = winapi_sim::LoadModule(spec);
  }
}

// The module goes first, then the slot is emptied, and only then is the instance deleted. A call
// that starts after the exchange through a function address kept from this module finds null and
// gets the error result instead of a deleted object.
Runtime::~Runtime() {
  UnloadModule();
  RuntimeInstance* instance = gInstances[index_].exchange(nullptr, std::memory_order_acq_rel);
  delete instance;
}

HMODULE Runtime::Module() const { return module_; }

winapi_sim::ExportTable Runtime::Exports() const { return kExportTables[static_cast<size_t>(index_)](); }

// Clearing module_ makes a second call harmless, which the destructor relies on when a test has
// already unloaded the module itself.
void Runtime::UnloadModule() {
  if (module_ != nullptr) winapi_sim::UnloadModule(module_);
  module_ = nullptr;
}

// The version is held in two places, the instance's version word and the loaded module's image,
// and both are changed so that they agree.
void Runtime::SetImageVersion(uint16_t majorVersion, uint16_t minorVersion) {
  At(index_)->SetVersionWord(VersionWord(majorVersion, minorVersion));
  if (module_ != nullptr) winapi_sim::SetImageVersion(module_, majorVersion, minorVersion);
}

// Publishes this instance's functions as exports of the executable, with one extra symbol named by
// marker. AZNewHandle becomes a function, an alias of this slot's DSNewHandle; any other marker is
// exported with what VersionWord() returns as its address.
void Runtime::ExportFromExecutable(const std::string& marker) {
  winapi_sim::ExportTable exports = Exports();
  if (marker == "AZNewHandle") {
    exports.emplace_back(marker, exports.front().second);  // same shape as DSNewHandle
  } else {
    exports.emplace_back(marker, At(index_)->VersionWord());
  }
  winapi_sim::SetExecutableExports(exports);
}

// These forwarders use At() without a null check: the constructor filled the slot and only the
// destructor empties it, so it holds an instance for as long as this object lives.
void Runtime::InjectFailures(uint32_t skip, uint32_t count) { At(index_)->InjectFailures(skip, count); }
void Runtime::SetSizeLimit(size_t bytes) { At(index_)->SetSizeLimit(bytes); }
void Runtime::SetAlwaysMove(bool always) { At(index_)->SetAlwaysMove(always); }
void Runtime::HandOutHighHandles(uint32_t count) { At(index_)->HandOutHighHandles(count); }
size_t Runtime::LiveHandles() const { return At(index_)->LiveHandles(); }
size_t Runtime::LivePointers() const { return At(index_)->LivePointers(); }
int64_t Runtime::BlockSize(void** handle) const { return At(index_)->BlockSize(handle); }
uint64_t Runtime::Calls(Function function) const { return At(index_)->Calls(function); }
uint64_t Runtime::OccurCount(uint32_t occurrence) const { return At(index_)->OccurCount(occurrence); }
bool Runtime::WaitForOccur(uint32_t occurrence, uint64_t count, std::chrono::milliseconds timeout) const {
  return At(index_)->WaitForOccur(occurrence, count, timeout);
}

// The object is allocated once and never deleted, so the global functions below still have an
// instance to reach while static objects are being destroyed at exit.
Runtime& Default() {
  static Runtime* instance = new Runtime(0, RuntimeOptions());
  return *instance;
}

}  // namespace fbrt_sim

extern "C" {

using DefaultSlot = fbrt_sim::Slot<0>;

// The C functions a program links against directly are bound to slot 0, so the first of them to be
// called creates the default instance.
void** DSNewHandle(size_t size) { return DefaultSlot::NewHandle(size); }
void** DSNewHClr(size_t size) { return DefaultSlot::NewHClr(size); }
int32_t DSSetHandleSize(void** handle, size_t size) { return DefaultSlot::SetHandleSize(handle, size); }
int32_t DSSetHSzClr(void** handle, size_t size) { return DefaultSlot::SetHSzClr(handle, size); }
int32_t DSDisposeHandle(void** handle) { return DefaultSlot::DisposeHandle(handle); }
void* DSNewPtr(size_t size) { return DefaultSlot::NewPtr(size); }
int32_t DSDisposePtr(void* pointer) { return DefaultSlot::DisposePtr(pointer); }
int32_t NumericArrayResize(int32_t typeCode, int32_t numDims, void*** handle, size_t count) {
  return DefaultSlot::NumericArrayResize(typeCode, numDims, handle, count);
}
void MoveBlock(const void* source, void* destination, size_t count) {
  DefaultSlot::MoveBlock(source, destination, count);
}
int32_t GGetOneErrorCode(int32_t code, void*** text) { return DefaultSlot::GGetOneErrorCode(code, text); }
int32_t Occur(uint32_t occurrence) { return DefaultSlot::Occur(occurrence); }

}  // extern "C"
