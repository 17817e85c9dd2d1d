/* IniNameSet: the ordered list of a document's sections or of a section's entries, with a hash
 * index over their names once the list is long enough for a linear search to hurt. Lookups return
 * the first item in list order whose name matches, as a linear search would, at a cost that does
 * not grow with the list. The hash folds case and ignores blanks at the ends, so it fits both the
 * case-insensitive and the exact comparison: names equal under either have equal hashes.
 *
 * The index is an open-addressing table of {hash, list position} slots with linear probing, kept
 * at most half full: a lookup compares the hashes in consecutive slots and touches an item only
 * when its hash matches. */
#ifndef VQ_INI_INI_NAME_SET_H
#define VQ_INI_INI_NAME_SET_H

#include <stdint.h>

#include "ini/IniList.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The head of every named item (section or entry). */
typedef struct IniNamed {
  char* name;
  uint32_t hash; /* ini_name_hash(name) */
  int line;      /* the item's line in the file, -1 when it was made by a setter */
} IniNamed;

typedef struct IniNameSlot {
  uint32_t hash;
  uint32_t pos; /* list position + 1; 0 for an empty slot */
} IniNameSlot;

typedef struct IniNameSet {
  IniList list; /* IniNamed*, in order */
  IniNameSlot* slots;
  uint32_t slotCount; /* 0 while there is no index; else a power of two */
} IniNameSet;

/* Decides whether a stored name matches the given one under the owner's comparison. */
typedef int (*IniNameEquals)(const void* context, const char* stored, const char* given);

uint32_t ini_name_hash(const char* name);

/* Appends item (its name set, its hash computed by ini_name_hash): 0 or INI_E_NO_MEMORY (nothing
 * appended). */
int ini_nameset_append(IniNameSet* set, IniNamed* item);
/* Takes the item at pos out of the list and the index. */
IniNamed* ini_nameset_remove_at(IniNameSet* set, uint32_t pos);
/* Takes count items from pos on out of the list and the index and hands each to dispose. */
void ini_nameset_remove_range(IniNameSet* set, uint32_t pos, uint32_t count,
                              void (*dispose)(IniNamed* item));
/* Gives the item at list position pos a new name (the caller owns the old text). */
void ini_nameset_rename(IniNameSet* set, uint32_t pos, char* name);
/* The first item in list order matching name, whose ini_name_hash is hash; null when none. */
IniNamed* ini_nameset_find(const IniNameSet* set, const char* name, uint32_t hash,
                           IniNameEquals equals, const void* context);
/* Frees the list array and the index, not the items. */
void ini_nameset_release(IniNameSet* set);

#ifdef __cplusplus
}
#endif

#endif /* VQ_INI_INI_NAME_SET_H */
