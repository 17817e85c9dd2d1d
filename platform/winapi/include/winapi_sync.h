/* Kernel objects, waits and critical sections of the Windows-API stand-in.
 *
 * Kernel objects (events, semaphores, mutexes and the threads of winapi_threads.h) are reached
 * through handles. A handle value is never handed out twice; CloseHandle drops one handle, and an
 * object lives while a handle to it is open or a wait or a running thread holds it. A closed or
 * unknown handle fails with ERROR_INVALID_HANDLE.
 *
 * Names: one registry per process for events, semaphores and mutexes, compared exactly. Creating
 * a named object whose name is in use opens the existing object (its flags and initial state are
 * then ignored) and sets ERROR_ALREADY_EXISTS; a name held by an object of another kind fails with
 * ERROR_INVALID_HANDLE. A name is free again when its object is gone. Names are private to the
 * process: a "Global\" prefix is just part of the name, and security attributes grant nothing to
 * other processes (the descriptor is only recorded, see winapi_sim_kernel.h).
 *
 * Waits: WaitForSingleObject and WaitForMultipleObjects (1 to MAXIMUM_WAIT_OBJECTS handles, all of
 * them valid, no handle twice when waiting for all) return WAIT_OBJECT_0 + index, WAIT_ABANDONED_0 +
 * index for a mutex whose owner ended without releasing it, WAIT_TIMEOUT, or WAIT_FAILED with the
 * last error set. A wait for any object takes the lowest signalled index; a wait for all takes the
 * objects only when all are signalled at once. Taking an object consumes what the kind says: an
 * auto-reset event is reset, a semaphore's count drops by one, a mutex becomes the caller's (Windows'
 * owner rule: the owner may wait again, recursively; only the owner may release it). Time-outs are
 * measured on the monotonic clock; INFINITE waits without one.
 *
 * Critical sections are recursive locks of the owning thread; leaving one that the caller does not
 * own, or deleting one that another thread holds, ends the process with a message (Windows' result
 * is undefined). */
#ifndef VQ_WINAPI_SYNC_H
#define VQ_WINAPI_SYNC_H

#include "winapi_base.h"

#ifdef __cplusplus
extern "C" {
#endif

#define MAXIMUM_WAIT_OBJECTS 64u
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED_0 0x00000080u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu

typedef struct VqSecurityAttributes {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

/* The lock lives on the heap; the structure holds what Initialize made of it. */
typedef struct VqCriticalSection {
  void* lock;
} CRITICAL_SECTION, *LPCRITICAL_SECTION;

BOOL WINAPI CloseHandle(HANDLE handle);

HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                           LPCWSTR name);
BOOL WINAPI SetEvent(HANDLE event);
BOOL WINAPI ResetEvent(HANDLE event);

/* ERROR_INVALID_PARAMETER unless 0 <= initialCount <= maximumCount and maximumCount > 0. */
HANDLE WINAPI CreateSemaphoreW(LPSECURITY_ATTRIBUTES attributes, LONG initialCount,
                               LONG maximumCount, LPCWSTR name);
/* ERROR_INVALID_PARAMETER for a count below 1, ERROR_TOO_MANY_POSTS past the maximum (the count is
 * then unchanged). previousCount may be null. */
BOOL WINAPI ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LPLONG previousCount);

HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name);
/* ERROR_NOT_OWNER unless the calling thread owns the mutex. */
BOOL WINAPI ReleaseMutex(HANDLE mutex);

DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds);
DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                    DWORD milliseconds);

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION section);
void WINAPI EnterCriticalSection(LPCRITICAL_SECTION section);
BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION section);
void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION section);
void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION section);

#ifdef __cplusplus
}
#endif

#endif
