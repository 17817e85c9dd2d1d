/* Stand-in for the part of the Windows API that the programming environment's libraries use, for
 * their Linux builds on a PC.
 *
 * Modules: the stand-in keeps a registry of loaded modules. A module handle (HMODULE) points at the
 * module's image, which begins with a DOS header whose word at 0x3C gives the offset of the NT headers
 * ("PE\0\0", file header, optional header); the image version sits at NT headers + 0x44 (major, low
 * half) and + 0x46 (minor, high half), so code that reads the version from the headers works as on
 * Windows. Modules are loaded and unloaded by tests through winapi_sim.h; the process executable is
 * always registered. Names compare without regard to ASCII case. An unloaded module's image stays
 * mapped, so its handle is never handed out again.
 *
 * Thread-local storage: TLS_MINIMUM_AVAILABLE indexes per process, each with one pointer per thread,
 * null until the thread sets it.
 *
 * MessageBoxA records the box (winapi_sim.h), prints it to standard error and returns IDOK at once.
 * ExitProcess flushes the C streams and ends the process with the code, without running exit
 * handlers or static destructors (other threads are stopped as they are on Windows).
 *
 * Every function is thread-safe. */
#ifndef VQ_WINAPI_WINDOWS_H
#define VQ_WINAPI_WINDOWS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define WINAPI

typedef int BOOL;
typedef uint32_t DWORD;
typedef unsigned int UINT;
typedef void* LPVOID;
typedef const char* LPCSTR;
typedef char* LPSTR;
typedef void* HWND;
typedef struct VqWinModuleImage* HMODULE;
typedef HMODULE HINSTANCE;
typedef void(WINAPI* FARPROC)(void); /* cast to the procedure's own type */

#define TRUE 1
#define FALSE 0
#define MAX_PATH 260
#define TLS_MINIMUM_AVAILABLE 64
#define TLS_OUT_OF_INDEXES ((DWORD)0xFFFFFFFFu)

#define MB_OK 0x00000000u
#define MB_ICONERROR 0x00000010u
#define MB_TASKMODAL 0x00002000u
#define IDOK 1

/* The loaded module of that name, or the process executable for a null name; null when none. */
HMODULE WINAPI GetModuleHandleA(LPCSTR moduleName);

/* Address of the module's export of that name; null for an unknown or unloaded module or name. */
FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName);

/* Copies the module's file name (the executable's for a null module), truncated to size - 1 bytes
 * and NUL-terminated. Returns the number of bytes copied without the NUL, or size when it was
 * truncated; 0 for an unknown or unloaded module or a zero size. */
DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);

/* A free TLS index, or TLS_OUT_OF_INDEXES. */
DWORD WINAPI TlsAlloc(void);
/* The calling thread's value of the index; null when unset or the index is not allocated. */
LPVOID WINAPI TlsGetValue(DWORD index);
/* FALSE when the index is not allocated. */
BOOL WINAPI TlsSetValue(DWORD index, LPVOID value);

int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

#ifdef __cplusplus
[[noreturn]]
#else
_Noreturn
#endif
void WINAPI ExitProcess(UINT exitCode);

#ifdef __cplusplus
}
#endif

#endif
