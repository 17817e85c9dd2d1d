// The kernel-object table of the Windows-API stand-in: handles, named objects, their state and the
// one lock and condition that every wait uses. Internal to the stand-in; Threads.cpp puts its
// thread objects here.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "winapi_sim_kernel.h"
#include "winapi_sync.h"

namespace winapi_kernel {

enum class Kind { kEvent, kSemaphore, kMutex, kThread };

// All state is guarded by the table's lock.
struct KernelObject {
  explicit KernelObject(Kind k) : kind(k) {}
  const Kind kind;
  std::u16string name;  // empty: unnamed
  winapi_sim::SecurityDescription security;
  uint32_t handles = 0;
  bool signalled = false;    // event, thread
  bool manualReset = false;  // event
  LONG count = 0;            // semaphore
  LONG maximum = 0;          // semaphore
  DWORD owner = 0;           // mutex: owning thread id, 0 none
  uint32_t recursion = 0;    // mutex
  bool abandoned = false;    // mutex: its owner ended holding it
  DWORD exitCode = 0;        // thread
  uint32_t suspendCount = 0; // thread
};

// The calling thread's id (assigned on first use; threads of _beginthreadex get theirs at creation).
DWORD CurrentThreadId();
DWORD NewThreadId();
void AdoptThreadId(DWORD id);
// With the table's lock held: the calling thread now owns the mutex; it is abandoned if the thread
// ends still holding it.
void NoteOwnedMutex(const std::shared_ptr<KernelObject>& mutex);

class ObjectTable {
 public:
  // The process's table; never destroyed, as threads may still use it while the process exits.
  static ObjectTable& Get();

  std::mutex& Lock() { return lock_; }
  // Wakes every waiter; call after a change of state.
  void Changed() { changed_.notify_all(); }
  std::condition_variable& Condition() { return changed_; }

  // The rest with the lock held.
  // A new handle to the object.
  HANDLE OpenLocked(const std::shared_ptr<KernelObject>& object);
  // The object of a handle; null for an unknown handle.
  std::shared_ptr<KernelObject> FindLocked(HANDLE handle) const;
  // Drops a handle; false for an unknown one. The name is freed with the object.
  bool CloseLocked(HANDLE handle);
  // The live object of a name, or null; registers a new object under a name.
  std::shared_ptr<KernelObject> FindNamedLocked(const std::u16string& name) const;
  void NameLocked(const std::shared_ptr<KernelObject>& object, const std::u16string& name);
  std::vector<std::shared_ptr<KernelObject>> NamedObjectsLocked() const;
  uint32_t OpenHandlesLocked() const { return static_cast<uint32_t>(handles_.size()); }

 private:
  ObjectTable() = default;

  std::mutex lock_;
  std::condition_variable changed_;
  std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> handles_;
  std::unordered_map<std::u16string, std::weak_ptr<KernelObject>> names_;
  uintptr_t nextHandle_ = 0x100;
};

}  // namespace winapi_kernel
