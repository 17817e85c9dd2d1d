/*
 * Keeps pointers in order in one contiguous array. The functions that add items get room through
 * ini_list_reserve before they shift or store anything, so a failed growth leaves the contents as
 * they were. Removal closes the gap but keeps the capacity, which drops only on release.
 */
#include "ini/IniList.h"

#include <limits.h>
#include <string.h>

#include "ini/Ini.h"
#include "ini/IniAlloc.h"

int ini_list_reserve(IniList* list, uint32_t n) {
  if (n <= list->capacity) return 0;
  if (n > (uint32_t)INT_MAX) return INI_E_NO_MEMORY;
  uint32_t capacity = list->capacity < 4 ? 4 : list->capacity;
  /* From capacity 4, n = 9 gives 8, then 16. Clamping to INT_MAX stops the doubling from wrapping,
     and the loop still ends because n is at most INT_MAX. */
  while (capacity < n)
    capacity = capacity > (uint32_t)INT_MAX / 2 ? (uint32_t)INT_MAX : capacity * 2;
  if ((uint64_t)capacity * sizeof(void*) > (uint64_t)SIZE_MAX) return INI_E_NO_MEMORY;
  void** items;
  if (list->arena != NULL) {
    items = (void**)ini_arena_alloc(list->arena, (size_t)capacity * sizeof(void*));
    if (items == NULL) return INI_E_NO_MEMORY;
    /* An empty list may have null items, which memcpy must not be given even for zero bytes. */
    if (list->count != 0) memcpy(items, list->items, (size_t)list->count * sizeof(void*));
  } else {
    items = (void**)ini_realloc(list->items, (size_t)capacity * sizeof(void*));
    if (items == NULL) return INI_E_NO_MEMORY;
  }
  list->items = items;
  list->capacity = capacity;
  return 0;
}

int ini_list_append(IniList* list, void* item) {
  if (list->count == list->capacity) {
    int rc = ini_list_reserve(list, list->count + 1);
    if (rc < 0) return rc;
  }
  list->items[list->count++] = item;
  return 0;
}

int ini_list_insert(IniList* list, uint32_t pos, void* item) {
  if (pos > list->count) pos = list->count;
  if (list->count == list->capacity) {
    int rc = ini_list_reserve(list, list->count + 1);
    if (rc < 0) return rc;
  }
  memmove(list->items + pos + 1, list->items + pos, (size_t)(list->count - pos) * sizeof(void*));
  list->items[pos] = item;
  list->count++;
  return 0;
}

void* ini_list_remove(IniList* list, uint32_t pos) {
  if (pos >= list->count) return NULL;
  void* item = list->items[pos];
  memmove(list->items + pos, list->items + pos + 1,
          (size_t)(list->count - pos - 1) * sizeof(void*));
  list->count--;
  return item;
}

int ini_list_prepend_all(IniList* dest, IniList* src) {
  if (src->count == 0) return 0;
  /* Subtracting keeps the test itself from wrapping, as the sum of the counts could. */
  if (dest->count > (uint32_t)INT_MAX - src->count) return INI_E_NO_MEMORY;
  int rc = ini_list_reserve(dest, dest->count + src->count);
  if (rc < 0) return rc;
  /* With dest [c, d] and src [a, b], c and d move up two places, then a and b fill the front. */
  memmove(dest->items + src->count, dest->items, (size_t)dest->count * sizeof(void*));
  memcpy(dest->items, src->items, (size_t)src->count * sizeof(void*));
  dest->count += src->count;
  src->count = 0;
  return 0;
}

uint32_t ini_list_find(const IniList* list, const void* item) {
  for (uint32_t i = 0; i < list->count; ++i) {
    if (list->items[i] == item) return i;
  }
  return INI_LIST_NOT_FOUND;
}

void ini_list_release(IniList* list) {
  /* An arena array is only forgotten here, since its memory belongs to the arena. */
  if (list->arena == NULL) ini_free(list->items);
  list->items = NULL;
  list->count = 0;
  list->capacity = 0;
}
