/* IniArena: the blocks a parsed document's records come from. Reading a file makes one record per
 * line; taking them from a few large blocks instead of one heap block each keeps a parse from
 * being dominated by the allocator. Memory handed out is never given back one piece at a time: a
 * record that is replaced or removed stays in its block until the whole arena is released with
 * the document's contents. Blocks come from ini_malloc, so the tests' allocation-failure switch
 * reaches them. Not part of the public interface. */
#ifndef VQ_INI_INI_ARENA_H
#define VQ_INI_INI_ARENA_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct IniArenaBlock IniArenaBlock;

typedef struct IniArena {
  IniArenaBlock* blocks; /* the newest first */
  char* next;            /* free room of the newest block: [next, end) */
  char* end;
  size_t blockSize; /* the size of the next block; 0 until the first one */
} IniArena;

#define INI_ARENA_EMPTY \
  { 0, 0, 0, 0 }

/* n bytes aligned for any record of the library; null when memory runs out. */
void* ini_arena_alloc(IniArena* arena, size_t n);
/* Lets the first block hold about the given number of bytes (ignored once a block exists). */
void ini_arena_expect(IniArena* arena, size_t bytes);
/* Frees every block; the arena is empty again. */
void ini_arena_release(IniArena* arena);

#ifdef __cplusplus
}
#endif

#endif /* VQ_INI_INI_ARENA_H */
