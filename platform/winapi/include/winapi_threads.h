/* Threads, sleeping and clocks of the Windows-API stand-in.
 *
 * _beginthreadex and _beginthread start a POSIX thread that runs the start routine; its handle is a
 * kernel object (winapi_sync.h) that becomes signalled when the routine returns or the thread calls
 * _endthreadex / _endthread. A stack size of 0 takes the default; others are raised to
 * PTHREAD_STACK_MIN (and, in sanitizer builds, to 1 MiB). CREATE_SUSPENDED holds the routine back
 * until ResumeThread brings the suspend count to 0. _beginthreadex returns 0 on failure (errno set,
 * last error ERROR_NOT_ENOUGH_MEMORY), _beginthread (uintptr_t)-1; the handle of _beginthread is
 * closed when its thread ends, as on Windows. Thread ids are process-unique and never 0.
 *
 * GetTickCount and GetTickCount64 count milliseconds of the monotonic clock; Sleep sleeps on it.
 * GetSystemTimeAsFileTime gives the real-time clock as 100-nanosecond ticks since 1601-01-01 UTC,
 * or the value a test set (winapi_sim_kernel.h). */
#ifndef VQ_WINAPI_THREADS_H
#define VQ_WINAPI_THREADS_H

#include "winapi_base.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CREATE_SUSPENDED 0x00000004u
#define STILL_ACTIVE 259u

typedef struct VqFileTime {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
} FILETIME, *LPFILETIME;

uintptr_t _beginthreadex(void* security, unsigned stackSize, unsigned(WINAPI* start)(void*),
                         void* argument, unsigned initFlags, unsigned* threadId);
uintptr_t _beginthread(void (*start)(void*), unsigned stackSize, void* argument);
/* End the calling thread (one started by _beginthread or _beginthreadex) with the exit code given
 * (0 for _endthread). Destructors of the thread's stack frames run as the thread unwinds. */
#ifdef __cplusplus
[[noreturn]]
#else
_Noreturn
#endif
void _endthreadex(unsigned exitCode);
#ifdef __cplusplus
[[noreturn]]
#else
_Noreturn
#endif
void _endthread(void);

/* The previous suspend count; (DWORD)-1 with the last error set on failure. */
DWORD WINAPI ResumeThread(HANDLE thread);
/* STILL_ACTIVE while the thread runs, then the exit code. */
BOOL WINAPI GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
DWORD WINAPI GetCurrentThreadId(void);

void WINAPI Sleep(DWORD milliseconds);
DWORD WINAPI GetTickCount(void);
ULONGLONG WINAPI GetTickCount64(void);
void WINAPI GetSystemTimeAsFileTime(LPFILETIME systemTime);

#ifdef __cplusplus
}
#endif

#endif
