/* System message texts and the debugger of the Windows-API stand-in.
 *
 * FormatMessageA knows a table of system texts (winapi_sim_kernel.h lists how tests add their own),
 * each ending ".\r\n" as Windows' do. Only FORMAT_MESSAGE_FROM_SYSTEM is served, with or without
 * FORMAT_MESSAGE_ALLOCATE_BUFFER (the buffer then comes from LocalAlloc and *(LPSTR*)buffer gets it)
 * and FORMAT_MESSAGE_IGNORE_INSERTS (the texts hold no inserts); the language is ignored. It returns
 * the length without the NUL, or 0 with ERROR_MR_MID_NOT_FOUND for an unknown message,
 * ERROR_INSUFFICIENT_BUFFER for a caller's buffer that is too small and ERROR_INVALID_PARAMETER
 * for other sources.
 *
 * No debugger is attached unless a test says so. RaiseException hands the exception to the
 * attached debugger, which records it and continues; with none attached the process ends, as it
 * would for an unhandled exception (there is no structured exception handling here). */
#ifndef VQ_WINAPI_MESSAGES_H
#define VQ_WINAPI_MESSAGES_H

#include <stdarg.h>

#include "winapi_base.h"

#ifdef __cplusplus
extern "C" {
#endif

#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100u
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200u
#define FORMAT_MESSAGE_FROM_STRING 0x00000400u
#define FORMAT_MESSAGE_FROM_HMODULE 0x00000800u
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000u

DWORD WINAPI FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId,
                            LPSTR buffer, DWORD size, va_list* arguments);

BOOL WINAPI IsDebuggerPresent(void);
void WINAPI RaiseException(DWORD code, DWORD flags, DWORD argumentCount,
                           const ULONG_PTR* arguments);

#ifdef __cplusplus
}
#endif

#endif
