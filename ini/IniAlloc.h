/* Every heap block of the library comes from here: the C allocator, plus a switch that lets the
 * library's tests make the n-th following allocation fail, so that the out-of-memory paths can be
 * shown to leave documents consistent. Not part of the public interface. */
#ifndef VQ_INI_INI_ALLOC_H
#define VQ_INI_INI_ALLOC_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

void* ini_malloc(size_t n);
void* ini_calloc(size_t count, size_t n);
void* ini_realloc(void* p, size_t n); /* null on failure, p stays valid */
void ini_free(void* p);
/* A block of n bytes for many small records, freed with ini_free. Large blocks are asked to be
 * backed by huge pages where the system offers them: fresh memory then costs one page fault per
 * huge page instead of one per small page. */
void* ini_malloc_bulk(size_t n);

/* Tests only: the allocation after n further successful ones fails (once); a negative n switches
 * the failure off. Returns how many allocations were still to succeed before the failure, -1 when
 * it has happened or was off. Not thread-safe. */
long IniTestFailAllocationsAfter(long n);

#ifdef __cplusplus
}
#endif

#endif /* VQ_INI_INI_ALLOC_H */
