/*
 * Runs a derived object's Run on a system thread: Start passes the object itself to ThreadEntry,
 * which calls the virtual method, so the object must outlive the thread. A null handle_ means
 * there is nothing to wait for or close. Only Join clears the running flag, so it stays set after
 * Run has returned.
 */
#include "discovery/winzel/WinThread.h"

#include "discovery/winzel/WinError.h"
#include "discovery/winzel/WinThrowSites.h"
#include "winapi_messages.h"
#include "winapi_threads.h"

namespace vq {
namespace zel {
namespace osdep {
namespace win {

using exception::Throw;
namespace sites = zel::win::sites;

Thread::~Thread() {
  if (handle_ != nullptr) CloseHandle(handle_);
}

void Thread::Start(const char* name, uint32_t stackSize) {
  running_.store(true, std::memory_order_release);
  unsigned id = 0;
  HANDLE handle = reinterpret_cast<HANDLE>(
      _beginthreadex(nullptr, stackSize, ThreadEntry, this, CREATE_SUSPENDED, &id));
  if (handle == nullptr) Throw<WinError>(sites::kThreadCreate);
  handle_ = handle;
  threadId_ = id;
  if (ResumeThread(handle) == ~DWORD{0}) {
    // The error is saved first because CloseHandle may overwrite it.
    const DWORD error = GetLastError();
    CloseHandle(handle);
    handle_ = nullptr;
    Throw<WinError>(sites::kThreadResume, error);
  }
  if (name != nullptr) SetThreadNameForDebugger(id, name);
}

void Thread::Join() {
  if (handle_ == nullptr) return;
  WaitForSingleObject(handle_, INFINITE);
  CloseHandle(handle_);
  handle_ = nullptr;
  running_.store(false, std::memory_order_release);
}

void Thread::WaitForExit() {
  if (handle_ != nullptr) WaitForSingleObject(handle_, INFINITE);
}

unsigned WINAPI Thread::ThreadEntry(void* thread) { return static_cast<Thread*>(thread)->Run(); }

void SetThreadNameForDebugger(uint32_t threadId, const char* name) {
  // Without a debugger to take it, the exception could go unhandled and end the process.
  if (!IsDebuggerPresent()) return;
  const ULONG_PTR info[4] = {0x1000, reinterpret_cast<ULONG_PTR>(name), threadId, 0};
  // Windows code catches the exception around this call; the stand-in's debugger continues.
  RaiseException(0x406D1388u, 0, 4, info);
}

void SleepMilliseconds(uint32_t milliseconds) { Sleep(milliseconds); }

}  // namespace win
}  // namespace osdep
}  // namespace zel
}  // namespace vq
