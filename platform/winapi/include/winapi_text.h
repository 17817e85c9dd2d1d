/* Code-page conversions and comparisons of the Windows-API stand-in.
 *
 * Code pages: CP_ACP (0, the process's ANSI code page) is Windows-1252 here; 1252 itself, 20127
 * (US-ASCII) and 932 (Japanese, through iconv's CP932) are served too. Any other code page fails
 * with ERROR_INVALID_PARAMETER, any flag with ERROR_INVALID_FLAGS: only the flag-0 behaviour exists,
 * which never fails on content:
 *  - MultiByteToWideChar turns a byte that is not valid in the code page (20127: 0x80 and above;
 *    932: a broken or unassigned sequence, one byte at a time) into U+FFFD. The five bytes that
 *    Windows-1252 leaves unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D) become U+0081 and so on.
 *  - WideCharToMultiByte writes the default character ('?' unless one is given) for a character
 *    the code page cannot hold, one per character (a surrogate pair is one character, a lone
 *    surrogate another) and sets *usedDefaultChar. There is no best-fit mapping.
 * Sizes are in units of the output; a length of -1 takes a NUL-terminated input with its NUL. An
 * output size of 0 asks for the size; a buffer that is too small fails with
 * ERROR_INSUFFICIENT_BUFFER. An input length of 0, below -1, or a null input fails with
 * ERROR_INVALID_PARAMETER.
 *
 * CompareStringA/W return CSTR_LESS_THAN, CSTR_EQUAL or CSTR_GREATER_THAN, 0 on failure. They
 * compare UTF-16 code units (CompareStringA first decodes its bytes in the ANSI code page), with
 * NORM_IGNORECASE after simple case folding of each unit (the C library's Unicode lower-case
 * mapping); where one text is a prefix of the other, the shorter sorts first. Windows' linguistic
 * order is not reproduced. Every locale identifier is accepted and treated alike; flags other than
 * NORM_IGNORECASE fail with ERROR_INVALID_FLAGS. A null text with a length other than 0, or a length
 * below -1, fails with ERROR_INVALID_PARAMETER. */
#ifndef VQ_WINAPI_TEXT_H
#define VQ_WINAPI_TEXT_H

#include "winapi_base.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CP_ACP 0u
#define CP_WINDOWS_1252 1252u
#define CP_US_ASCII 20127u
#define CP_SHIFT_JIS 932u

#define LOCALE_USER_DEFAULT 0x0400u
#define LOCALE_SYSTEM_DEFAULT 0x0800u
#define LOCALE_INVARIANT 0x007Fu

#define NORM_IGNORECASE 0x00000001u

#define CSTR_LESS_THAN 1
#define CSTR_EQUAL 2
#define CSTR_GREATER_THAN 3

int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCCH multiByte, int multiByteCount,
                               LPWSTR wide, int wideCount);

int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWCH wide, int wideCount,
                               LPSTR multiByte, int multiByteCount, LPCCH defaultChar,
                               LPBOOL usedDefaultChar);

int WINAPI CompareStringA(LCID locale, DWORD flags, LPCCH text1, int count1, LPCCH text2,
                          int count2);
int WINAPI CompareStringW(LCID locale, DWORD flags, LPCWCH text1, int count1, LPCWCH text2,
                          int count2);

#ifdef __cplusplus
}
#endif

#endif
