// The base class of every thread that the support library and the daemon start.
//
// A derived class supplies Run; Start creates a POSIX thread that runs it. On top of the POSIX
// thread the class adds a short name, a stack-size rule, a nine-level table of scheduling
// priorities, CPU affinity and a body that blocks every signal, so a signal meant for the process
// is never delivered to one of these threads.
//
// Lifecycle: constructed -> Start -> running (the thread holds the run lock while Run runs) -> Run
// returns -> Join -> JoinAndReset (may be started again). The base class offers no stop request: a
// derived class tells its Run to finish (each daemon thread has its own flag) and then calls
// JoinAndReset in its destructor, so that Run has ended before the object goes. The destructor of
// this class neither stops nor joins.
//
// Failed POSIX calls throw PosixError with the error number the call returned; bad priority
// arguments throw InvalidArgument.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "vq/zel/exception.h"
#include "vq/zel/osdep/CpuSet.h"
#include "vq/zel/osdep/Mutex.h"
#include "vq/zel/osdep/ThreadId.h"

namespace vq {
namespace zel {
namespace osdep {

class Thread {
 public:
  static constexpr uint32_t kPriorityLevels = 9;
  // The stack of a thread that asks for the default on a real-time kernel.
  static constexpr uint32_t kRealTimeDefaultStack = 0x40000;
#ifdef VQ_SANITIZER_BUILD
  // Sanitizers enlarge stack frames several times over; small requests are raised to this.
  static constexpr uint32_t kSanitizerMinimumStack = 1u << 20;
#endif

  Thread();
  virtual ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Starts the thread, named `name` (NUL-terminated narrow text, or null for none), with a stack of
  // `stackSize` bytes plus the guard area (StackSizeFor). Run begins only after Start has returned.
  // Starting again before JoinAndReset throws InvalidOperation and leaves the running thread alone;
  // a failed creation throws PosixError (the started flag stays set and Join returns at once).
  void Start(const char* name, uint32_t stackSize);
  void StartUnnamed(uint32_t stackSize) { Start(nullptr, stackSize); }

  // Waits for the thread to end; concurrent callers wait for one another and only the first joins.
  // Returns at once when the thread was never started, its start failed, it was joined already, or
  // the caller is the thread itself (without waiting for the join lock, which another joiner may
  // hold until this thread ends). A failing pthread_join throws PosixError.
  void Join();
  // Join, then clears the started flag so that Start may run again.
  void JoinAndReset();

  bool IsCurrentThread() const noexcept;

  // Scheduling as policy << 16 | priority, read from the running thread; the policy is recorded.
  uint32_t GetScheduling();
  // Applies policy (encoding >> 16, arithmetic) and priority (low 16 bits). A policy other than the
  // recorded one is recorded and resets the priority table first.
  void SetScheduling(uint32_t encoding);
  // 4 for SCHED_OTHER; otherwise the first level of 0..7 whose table priority is at least the
  // thread's priority, else 8 (priorities only, never policies).
  uint32_t GetPriorityLevel();
  // Applies the table entry of a level 0..8; 9 or more throws InvalidArgument.
  void SetPriorityLevel(uint32_t level);
  // Applies level relative + 4 for relative -4..+4; anything else throws InvalidArgument.
  void SetRelativePriority(int32_t relative);
  // Refills the priority table with its defaults.
  void ResetPriorityTable() noexcept;
  // The table entry of a level (policy << 16 | priority); levels from 9 on give 0.
  uint32_t GetPriorityTableEntry(uint32_t level) const noexcept;

  void GetAffinity(CpuSet& set);
  void SetAffinity(const CpuSet& set);
  // Processors 0 to n - 1, n = the configured processors (at most 1024).
  void SetAffinityAllProcessors();

  // The stack size Start asks the system for: 0 (the system default) for a request of 0 on a kernel
  // that is not real-time, 256 KiB on a real-time one; otherwise the request plus the guard size,
  // raised to PTHREAD_STACK_MIN and, in sanitizer builds, to kSanitizerMinimumStack.
  static size_t StackSizeFor(uint32_t requested);

 protected:
  // The thread's work; its result becomes the thread's exit value, which nothing reads. An
  // exception that leaves Run releases the run lock and ends the process.
  virtual uint32_t Run() = 0;

 private:
  friend struct ThreadStart;

  // Whether id_ names a thread that exists and has not been joined.
  bool HasLiveThread() const noexcept { return created_ && !joined_; }
  // ESRCH for operations on a thread that does not exist (never started, start failed, joined).
  [[noreturn]] static void ThrowNoThread(const exception::ThrowSite& site);
  void ApplyAffinity(const CpuSet& set, const exception::ThrowSite& site);

  pthread_t id_ = 0;
  bool joined_ = false;
  MutexHandle joinLock_;
  MutexHandle runLock_;
  int policy_ = 0;
  bool started_ = false;
  // Set when the last Start created a thread; a thread that never existed has nothing to join.
  bool created_ = false;
  uint32_t priorities_[kPriorityLevels];
};

// Names the calling thread: spaces become '_', and a name longer than 15 bytes is shortened to its
// first 6 bytes, "..." and its last 6 bytes. Null is ignored.
void SetCurrentThreadName(const char* name) noexcept;

}  // namespace osdep
}  // namespace zel
}  // namespace vq
