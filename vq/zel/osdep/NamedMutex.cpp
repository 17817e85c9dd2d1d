#include "vq/zel/osdep/NamedMutex.h"

#include <pthread.h>
#include <sys/file.h>

#include <cerrno>
#include <map>
#include <memory>

#include "vq/zel/RefCountedThreadSafePolicy.h"
#include "vq/zel/ThrowSites.h"
#include "vq/zel/osdep/CloseFile.h"
#include "vq/zel/osdep/CreateSharedUnixDir.h"
#include "vq/zel/osdep/CreateSharedUnixFile.h"
#include "vq/zel/osdep/Mutex.h"
#include "vq/zel/osdep/OSException.h"
#include "vq/zel/osdep/RetryOnInterrupt.h"

namespace vq {
namespace zel {
namespace osdep {

// One name's state in the process.
struct NamedMutex::Entry {
  int32_t users = 0;                // live NamedMutex objects of the name
  int32_t holds = 0;                // locks of the name now held (all by one thread)
  RecursiveMutex* mutex = nullptr;  // created with the first user, destroyed with the last
  int lockDescriptor = -1;          // the descriptor whose flock is held while holds > 0
};

namespace {

struct LessNoCase {
  bool operator()(const WideString& a, const WideString& b) const { return a.LessNoCase(b); }
};

}  // namespace

// The registry of the process: names to entries, under its own lock. The lock guards the map and
// the counts and is never held while waiting for a named mutex.
class MutexGlobalStatics : public RefCountedThreadSafePolicy {
 public:
  MutexHandle lock;
  std::map<WideString, NamedMutex::Entry*, LessNoCase> registry VQ_GUARDED_BY(lock);

  ~MutexGlobalStatics() override {
    for (auto& item : registry) delete item.second;
  }
};

namespace {

pthread_once_t gStaticsOnce = PTHREAD_ONCE_INIT;
MutexGlobalStatics* gStatics = nullptr;

// The process's own reference, dropped at exit; the registry goes with the last reference.
struct ProcessReference {
  ~ProcessReference() {
    if (gStatics != nullptr) gStatics->Release();
  }
};
ProcessReference gProcessReference;

void CreateMutexGlobalStatics() {
  gStatics = new MutexGlobalStatics();
  gStatics->AddReference();
}

class VQ_SCOPED_CAPABILITY RegistryGuard {
 public:
  explicit RegistryGuard(MutexGlobalStatics& statics) VQ_ACQUIRE(statics.lock)
      : guard_(statics.lock) {}
  ~RegistryGuard() VQ_RELEASE() {}

 private:
  MutexGuard guard_;
};

}  // namespace

NamedMutex::NamedMutex(const WideString& name) : name_(name) {
  pthread_once(&gStaticsOnce, CreateMutexGlobalStatics);
  gStatics->AddReference();
  statics_.Reset(gStatics);

  const NarrowString path = GetSharedFilePath(WideString(L"mutex"), name_);
  descriptor_ = CreateSharedUnixFile(path.Data());
  try {
    RegistryGuard guard(*statics_);
    auto found = statics_->registry.find(name_);
    if (found == statics_->registry.end()) {
      std::unique_ptr<Entry> fresh(new Entry);
      fresh->mutex = RecursiveMutex::Create();
      try {
        found = statics_->registry.emplace(name_, fresh.get()).first;
      } catch (...) {
        RecursiveMutex::Destroy(fresh->mutex);
        throw;
      }
      fresh.release();
    }
    entry_ = found->second;
    ++entry_->users;
  } catch (...) {
    CloseDescriptor(descriptor_);
    throw;
  }
}

NamedMutex::~NamedMutex() {
  {
    RegistryGuard guard(*statics_);
    // A descriptor that goes while it still holds the file lock must not be unlocked later by
    // number: the number may belong to another file by then.
    if (entry_->lockDescriptor == descriptor_) entry_->lockDescriptor = -1;
    if (--entry_->users == 0) {
      RecursiveMutex::Destroy(entry_->mutex);
      statics_->registry.erase(name_);
      delete entry_;
    }
  }
  CloseDescriptor(descriptor_);
}

// Called with the name's in-process mutex held: this thread alone changes the name's holds, and
// more than 0 means it holds the file lock already, through this object or another of the name.
// Returns 0, or the flock error with nothing changed.
int NamedMutex::TakeFileLock(int operation) {
  RegistryGuard guard(*statics_);
  if (entry_->holds == 0) {
    if (RetryOnInterrupt([&] { return flock(descriptor_, operation); }) != 0) return errno;
    entry_->lockDescriptor = descriptor_;
  }
  ++entry_->holds;
  return 0;
}

void NamedMutex::Lock() {
  entry_->mutex->Lock();
  int error;
  try {
    error = TakeFileLock(LOCK_EX);
  } catch (...) {
    entry_->mutex->Unlock();
    throw;
  }
  if (error != 0) {
    entry_->mutex->Unlock();
    exception::Throw<PosixError>(sites::kNamedMutexLock, error);
  }
}

int32_t NamedMutex::TryLock() noexcept {
  try {
    if (entry_->mutex->TryLock() == 0) return 0;
  } catch (...) {
    return 0;
  }
  int error;
  try {
    error = TakeFileLock(LOCK_EX | LOCK_NB);
  } catch (...) {
    error = EAGAIN;
  }
  if (error == 0) return 1;
  entry_->mutex->Unlock();
  return 0;
}

int32_t NamedMutex::Unlock() noexcept {
  if (!entry_->mutex->IsLockedByCurrentThread()) return EPERM;
  {
    RegistryGuard guard(*statics_);
    // The file lock goes before the in-process mutex, so that no other thread of this process can
    // take the mutex while the file is still locked for the old holder.
    if (entry_->holds > 0 && --entry_->holds == 0) {
      RetryOnInterrupt([&] { return flock(entry_->lockDescriptor, LOCK_UN); });
      entry_->lockDescriptor = -1;
    }
  }
  entry_->mutex->Unlock();
  return 0;
}

}  // namespace osdep
}  // namespace zel
}  // namespace vq
