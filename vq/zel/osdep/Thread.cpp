#include "vq/zel/osdep/Thread.h"

#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cxxabi.h>
#include <exception>

#include "vq/zel/Allocation.h"
#include "vq/zel/ThrowSites.h"
#include "vq/zel/osdep/OSException.h"
#include "vq/zel/osdep/RealTimeKernel.h"

namespace vq {
namespace zel {
namespace osdep {

namespace {

constexpr uint32_t kDefaultPriorities[Thread::kPriorityLevels] = {
    0, 0, 0, 0, 0,
    (SCHED_RR << 16) | 10,
    (SCHED_RR << 16) | 20,
    (SCHED_FIFO << 16) | 95,
    (SCHED_FIFO << 16) | 99,
};

// Owns a set of thread attributes for a scope.
class ThreadAttributes {
 public:
  ThreadAttributes() {
    const int rc = pthread_attr_init(&attr_);
    if (rc != 0) exception::Throw<PosixError>(sites::kThreadStackSize, rc);
  }
  ~ThreadAttributes() { pthread_attr_destroy(&attr_); }
  ThreadAttributes(const ThreadAttributes&) = delete;
  ThreadAttributes& operator=(const ThreadAttributes&) = delete;
  pthread_attr_t* Get() { return &attr_; }

 private:
  pthread_attr_t attr_;
};

int DefaultPolicy() {
  pthread_attr_t attr;
  int policy = SCHED_OTHER;
  if (pthread_attr_init(&attr) == 0) {
    pthread_attr_getschedpolicy(&attr, &policy);
    pthread_attr_destroy(&attr);
  }
  return policy;
}

size_t GuardSize() {
  pthread_attr_t attr;
  size_t guard = 0;
  if (pthread_attr_init(&attr) != 0) return 0;
  if (pthread_attr_getguardsize(&attr, &guard) != 0) guard = 0;
  pthread_attr_destroy(&attr);
  return guard;
}

// Gives the new thread a full signal mask from its first instruction, without touching the mask of
// the thread that calls Start. Where the C library cannot put a mask into the attributes, the
// caller's mask is swapped for a full one around pthread_create and restored afterwards; a signal
// that arrives meanwhile stays pending for the caller and is not lost.
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 32))
#define VQ_HAVE_ATTR_SIGMASK 1
#endif

int CreateWithSignalsBlocked(pthread_t* id, pthread_attr_t* attr, void* (*body)(void*),
                             void* arg) {
  sigset_t all;
  sigfillset(&all);
#ifdef VQ_HAVE_ATTR_SIGMASK
  int rc = pthread_attr_setsigmask_np(attr, &all);
  if (rc != 0) return rc;
  return pthread_create(id, attr, body, arg);
#else
  sigset_t old;
  int rc = pthread_sigmask(SIG_SETMASK, &all, &old);
  if (rc != 0) return rc;
  rc = pthread_create(id, attr, body, arg);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return rc;
#endif
}

}  // namespace

// What Start hands to the new thread; the new thread frees it and the name.
struct ThreadStart {
  Thread* thread;
  char* name;

  static void* Entry(void* arg);
};

void* ThreadStart::Entry(void* arg) {
  ThreadStart* record = static_cast<ThreadStart*>(arg);
  Thread* thread = record->thread;
  if (record->name != nullptr) {
    SetCurrentThreadName(record->name);
    Deallocate(record->name);
  }
  delete record;
  // Waits here until Start has returned.
  thread->runLock_.Lock();
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, nullptr);
  uint32_t result = 0;
  try {
    result = thread->Run();
  } catch (abi::__forced_unwind&) {
    // pthread_exit or cancellation unwinding through Run: let it finish.
    thread->runLock_.Unlock();
    throw;
  } catch (...) {
    thread->runLock_.Unlock();
    std::terminate();
  }
  thread->runLock_.Unlock();
  return reinterpret_cast<void*>(static_cast<uintptr_t>(result));
}

Thread::Thread() : policy_(DefaultPolicy()) { ResetPriorityTable(); }

Thread::~Thread() = default;

size_t Thread::StackSizeFor(uint32_t requested) {
  if (requested == 0) return IsRealTimeKernel() ? kRealTimeDefaultStack : 0;
  size_t guard = GuardSize();
  if (static_cast<uint64_t>(requested) + guard > 0xFFFFFFFFu) guard = 0;
  size_t size = requested + guard;
  // A smaller stack would make pthread_create fail (or the thread overflow at once).
  const size_t minimum = static_cast<size_t>(PTHREAD_STACK_MIN);
  if (size < minimum) size = minimum;
#ifdef VQ_SANITIZER_BUILD
  if (size < kSanitizerMinimumStack) size = kSanitizerMinimumStack;
#endif
  return size;
}

void Thread::Start(const char* name, uint32_t stackSize) {
  // A second Start would overwrite the id of a thread that still runs, and it could never be
  // joined.
  if (started_) exception::Throw<exception::InvalidOperation>(sites::kThreadStartTwice);
  started_ = true;
  MutexGuard runGuard(runLock_);
  joined_ = false;
  created_ = false;
  ThreadAttributes attributes;
  const size_t size = StackSizeFor(stackSize);
  if (stackSize != 0) {
    const int rc = pthread_attr_setstacksize(attributes.Get(), size);
    if (rc != 0) exception::Throw<PosixError>(sites::kThreadStackSize, rc);
  } else if (size != 0) {
    pthread_attr_setstacksize(attributes.Get(), size);  // a failure keeps the system default
  }
  ThreadStart* record = new ThreadStart{this, nullptr};
  if (name != nullptr) {
    const size_t length = std::strlen(name);
    try {
      record->name = static_cast<char*>(Allocate(length + 1));
    } catch (...) {
      delete record;
      throw;
    }
    std::memcpy(record->name, name, length + 1);
  }
  const int rc = CreateWithSignalsBlocked(&id_, attributes.Get(), &ThreadStart::Entry, record);
  if (rc != 0) {
    Deallocate(record->name);
    delete record;
    exception::Throw<PosixError>(sites::kThreadCreate, rc);
  }
  created_ = true;
}

void Thread::Join() {
  // The thread itself returns before it takes the join lock: another thread may hold that lock
  // while it waits for this one to end.
  if (IsCurrentThread()) return;
  MutexGuard guard(joinLock_);
  if (!created_ || joined_) return;
  const int rc = pthread_join(id_, nullptr);
  if (rc != 0) exception::Throw<PosixError>(sites::kThreadJoin, rc);
  joined_ = true;
}

void Thread::JoinAndReset() {
  Join();
  started_ = false;
}

bool Thread::IsCurrentThread() const noexcept {
  return created_ && pthread_equal(pthread_self(), id_) != 0;
}

void Thread::ThrowNoThread(const exception::ThrowSite& site) {
  exception::Throw<PosixError>(site, ESRCH);
}

uint32_t Thread::GetScheduling() {
  // Without a live thread the id names nothing; asking the system about it would crash.
  if (!HasLiveThread()) ThrowNoThread(sites::kThreadGetScheduling);
  sched_param param;
  const int rc = pthread_getschedparam(id_, &policy_, &param);
  if (rc != 0) exception::Throw<PosixError>(sites::kThreadGetScheduling, rc);
  return (static_cast<uint32_t>(policy_) << 16) | (static_cast<uint32_t>(param.sched_priority) & 0xFFFFu);
}

void Thread::SetScheduling(uint32_t encoding) {
  const int policy = static_cast<int32_t>(encoding) >> 16;
  sched_param param{};
  param.sched_priority = static_cast<int>(encoding & 0xFFFFu);
  if (policy != policy_) {
    policy_ = policy;
    ResetPriorityTable();
  }
  if (!HasLiveThread()) ThrowNoThread(sites::kThreadSetScheduling);
  const int rc = pthread_setschedparam(id_, policy, &param);
  if (rc != 0) exception::Throw<PosixError>(sites::kThreadSetScheduling, rc);
}

uint32_t Thread::GetPriorityLevel() {
  const uint32_t scheduling = GetScheduling();
  if (scheduling <= 0xFFFFu) return 4;
  const uint32_t priority = scheduling & 0xFFFFu;
  for (uint32_t level = 0; level < kPriorityLevels - 1; ++level) {
    if ((priorities_[level] & 0xFFFFu) >= priority) return level;
  }
  return kPriorityLevels - 1;
}

void Thread::SetPriorityLevel(uint32_t level) {
  if (level >= kPriorityLevels) {
    exception::Throw<exception::InvalidArgument>(sites::kThreadPriorityLevel);
  }
  SetScheduling(priorities_[level]);
}

void Thread::SetRelativePriority(int32_t relative) {
  if (relative < -4 || relative > 4) {
    exception::Throw<exception::InvalidArgument>(sites::kThreadRelativePriority);
  }
  SetPriorityLevel(static_cast<uint32_t>(relative + 4));
}

void Thread::ResetPriorityTable() noexcept {
  std::memcpy(priorities_, kDefaultPriorities, sizeof priorities_);
}

uint32_t Thread::GetPriorityTableEntry(uint32_t level) const noexcept {
  return level < kPriorityLevels ? priorities_[level] : 0;
}

void Thread::GetAffinity(CpuSet& set) {
  if (!HasLiveThread()) ThrowNoThread(sites::kThreadGetAffinity);
  cpu_set_t mask;
  CPU_ZERO(&mask);
  const int rc = pthread_getaffinity_np(id_, sizeof mask, &mask);
  if (rc != 0) exception::Throw<PosixError>(sites::kThreadGetAffinity, rc);
  CpuSet result;
  for (uint32_t n = 0; n < CpuSet::kProcessors; ++n) {
    if (CPU_ISSET(n, &mask)) result.Set(n);
  }
  set = result;
}

void Thread::ApplyAffinity(const CpuSet& set, const exception::ThrowSite& site) {
  if (!HasLiveThread()) ThrowNoThread(site);
  cpu_set_t mask;
  CPU_ZERO(&mask);
  for (uint32_t n = 0; n < CpuSet::kProcessors; ++n) {
    if (set.IsSet(n)) CPU_SET(n, &mask);
  }
  const int rc = pthread_setaffinity_np(id_, sizeof mask, &mask);
  if (rc != 0) exception::Throw<PosixError>(site, rc);
}

void Thread::SetAffinity(const CpuSet& set) { ApplyAffinity(set, sites::kThreadSetAffinity); }

void Thread::SetAffinityAllProcessors() {
  CpuSet set;
  const long processors = sysconf(_SC_NPROCESSORS_CONF);
  if (processors > 0) set.SetRange(0, static_cast<uint32_t>(processors - 1));
  ApplyAffinity(set, sites::kThreadSetAffinityAll);
}

void SetCurrentThreadName(const char* name) noexcept {
  if (name == nullptr) return;
  constexpr size_t kMax = 15;  // the kernel keeps 16 bytes with the NUL
  char shortName[kMax + 1];
  const size_t length = std::strlen(name);
  if (length > kMax) {
    std::memcpy(shortName, name, 6);
    std::memcpy(shortName + 6, "...", 3);
    std::memcpy(shortName + 9, name + length - 6, 6);
    shortName[kMax] = '\0';
  } else {
    std::memcpy(shortName, name, length + 1);
  }
  for (char* p = shortName; *p != '\0'; ++p) {
    if (*p == ' ') *p = '_';
  }
  prctl(PR_SET_NAME, shortName, 0, 0, 0);
}

}  // namespace osdep
}  // namespace zel
}  // namespace vq
