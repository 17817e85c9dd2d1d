#include "ini/IniArena.h"

#include <stdint.h>

#include "ini/IniAlloc.h"

/* Blocks start small, so that a short file costs little, and double up to kMaxBlock. */
/* A size hint may ask for one larger block, up to kMaxExpected. */
enum {
  kFirstBlock = 16 * 1024,
  kMaxBlock = 1024 * 1024,
  kMaxExpected = 64 * 1024 * 1024,
  kAlign = 8,
  kCacheLine = 64
};

struct IniArenaBlock {
  IniArenaBlock* next;
  size_t size; /* usable bytes after the header */
};

static size_t header_size(void) {
  return (sizeof(IniArenaBlock) + kAlign - 1) & ~(size_t)(kAlign - 1);
}

void* ini_arena_alloc(IniArena* arena, size_t n) {
  if (n > SIZE_MAX - kAlign - header_size()) return NULL;
  n = (n + kAlign - 1) & ~(size_t)(kAlign - 1);
  if (n == 0) n = kAlign;
  if ((size_t)(arena->end - arena->next) < n) {
    size_t size = arena->blockSize != 0 ? arena->blockSize : kFirstBlock;
    if (n > size / 4) {
      /* A large piece gets a block of its own behind the newest one, whose room stays usable. */
      IniArenaBlock* own = (IniArenaBlock*)ini_malloc(header_size() + n);
      if (own == NULL) return NULL;
      own->size = n;
      if (arena->blocks == NULL) {
        own->next = NULL;
        arena->blocks = own;
      } else {
        own->next = arena->blocks->next;
        arena->blocks->next = own;
      }
      return (char*)own + header_size();
    }
    IniArenaBlock* block = (IniArenaBlock*)ini_malloc_bulk(header_size() + size);
    if (block == NULL) return NULL;
    block->size = size;
    block->next = arena->blocks;
    arena->blocks = block;
    arena->next = (char*)block + header_size();
    arena->end = arena->next + size;
    if (size < kMaxBlock) arena->blockSize = size * 2;
  }
  /* A record small enough for one cache line starts on the next line rather than straddle two:
   * a lookup reads the record and its name, and should not pay two misses for them. */
  uintptr_t at = (uintptr_t)arena->next;
  if (n <= kCacheLine && (at % kCacheLine) + n > kCacheLine) {
    uintptr_t aligned = (at + kCacheLine - 1) & ~(uintptr_t)(kCacheLine - 1);
    if (aligned - at <= (size_t)(arena->end - arena->next) - n) arena->next += aligned - at;
  }
  void* p = arena->next;
  arena->next += n;
  return p;
}

void ini_arena_expect(IniArena* arena, size_t bytes) {
  if (arena->blocks != NULL) return;
  if (bytes > kMaxExpected) bytes = kMaxExpected;
  if (bytes > kFirstBlock) arena->blockSize = bytes;
}

void ini_arena_release(IniArena* arena) {
  IniArenaBlock* b = arena->blocks;
  while (b != NULL) {
    IniArenaBlock* next = b->next;
    ini_free(b);
    b = next;
  }
  *arena = (IniArena)INI_ARENA_EMPTY;
}
