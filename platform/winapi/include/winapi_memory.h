/* Task memory (CoTaskMemAlloc and its siblings) and local memory (LocalAlloc, LocalFree) of the
 * Windows-API stand-in, on the C heap. Tests can make allocations fail and count the live blocks
 * (winapi_sim_kernel.h). */
#ifndef VQ_WINAPI_MEMORY_H
#define VQ_WINAPI_MEMORY_H

#include "winapi_base.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LMEM_FIXED 0x0000u
#define LMEM_ZEROINIT 0x0040u
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)

/* A block of at least size bytes (a size of 0 gives a valid block); null when memory is out. */
LPVOID WINAPI CoTaskMemAlloc(SIZE_T size);
/* Resizes block (null: allocates); a size of 0 frees a non-null block and returns null. On failure
 * null is returned and block stays valid. */
LPVOID WINAPI CoTaskMemRealloc(LPVOID block, SIZE_T size);
/* Null does nothing. */
void WINAPI CoTaskMemFree(LPVOID block);

/* LMEM_FIXED or LPTR only; null with ERROR_NOT_ENOUGH_MEMORY when memory is out. */
HLOCAL WINAPI LocalAlloc(UINT flags, SIZE_T bytes);
/* Null on success (null does nothing). */
HLOCAL WINAPI LocalFree(HLOCAL block);

#ifdef __cplusplus
}
#endif

#endif
