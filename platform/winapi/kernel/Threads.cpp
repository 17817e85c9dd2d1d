// _beginthreadex and its siblings of the Windows-API stand-in: POSIX threads whose handles are
// kernel objects that become signalled when the thread ends.
#include <pthread.h>

#include <cerrno>
#include <climits>
#include <memory>

#include "kernel/Internal.h"
#include "kernel/KernelObjects.h"
#include "winapi_threads.h"

namespace {

using winapi_kernel::KernelObject;
using winapi_kernel::Kind;
using winapi_kernel::ObjectTable;

// The smallest stack a thread gets: the system's minimum, and more in sanitizer builds, whose
// instrumentation enlarges every frame.
size_t MinimumStack() {
#ifdef VQ_SANITIZER_BUILD
  return size_t{1} << 20;
#else
  return PTHREAD_STACK_MIN;
#endif
}

struct Start {
  std::shared_ptr<KernelObject> thread;
  DWORD id;
  unsigned(WINAPI* routineEx)(void*);
  void (*routine)(void*);
  void* argument;
  HANDLE closeAtExit;  // _beginthread's handle, closed when the thread ends
};

// The exit code _endthreadex leaves for the end of the thread.
thread_local unsigned tExitCode = 0;

// Marks the thread object ended when the thread's body is left: by a return, or by the unwinding
// that _endthreadex starts.
struct EndMark {
  Start* start;
  ~EndMark() {
    ObjectTable& table = ObjectTable::Get();
    {
      std::lock_guard<std::mutex> hold(table.Lock());
      start->thread->exitCode = tExitCode;
      start->thread->signalled = true;
      if (start->closeAtExit != nullptr) table.CloseLocked(start->closeAtExit);
    }
    table.Changed();
    delete start;
  }
};

void* ThreadBody(void* raw) {
  auto* start = static_cast<Start*>(raw);
  winapi_kernel::AdoptThreadId(start->id);
  {
    ObjectTable& table = ObjectTable::Get();
    std::unique_lock<std::mutex> hold(table.Lock());
    table.Condition().wait(hold, [&] { return start->thread->suspendCount == 0; });
  }
  EndMark end{start};
  if (start->routineEx != nullptr) {
    tExitCode = start->routineEx(start->argument);
  } else {
    start->routine(start->argument);
    tExitCode = 0;
  }
  return nullptr;
}

// Creates the thread; its handle, or null with errno and the last error set.
HANDLE Create(unsigned stackSize, unsigned(WINAPI* routineEx)(void*), void (*routine)(void*),
              void* argument, bool suspended, bool closeAtExit, unsigned* threadId) {
  if (winapi_kernel::FailInjected(winapi_sim::Call::kBeginThread)) {
    errno = EAGAIN;
    return nullptr;
  }
  if (routineEx == nullptr && routine == nullptr) {
    errno = EINVAL;
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto thread = std::make_shared<KernelObject>(Kind::kThread);
  thread->exitCode = STILL_ACTIVE;
  thread->suspendCount = suspended ? 1 : 0;
  const DWORD id = winapi_kernel::NewThreadId();
  ObjectTable& table = ObjectTable::Get();
  HANDLE handle;
  {
    std::lock_guard<std::mutex> hold(table.Lock());
    handle = table.OpenLocked(thread);
  }
  auto* start = new Start{thread, id, routineEx, routine, argument, closeAtExit ? handle : nullptr};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  int rc = 0;
  if (stackSize != 0) {
    const size_t minimum = MinimumStack();
    rc = pthread_attr_setstacksize(&attr, stackSize < minimum ? minimum : stackSize);
  }
  pthread_t posix;
  if (rc == 0) rc = pthread_create(&posix, &attr, ThreadBody, start);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete start;
    std::lock_guard<std::mutex> hold(table.Lock());
    table.CloseLocked(handle);
    errno = rc == EINVAL ? EINVAL : EAGAIN;
    SetLastError(rc == EINVAL ? ERROR_INVALID_PARAMETER : ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (threadId != nullptr) *threadId = id;
  return handle;
}

}  // namespace

extern "C" {

uintptr_t _beginthreadex(void*, unsigned stackSize, unsigned(WINAPI* start)(void*),
                         void* argument, unsigned initFlags, unsigned* threadId) {
  return reinterpret_cast<uintptr_t>(Create(stackSize, start, nullptr, argument,
                                            (initFlags & CREATE_SUSPENDED) != 0, false, threadId));
}

uintptr_t _beginthread(void (*start)(void*), unsigned stackSize, void* argument) {
  HANDLE handle = Create(stackSize, nullptr, start, argument, false, true, nullptr);
  return handle == nullptr ? ~uintptr_t{0} : reinterpret_cast<uintptr_t>(handle);
}

void _endthreadex(unsigned exitCode) {
  tExitCode = exitCode;
  pthread_exit(nullptr);
}

void _endthread(void) { _endthreadex(0); }

DWORD WINAPI ResumeThread(HANDLE thread) {
  if (winapi_kernel::FailInjected(winapi_sim::Call::kResumeThread)) return ~DWORD{0};
  ObjectTable& table = ObjectTable::Get();
  std::lock_guard<std::mutex> hold(table.Lock());
  auto object = table.FindLocked(thread);
  if (object == nullptr || object->kind != Kind::kThread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return ~DWORD{0};
  }
  const DWORD previous = object->suspendCount;
  if (previous > 0 && --object->suspendCount == 0) table.Changed();
  return previous;
}

BOOL WINAPI GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
  ObjectTable& table = ObjectTable::Get();
  std::lock_guard<std::mutex> hold(table.Lock());
  auto object = table.FindLocked(thread);
  if (object == nullptr || object->kind != Kind::kThread || exitCode == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *exitCode = object->exitCode;
  return TRUE;
}

DWORD WINAPI GetCurrentThreadId(void) { return winapi_kernel::CurrentThreadId(); }

}  // extern "C"
