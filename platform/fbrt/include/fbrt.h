/* Stand-in for the programming environment's run time: its memory manager, occurrences and error
 * texts, as the environment's libraries call them.
 *
 * A handle is a pointer to a master pointer, which points to a relocatable block. Master pointers lie
 * in the low 4 GiB of the address space, so every handle value fits in 32 bits (unless a test asks
 * for handles above, fbrt_sim.h); blocks lie anywhere.
 * A resize may move the block (always, when a test asks for it). Statuses: 0 success,
 * FBRT_ARG_ERR for a null or unknown handle or pointer or a bad argument, FBRT_MEM_FULL when the
 * memory manager cannot (or, under a test's failure injection, will not) give the memory.
 *
 * The functions declared here are plain exported symbols of libfbrt and serve the default instance,
 * as the host process does on the controller. Further instances, each with its own heap and counts,
 * register themselves as modules "fbrt.dll" or "fbffrt.dll" with the Windows-API stand-in, whose
 * GetProcAddress then hands out that instance's functions (fbrt_sim.h). Every function is
 * thread-safe. */
#ifndef VQ_FBRT_H
#define VQ_FBRT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define FBRT_NO_ERR 0
#define FBRT_ARG_ERR 1
#define FBRT_MEM_FULL 2

/* A new handle whose block has size bytes (contents undefined); null on failure. */
void** DSNewHandle(size_t size);
/* As DSNewHandle, with every byte of the block zero. */
void** DSNewHClr(size_t size);
/* Gives the block the new size, keeping its first min(old, new) bytes; it may move. */
int32_t DSSetHandleSize(void** handle, size_t size);
/* As DSSetHandleSize; bytes beyond the old size are zero. */
int32_t DSSetHSzClr(void** handle, size_t size);
/* Frees the handle and its block. */
int32_t DSDisposeHandle(void** handle);
/* A plain block that never moves; null on failure. */
void* DSNewPtr(size_t size);
int32_t DSDisposePtr(void* pointer);
/* Creates *handle when it is null, else resizes it, so that the block holds numDims 32-bit dimension
 * words and count elements of the type (codes 1-4 int8/16/32/64, 5-8 uint8/16/32/64, 9 float32,
 * 10 float64). The dimension words are not written. On failure *handle is left as it was. */
int32_t NumericArrayResize(int32_t typeCode, int32_t numDims, void*** handle, size_t count);
/* Copies count bytes; the ranges may overlap. */
void MoveBlock(const void* source, void* destination, size_t count);
/* Non-zero when the code has a text: then *text holds a string handle with it (a new one when *text
 * was null, else the given one resized), which the caller disposes. 0 leaves *text as it was. */
int32_t GGetOneErrorCode(int32_t code, void*** text);
/* Fires the occurrence: recorded per reference, waiters are woken. Returns 0. */
int32_t Occur(uint32_t occurrence);

#ifdef __cplusplus
}
#endif

#endif
