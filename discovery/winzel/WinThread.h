// The thread base class of the Windows build, on _beginthreadex, and the desktop library's sleep.
//
// A derived class supplies Run; Start creates the thread suspended, resumes it and, when given a
// name, names it for an attached debugger. Run's result is the thread's exit code. Lifecycle:
// created (not running) -> Start (running) -> Join (handle closed, not running). The destructor
// neither stops nor joins: a derived class ends its Run and joins first; a handle still open is
// closed, which leaves a running thread running. Scheduling (priority levels, affinity) is never
// applied in this build. Failures throw WinError ("osdep/Thread": creation line 534, resume 541).
//
// Lives in vq::zel::osdep::win beside the Linux build's Thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "winapi_sync.h"

namespace vq {
namespace zel {
namespace osdep {
namespace win {

class Thread {
 public:
  Thread() = default;
  virtual ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // name: NUL-terminated narrow text or null; stackSize: bytes, 0 for the default. Sets the
  // running flag first; it stays set when creation fails.
  void Start(const char* name, uint32_t stackSize);
  // Waits for the thread without time-out, closes its handle and clears the running flag. Does
  // nothing when no thread handle is held.
  void Join();
  // The desktop library's wait: for the thread without time-out, keeping the handle.
  void WaitForExit();

  bool IsRunning() const { return running_.load(std::memory_order_acquire); }
  // The id and handle of the thread Start created (0 / null before).
  uint32_t ThreadId() const { return threadId_; }
  HANDLE Handle() const { return handle_; }

 protected:
  virtual uint32_t Run() = 0;

 private:
  static unsigned WINAPI ThreadEntry(void* thread);

  HANDLE handle_ = nullptr;
  uint32_t threadId_ = 0;
  std::atomic<bool> running_{false};
};

// Names a thread for a debugger: only when one is attached, raises the debugger's thread-naming
// exception 0x406D1388 with {0x1000, name, thread id, 0}, which the debugger takes and continues.
void SetThreadNameForDebugger(uint32_t threadId, const char* name);

// The desktop library's sleep, on Sleep.
void SleepMilliseconds(uint32_t milliseconds);

}  // namespace win
}  // namespace osdep
}  // namespace zel
}  // namespace vq
