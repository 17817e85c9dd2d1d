/* IniList: a growable array of pointers in one heap block, the container of sections, entries and
 * comments. Positions here are 0-based. The list owns only its array, not what the pointers point
 * to. A list with an arena takes its arrays from there (an outgrown array stays in the arena).
 * Capacity grows geometrically, so building a list of n items costs O(n) copies. A list holds
 * at most INT_MAX items (the public interface counts with int); beyond that appends fail. */
#ifndef VQ_INI_INI_LIST_H
#define VQ_INI_INI_LIST_H

#include <stdint.h>

#include "ini/IniArena.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct IniList {
  void** items;
  uint32_t count;
  uint32_t capacity;
  IniArena* arena; /* null: items is a heap block of its own */
} IniList;

#define INI_LIST_EMPTY \
  { 0, 0, 0, 0 }
#define INI_LIST_NOT_FOUND UINT32_MAX

/* Capacity for at least n items: 0, or INI_E_NO_MEMORY with the list unchanged. */
int ini_list_reserve(IniList* list, uint32_t n);
int ini_list_append(IniList* list, void* item);
/* Inserts before position pos (pos == count appends). */
int ini_list_insert(IniList* list, uint32_t pos, void* item);
/* Takes the item at pos out and closes the gap. */
void* ini_list_remove(IniList* list, uint32_t pos);
/* Moves every item of src, in order, in front of the items of dest; src ends empty. On
 * INI_E_NO_MEMORY both lists are unchanged. */
int ini_list_prepend_all(IniList* dest, IniList* src);
uint32_t ini_list_find(const IniList* list, const void* item);
/* Frees the array (not the items) and empties the list; the arena, if any, stays set. */
void ini_list_release(IniList* list);

#ifdef __cplusplus
}
#endif

#endif /* VQ_INI_INI_LIST_H */
