/*
 * Puts one countdown, failAfter, in front of the C allocator: each allocating call consults it
 * first, so a test can make a chosen request return null.
 */
#include "ini/IniAlloc.h"

#include <stdlib.h>
#include <sys/mman.h>

enum { kHugePage = 2 * 1024 * 1024 };

static long failAfter = -1;

static int ini_alloc_allowed(void) {
  if (failAfter < 0) return 1;
  if (failAfter == 0) {
    /* Switching off before refusing makes the failure happen once: after a call with 2, two
       requests succeed, the third fails and the fourth succeeds. */
    failAfter = -1;
    return 0;
  }
  --failAfter;
  return 1;
}

long IniTestFailAllocationsAfter(long n) {
  long left = failAfter;
  failAfter = n;
  return left;
}

/* A zero size is raised to one byte, so null always means failure. */
void* ini_malloc(size_t n) { return ini_alloc_allowed() ? malloc(n ? n : 1) : NULL; }

void* ini_calloc(size_t count, size_t n) {
  return ini_alloc_allowed() ? calloc(count ? count : 1, n ? n : 1) : NULL;
}

void* ini_realloc(void* p, size_t n) { return ini_alloc_allowed() ? realloc(p, n ? n : 1) : NULL; }

void ini_free(void* p) { free(p); }

void* ini_malloc_bulk(size_t n) {
  if (n < kHugePage) return ini_malloc(n);
  if (!ini_alloc_allowed()) return NULL;
  void* p = NULL;
  if (posix_memalign(&p, kHugePage, n) != 0) return NULL;
#ifdef MADV_HUGEPAGE
  (void)madvise(p, n & ~(size_t)(kHugePage - 1), MADV_HUGEPAGE); /* only a hint */
#endif
  return p;
}
