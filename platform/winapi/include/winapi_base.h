/* Types, error codes and the per-thread last error of the Windows-API stand-in's kernel part: the
 * headers winapi_text.h, winapi_sync.h, winapi_threads.h, winapi_memory.h, winapi_security.h and
 * winapi_messages.h build on it. windows.h holds the module, TLS and message-box part.
 *
 * Wide characters are UTF-16 code units, 16 bits as on Windows: char16_t in C++. Every function of
 * the kernel part that fails sets the calling thread's last error to one of the codes below, as
 * Windows does; a successful call leaves it alone unless its description says otherwise. */
#ifndef VQ_WINAPI_BASE_H
#define VQ_WINAPI_BASE_H

#include <stddef.h>
#include <stdint.h>

#include "windows.h"

#ifdef __cplusplus
extern "C" {
typedef char16_t WCHAR;
#else
typedef uint16_t WCHAR;
#endif

typedef void* HANDLE;
typedef HANDLE* LPHANDLE;
typedef int32_t LONG;
typedef LONG* LPLONG;
typedef uint32_t ULONG;
typedef ULONG* PULONG;
typedef uint64_t ULONGLONG;
typedef uintptr_t ULONG_PTR;
typedef size_t SIZE_T;
typedef DWORD* LPDWORD;
typedef BOOL* LPBOOL;
typedef const void* LPCVOID;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef const char* LPCCH;
typedef const WCHAR* LPCWCH;
typedef DWORD LCID;
typedef void* HLOCAL;

#define INFINITE 0xFFFFFFFFu

#define ERROR_SUCCESS 0u
#define ERROR_INVALID_FUNCTION 1u
#define ERROR_FILE_NOT_FOUND 2u
#define ERROR_PATH_NOT_FOUND 3u
#define ERROR_TOO_MANY_OPEN_FILES 4u
#define ERROR_ACCESS_DENIED 5u
#define ERROR_INVALID_HANDLE 6u
#define ERROR_NOT_ENOUGH_MEMORY 8u
#define ERROR_OUTOFMEMORY 14u
#define ERROR_INVALID_PARAMETER 87u
#define ERROR_INSUFFICIENT_BUFFER 122u
#define ERROR_ALREADY_EXISTS 183u
#define ERROR_FILENAME_EXCED_RANGE 206u
#define ERROR_TOO_MANY_POSTS 298u
#define ERROR_NOT_OWNER 288u
#define ERROR_MR_MID_NOT_FOUND 317u
#define ERROR_INVALID_FLAGS 1004u
#define ERROR_NO_UNICODE_TRANSLATION 1113u

/* The calling thread's last error; 0 in a new thread. */
DWORD WINAPI GetLastError(void);
void WINAPI SetLastError(DWORD error);

#ifdef __cplusplus
}
#endif

#endif
