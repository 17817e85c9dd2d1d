// The slotted resolver: every call of a slotted thunk comes through ResolveRuntimeImport.
//
// The common case, a warm slot for the caller's (module, stamp), is a lock-free scan of consistent
// slot snapshots. Everything that changes a slot (claim, take-over, restamp, stale-slot reuse) runs
// under one lock of this library's glue, inside the slot's sequence count, in the order and with the
// outcomes of the slot rules in RuntimeGlue.h.
#include <cstdio>
#include <mutex>

#include "fbglue/RuntimeGlue.h"

namespace fbglue {
namespace {

std::mutex gSlotChangeLock;

struct SlotView {
  uint32_t stamp;
  uintptr_t module;
  uintptr_t address;
};

// The slot's fields as one unit: read between two equal, even values of its sequence count. The
// fields are loaded with acquire, so the second count load cannot move before them; a field value
// from a change in progress therefore comes with a count that has moved on.
SlotView Snapshot(const ImportSlot& slot) {
  for (;;) {
    uint32_t before = slot.sequence.load(std::memory_order_acquire);
    if ((before & 1u) == 0) {
      SlotView view{slot.stamp.load(std::memory_order_acquire),
                    slot.module.load(std::memory_order_acquire),
                    slot.address.load(std::memory_order_acquire)};
      if (slot.sequence.load(std::memory_order_relaxed) == before) return view;
    }
  }
}

// Brackets the stores of one change; only holders of gSlotChangeLock change slots. Field stores are
// releases, so a reader that sees one also sees the odd count stored before it.
class SlotChange {
 public:
  explicit SlotChange(ImportSlot& slot) : slot_(slot) {
    slot_.sequence.store(slot_.sequence.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }
  ~SlotChange() {
    slot_.sequence.store(slot_.sequence.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  }
  SlotChange(const SlotChange&) = delete;
  SlotChange& operator=(const SlotChange&) = delete;

 private:
  ImportSlot& slot_;
};

uintptr_t Lookup(const RuntimeImportRecord* record, HMODULE module) {
  return reinterpret_cast<uintptr_t>(GetProcAddress(module, record->name));
}

// The slot rules read in order, without changing anything: the cached address when the first slot
// that decides the outcome is this (module, stamp)'s; 0 when a change is needed (or the name is not
// exported), which the caller makes under the lock.
uintptr_t FindWarmSlot(const RuntimeImportRecord* record, uintptr_t module, uint32_t stamp) {
  for (const ImportSlot& slot : record->slots) {
    SlotView view = Snapshot(slot);
    if (view.stamp == stamp) return view.module == module ? view.address : 0;
    if (view.module == module || view.stamp == 0) return 0;
  }
  return 0;
}

// Caller holds gSlotChangeLock.
uintptr_t FindImportSlotLocked(RuntimeImportRecord* record, HMODULE module, uint32_t stamp) {
  const uintptr_t m = reinterpret_cast<uintptr_t>(module);
  for (ImportSlot& slot : record->slots) {
    if (slot.stamp.load(std::memory_order_relaxed) == stamp) {
      if (slot.module.load(std::memory_order_relaxed) == m) {
        return slot.address.load(std::memory_order_relaxed);
      }
      // Another module with the same stamp: take the slot over.
      uintptr_t address = Lookup(record, module);
      SlotChange change(slot);
      slot.address.store(address, std::memory_order_release);
      slot.module.store(m, std::memory_order_release);
      return address;
    }
    if (slot.module.load(std::memory_order_relaxed) == m) {
      // The same module came back with another version: restamp.
      uintptr_t address = Lookup(record, module);
      SlotChange change(slot);
      slot.address.store(address, std::memory_order_release);
      slot.stamp.store(stamp, std::memory_order_release);
      return address;
    }
    if (slot.stamp.load(std::memory_order_relaxed) == 0) {
      uintptr_t address = Lookup(record, module);
      SlotChange change(slot);
      if (CompareAndSwapInt32(&slot.stamp, stamp, 0)) {
        slot.address.store(address, std::memory_order_release);
        slot.module.store(m, std::memory_order_release);
        return address;
      }
    }
  }
  return 0;
}

// Reuses the first slot whose module is no longer loaded. A slot whose module is 0 names the
// executable, whose file name is always known, so it is never taken here. Caller holds the lock.
uintptr_t ReuseStaleSlotLocked(RuntimeImportRecord* record, HMODULE module, uint32_t stamp) {
  const uintptr_t m = reinterpret_cast<uintptr_t>(module);
  for (ImportSlot& slot : record->slots) {
    uintptr_t old = slot.module.load(std::memory_order_relaxed);
    if (GetModuleFileNameA(reinterpret_cast<HMODULE>(old), gModulePathBuffer, kModulePathBytes) != 0) {
      continue;
    }
    uintptr_t address = Lookup(record, module);
    SlotChange change(slot);
    if (slot.module.compare_exchange_strong(old, m, std::memory_order_acq_rel)) {
      slot.address.store(address, std::memory_order_release);
      slot.stamp.store(stamp, std::memory_order_release);
      return address;
    }
  }
  return 0;
}

[[noreturn]] void UnableToLocate(const char* name) {
  char text[256];
  std::snprintf(text, sizeof text,
                "flowbenchv.lib was unable to locate a suitable location to resolve \"%s\". This may "
                "happen when too many instances of Flowbench have been loaded into the same process.",
                name);
  FatalError(text);
}

}  // namespace

uintptr_t FindImportSlot(RuntimeImportRecord* record, HMODULE module, uint32_t stamp) {
  uintptr_t address = FindWarmSlot(record, reinterpret_cast<uintptr_t>(module), stamp);
  if (address != 0) return address;
  std::lock_guard<std::mutex> hold(gSlotChangeLock);
  return FindImportSlotLocked(record, module, stamp);
}

uintptr_t ResolveRuntimeImport(RuntimeImportRecord* record) {
  HMODULE module = FindRuntimeModule(true);
  if (module == nullptr) FatalError("flowbenchv.lib was not called from a Flowbench process.");
  uint32_t stamp = GetModuleImageVersion(module);
  uintptr_t address = FindWarmSlot(record, reinterpret_cast<uintptr_t>(module), stamp);
  if (address != 0) return address;
  {
    std::lock_guard<std::mutex> hold(gSlotChangeLock);
    address = FindImportSlotLocked(record, module, stamp);
    if (address == 0) address = ReuseStaleSlotLocked(record, module, stamp);
    if (address == 0) address = FindImportSlotLocked(record, module, stamp);
  }
  if (address == 0) UnableToLocate(record->name);
  return address;
}

}  // namespace fbglue
