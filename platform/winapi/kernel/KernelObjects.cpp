// Kernel objects of the Windows-API stand-in: the handle table, named events, semaphores and
// mutexes, and the waits on them. One lock guards every object's state and one condition wakes
// every waiter; that is plenty for a stand-in and keeps waits for several objects simple.
#include "kernel/KernelObjects.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <vector>

#include "kernel/Internal.h"
#include "winapi_security.h"
#include "winapi_threads.h"

namespace winapi_kernel {

namespace {

// Create calls build a shared object, or find a live one by name, and return a handle that maps to
// it. State changes look the handle up under the table's lock, apply a small lambda and wake the
// sleepers, while waits repeat a readiness test until they can claim what they asked for. Handles
// and running waits hold strong references; the name map and the per-thread mutex lists hold weak
// ones, so neither keeps an object alive. Mutex ownership rests on the thread ids handed out here,
// and release results go to a separate log with its own lock.
std::atomic<DWORD> gNextThreadId{0x1004};
thread_local DWORD tThreadId = 0;

// The mutexes the calling thread owns; when the thread ends, they are abandoned.
struct OwnedMutexes {
  std::vector<std::weak_ptr<KernelObject>> mutexes;
  // Runs at thread exit. An entry may be stale, because releasing a mutex does not remove it from
  // the list, so the owner is compared again before anything is changed. A mutex listed twice is
  // handled once, since the first pass sets its owner to 0. The next thread to take it gets the
  // abandoned result.
  ~OwnedMutexes() {
    if (mutexes.empty()) return;
    ObjectTable& table = ObjectTable::Get();
    std::lock_guard<std::mutex> hold(table.Lock());
    const DWORD self = tThreadId;
    for (const auto& weak : mutexes) {
      const auto mutex = weak.lock();
      if (mutex == nullptr || mutex->owner != self) continue;
      mutex->owner = 0;
      mutex->recursion = 0;
      mutex->abandoned = true;
    }
    table.Changed();
  }
};
thread_local OwnedMutexes tOwnedMutexes;

}  // namespace

// Ids run 0x1004, 0x1008 and so on. Zero is kept out because it means "no id yet" in the
// thread-local and "no owner" in a mutex. Relaxed order suffices, as only uniqueness matters.
DWORD NewThreadId() { return gNextThreadId.fetch_add(4, std::memory_order_relaxed); }

DWORD CurrentThreadId() {
  if (tThreadId == 0) tThreadId = NewThreadId();
  return tThreadId;
}

void AdoptThreadId(DWORD id) { tThreadId = id; }

ObjectTable& ObjectTable::Get() {
  static ObjectTable* table = new ObjectTable;
  return *table;
}

// Each call makes a distinct handle, even for an object that already has one, so every handle
// needs its own close. Values step by 4 from a nonzero start and closed ones are not handed out
// again, so a stale handle does not come to mean a newer object.
HANDLE ObjectTable::OpenLocked(const std::shared_ptr<KernelObject>& object) {
  const uintptr_t value = nextHandle_;
  nextHandle_ += 4;
  handles_[value] = object;
  ++object->handles;
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> ObjectTable::FindLocked(HANDLE handle) const {
  auto it = handles_.find(reinterpret_cast<uintptr_t>(handle));
  return it == handles_.end() ? nullptr : it->second;
}

bool ObjectTable::CloseLocked(HANDLE handle) {
  auto it = handles_.find(reinterpret_cast<uintptr_t>(handle));
  if (it == handles_.end()) return false;
  // Moved out before the erase so that the object survives long enough for its handle count and
  // name to be read.
  std::shared_ptr<KernelObject> object = std::move(it->second);
  handles_.erase(it);
  --object->handles;
  // A use count of 1 means that only this local reference is left. If a wait still holds the
  // object, the name entry stays and its weak pointer expires later; lookups treat that as absent,
  // and a new object of the same name overwrites it.
  if (!object->name.empty() && object.use_count() == 1) names_.erase(object->name);
  return true;
}

std::shared_ptr<KernelObject> ObjectTable::FindNamedLocked(const std::u16string& name) const {
  auto it = names_.find(name);
  return it == names_.end() ? nullptr : it->second.lock();
}

void ObjectTable::NameLocked(const std::shared_ptr<KernelObject>& object,
                             const std::u16string& name) {
  object->name = name;
  names_[name] = object;
}

std::vector<std::shared_ptr<KernelObject>> ObjectTable::NamedObjectsLocked() const {
  std::vector<std::shared_ptr<KernelObject>> result;
  for (const auto& entry : names_) {
    if (auto object = entry.second.lock()) result.push_back(std::move(object));
  }
  return result;
}

}  // namespace winapi_kernel

namespace {

using winapi_kernel::KernelObject;
using winapi_kernel::Kind;
using winapi_kernel::ObjectTable;

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Creates a kernel object, or opens the one of the same name. A name held by another kind fails.
template <class Init>
HANDLE CreateObject(Kind kind, LPSECURITY_ATTRIBUTES attributes, LPCWSTR name, Init init) {
  if (winapi_kernel::FailInjected(winapi_sim::Call::kCreateEvent)) return nullptr;
  // A null name and an empty one both lead to an unnamed object.
  const std::u16string key = name != nullptr ? std::u16string(name) : std::u16string();
  if (key.size() > MAX_PATH) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return nullptr;
  }
  ObjectTable& table = ObjectTable::Get();
  std::lock_guard<std::mutex> hold(table.Lock());
  if (!key.empty()) {
    if (auto existing = table.FindNamedLocked(key)) {
      if (existing->kind != kind) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
      }
      // Opening still succeeds: the caller gets a valid handle and learns from the last error that
      // the object was there before.
      SetLastError(ERROR_ALREADY_EXISTS);
      return table.OpenLocked(existing);
    }
  }
  auto object = std::make_shared<KernelObject>(kind);
  if (attributes != nullptr) {
    object->security = winapi_sim::DescribeSecurityDescriptor(attributes->lpSecurityDescriptor);
  }
  init(*object);
  if (!key.empty()) table.NameLocked(object, key);
  // Success is set explicitly, since CreateMutexW reads the last error to tell a new object from
  // an opened one.
  SetLastError(ERROR_SUCCESS);
  return table.OpenLocked(object);
}

// Applies change to the object of a handle of that kind, under the lock, and wakes the waiters.
template <class Change>
BOOL ChangeObject(HANDLE handle, Kind kind, Change change) {
  ObjectTable& table = ObjectTable::Get();
  std::lock_guard<std::mutex> hold(table.Lock());
  auto object = table.FindLocked(handle);
  if (object == nullptr || object->kind != kind) return Fail(ERROR_INVALID_HANDLE);
  if (!change(*object)) return FALSE;
  table.Changed();
  return TRUE;
}

// Whether the calling thread could take the object now.
bool Ready(const KernelObject& o, DWORD self) {
  switch (o.kind) {
    case Kind::kEvent:
    case Kind::kThread:
      return o.signalled;
    case Kind::kSemaphore:
      return o.count > 0;
    case Kind::kMutex:
      return o.owner == 0 || o.owner == self;
  }
  return false;
}

// Takes a ready object; true when it was a mutex abandoned by its owner.
bool Take(const std::shared_ptr<KernelObject>& o, DWORD self) {
  switch (o->kind) {
    case Kind::kEvent:
      if (!o->manualReset) o->signalled = false;
      return false;
    case Kind::kSemaphore:
      --o->count;
      return false;
    case Kind::kMutex: {
      // A recursive take is not noted again, as the mutex is already in this thread's list.
      if (o->owner != self) winapi_kernel::NoteOwnedMutex(o);
      o->owner = self;
      ++o->recursion;
      const bool abandoned = o->abandoned;
      o->abandoned = false;
      return abandoned;
    }
    case Kind::kThread:
      return false;
  }
  return false;
}

// Handles are resolved once, up front, and the strong references keep the objects alive even if
// another thread closes the handles during the wait.
DWORD Wait(DWORD count, const HANDLE* handles, bool waitAll, DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  const DWORD self = winapi_kernel::CurrentThreadId();
  ObjectTable& table = ObjectTable::Get();
  std::unique_lock<std::mutex> hold(table.Lock());
  std::vector<std::shared_ptr<KernelObject>> objects(count);
  for (DWORD i = 0; i < count; ++i) {
    objects[i] = table.FindLocked(handles[i]);
    if (objects[i] == nullptr) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    // Waiting for all rejects the same object twice, even through different handles. A semaphore
    // with count 1 listed twice would pass Ready both times and then be taken down to -1.
    for (DWORD k = 0; waitAll && k < i; ++k) {
      if (objects[k] == objects[i]) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
      }
    }
  }
  for (;;) {
    if (waitAll) {
      // All or nothing: while any object is not ready none is taken, so a partial claim cannot
      // block other threads.
      bool all = true;
      for (const auto& o : objects) all = all && Ready(*o, self);
      if (all) {
        bool abandoned = false;
        // Take stands before the || so that it runs for every object, even once an abandoned mutex
        // has been found.
        for (const auto& o : objects) abandoned = Take(o, self) || abandoned;
        table.Changed();
        return abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0;
      }
    } else {
      // The lowest ready index wins and is added to the result: an abandoned mutex at index 2
      // gives WAIT_ABANDONED_0 + 2.
      for (DWORD i = 0; i < count; ++i) {
        if (!Ready(*objects[i], self)) continue;
        const bool abandoned = Take(objects[i], self);
        table.Changed();
        return (abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + i;
      }
    }
    if (milliseconds == INFINITE) {
      // The wait gives up the lock while asleep and holds it again on return. Any change wakes
      // every waiter, so the loop must test its objects afresh.
      table.Condition().wait(hold);
    } else {
      // The objects are looked at once more after the time has run out.
      if (milliseconds == 0 || std::chrono::steady_clock::now() >= deadline) return WAIT_TIMEOUT;
      table.Condition().wait_until(hold, deadline);
    }
  }
}

}  // namespace

namespace winapi_kernel {

// The list is pruned only once it has 16 entries, which keeps the usual take cheap. The new mutex
// is added after the pruning because Take sets its owner only after this call and it would be
// dropped.
void NoteOwnedMutex(const std::shared_ptr<KernelObject>& mutex) {
  auto& owned = tOwnedMutexes.mutexes;
  if (owned.size() >= 16) {
    // Forget the mutexes this thread no longer owns, so the list stays as long as what it holds.
    const DWORD self = tThreadId;
    std::vector<std::weak_ptr<KernelObject>> kept;
    for (const auto& weak : owned) {
      const auto m = weak.lock();
      if (m != nullptr && m->owner == self) kept.push_back(weak);
    }
    owned.swap(kept);
  }
  owned.push_back(mutex);
}

}  // namespace winapi_kernel

extern "C" {

BOOL WINAPI CloseHandle(HANDLE handle) {
  ObjectTable& table = ObjectTable::Get();
  std::lock_guard<std::mutex> hold(table.Lock());
  return table.CloseLocked(handle) ? TRUE : Fail(ERROR_INVALID_HANDLE);
}

HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                           LPCWSTR name) {
  return CreateObject(Kind::kEvent, attributes, name, [&](KernelObject& o) {
    o.manualReset = manualReset != FALSE;
    o.signalled = initialState != FALSE;
  });
}

BOOL WINAPI SetEvent(HANDLE event) {
  return ChangeObject(event, Kind::kEvent, [](KernelObject& o) {
    o.signalled = true;
    return true;
  });
}

BOOL WINAPI ResetEvent(HANDLE event) {
  return ChangeObject(event, Kind::kEvent, [](KernelObject& o) {
    o.signalled = false;
    return true;
  });
}

HANDLE WINAPI CreateSemaphoreW(LPSECURITY_ATTRIBUTES attributes, LONG initialCount,
                               LONG maximumCount, LPCWSTR name) {
  if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreateObject(Kind::kSemaphore, attributes, name, [&](KernelObject& o) {
    o.count = initialCount;
    o.maximum = maximumCount;
  });
}

BOOL WINAPI ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LPLONG previousCount) {
  if (releaseCount <= 0) return Fail(ERROR_INVALID_PARAMETER);
  return ChangeObject(semaphore, Kind::kSemaphore, [&](KernelObject& o) {
    // Comparing with the room left avoids overflow in the sum. With count 3 and maximum 5 the room
    // is 2, so releasing 3 fails and neither the count nor previousCount is touched.
    if (releaseCount > o.maximum - o.count) {
      SetLastError(ERROR_TOO_MANY_POSTS);
      return false;
    }
    if (previousCount != nullptr) *previousCount = o.count;
    o.count += releaseCount;
    return true;
  });
}

}  // extern "C"

namespace {

// What ReleaseMutex did, for tests: a library may be handed a handle whose kind and owner belong to
// its caller, and a release it makes can then fail under the owner rule.
std::mutex gReleaseLock;
std::deque<winapi_sim::MutexRelease> gReleases;

// Must run right after the release, before another call replaces the last error. The oldest entry
// is dropped at the limit, so the log stays bounded.
void RecordMutexRelease(HANDLE mutex, DWORD self, BOOL result) {
  const DWORD error = result ? ERROR_SUCCESS : GetLastError();
  std::lock_guard<std::mutex> hold(gReleaseLock);
  if (gReleases.size() >= winapi_sim::kMaxRecordedReleases) gReleases.pop_front();
  gReleases.push_back({mutex, self, result, error});
}

}  // namespace

extern "C" {

HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name) {
  const DWORD self = winapi_kernel::CurrentThreadId();
  HANDLE handle = CreateObject(Kind::kMutex, attributes, name, [&](KernelObject& o) {
    if (initialOwner) {
      o.owner = self;
      o.recursion = 1;
    }
  });
  // Only a newly created mutex is owned at this point. Opening an existing one grants no ownership
  // whatever initialOwner says, so it must not be noted.
  if (handle != nullptr && initialOwner && GetLastError() == ERROR_SUCCESS) {
    ObjectTable& table = ObjectTable::Get();
    std::lock_guard<std::mutex> hold(table.Lock());
    winapi_kernel::NoteOwnedMutex(table.FindLocked(handle));
  }
  return handle;
}

BOOL WINAPI ReleaseMutex(HANDLE mutex) {
  const DWORD self = winapi_kernel::CurrentThreadId();
  const BOOL result = ChangeObject(mutex, Kind::kMutex, [&](KernelObject& o) {
    if (o.owner != self) {
      SetLastError(ERROR_NOT_OWNER);
      return false;
    }
    // Each take needs its own release: after two takes the first release leaves the owner in place
    // and the second frees the mutex.
    if (--o.recursion == 0) o.owner = 0;
    return true;
  });
  RecordMutexRelease(mutex, self, result);
  return result;
}

DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  return Wait(1, &handle, false, milliseconds);
}

DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                    DWORD milliseconds) {
  return Wait(count, handles, waitAll != FALSE, milliseconds);
}

}  // extern "C"

namespace winapi_sim {

// Returns copies made under the lock, so the caller can read them while the objects go on
// changing.
std::vector<NamedObject> NamedObjects() {
  ObjectTable& table = ObjectTable::Get();
  std::lock_guard<std::mutex> hold(table.Lock());
  std::vector<NamedObject> result;
  for (const auto& o : table.NamedObjectsLocked()) {
    NamedObject n;
    n.name = o->name;
    n.kind = o->kind == Kind::kEvent       ? "event"
             : o->kind == Kind::kSemaphore ? "semaphore"
                                           : "mutex";
    n.handles = o->handles;
    n.security = o->security;
    result.push_back(std::move(n));
  }
  return result;
}

uint32_t OpenHandles() {
  ObjectTable& table = ObjectTable::Get();
  std::lock_guard<std::mutex> hold(table.Lock());
  return table.OpenHandlesLocked();
}

std::vector<MutexRelease> MutexReleases() {
  std::lock_guard<std::mutex> hold(gReleaseLock);
  return std::vector<MutexRelease>(gReleases.begin(), gReleases.end());
}

void ClearMutexReleases() {
  std::lock_guard<std::mutex> hold(gReleaseLock);
  gReleases.clear();
}

}  // namespace winapi_sim
