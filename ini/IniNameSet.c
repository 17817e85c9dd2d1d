#include "ini/IniNameSet.h"

#include <ctype.h>
#include <string.h>

#include "ini/Ini.h"
#include "ini/IniAlloc.h"

/* Below this many items a linear scan (comparing stored hashes first) is as fast as the index. */
enum { kIndexFrom = 16 };

uint32_t ini_name_hash(const char* name) {
  const unsigned char* p = (const unsigned char*)name;
  while (*p != 0 && isspace(*p)) ++p;
  const unsigned char* end = p + strlen((const char*)p);
  while (end > p && isspace(end[-1])) --end;
  uint32_t h = 2166136261u;
  for (; p < end; ++p) {
    h ^= (uint32_t)(unsigned char)toupper(*p);
    h *= 16777619u;
  }
  h ^= h >> 16;
  h *= 0x85ebca6bu;
  h ^= h >> 13;
  return h;
}

static void slot_insert(IniNameSet* set, uint32_t hash, uint32_t pos) {
  uint32_t mask = set->slotCount - 1;
  uint32_t i = hash & mask;
  while (set->slots[i].pos != 0) i = (i + 1) & mask;
  set->slots[i].hash = hash;
  set->slots[i].pos = pos + 1;
}

/* Empties slot i and moves later slots of its probe run back, so no lookup stops short. */
static void slot_delete(IniNameSet* set, uint32_t i) {
  uint32_t mask = set->slotCount - 1;
  uint32_t j = i;
  for (;;) {
    j = (j + 1) & mask;
    if (set->slots[j].pos == 0) break;
    uint32_t home = set->slots[j].hash & mask;
    /* The slot at j stays when its home lies cyclically in (i, j]. */
    int stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
    if (stays) continue;
    set->slots[i] = set->slots[j];
    i = j;
  }
  set->slots[i].pos = 0;
}

/* The slot holding list position pos, whose item has the given hash. */
static uint32_t slot_of(const IniNameSet* set, uint32_t hash, uint32_t pos) {
  uint32_t mask = set->slotCount - 1;
  uint32_t i = hash & mask;
  while (set->slots[i].pos != pos + 1) i = (i + 1) & mask;
  return i;
}

static void index_drop(IniNameSet* set) {
  ini_free(set->slots);
  set->slots = NULL;
  set->slotCount = 0;
}

/* Rebuilds the index with count slots; on failure the set goes on without an index. */
static void index_rebuild(IniNameSet* set, uint32_t count) {
  IniNameSlot* slots = (IniNameSlot*)ini_calloc(count, sizeof(IniNameSlot));
  IniNameSlot* old = set->slots;
  uint32_t oldCount = set->slotCount;
  set->slots = NULL;
  set->slotCount = 0;
  if (slots != NULL) {
    set->slots = slots;
    set->slotCount = count;
    /* A grown index takes the old slots in their order: their homes in the larger table come in
     * the same order, so the writes run through it instead of missing the cache at every key, and
     * those items are not read. The old index holds the first positions; items appended since
     * follow. */
    uint32_t indexed = 0;
    for (uint32_t i = 0; i < oldCount; ++i) {
      if (old[i].pos == 0) continue;
      slot_insert(set, old[i].hash, old[i].pos - 1);
      ++indexed;
    }
    for (uint32_t i = indexed; i < set->list.count; ++i) {
      slot_insert(set, ((IniNamed*)set->list.items[i])->hash, i);
    }
  }
  ini_free(old);
}

int ini_nameset_append(IniNameSet* set, IniNamed* item) {
  int rc = ini_list_append(&set->list, item);
  if (rc < 0) return rc;
  uint32_t count = set->list.count;
  if (set->slotCount == 0) {
    if (count >= kIndexFrom) index_rebuild(set, 4 * kIndexFrom);
  } else if (count > set->slotCount / 2) {
    if (set->slotCount <= UINT32_MAX / 2) {
      index_rebuild(set, set->slotCount * 2);
    } else {
      index_drop(set);
    }
  } else {
    slot_insert(set, item->hash, count - 1);
  }
  return 0;
}

/* Takes the slots of positions [pos, pos+count) out and renumbers the ones after them. */
static void index_remove_range(IniNameSet* set, uint32_t pos, uint32_t count) {
  if (set->slotCount == 0) return;
  for (uint32_t p = pos; p < pos + count; ++p) {
    slot_delete(set, slot_of(set, ((IniNamed*)set->list.items[p])->hash, p));
  }
  for (uint32_t i = 0; i < set->slotCount; ++i) {
    if (set->slots[i].pos > pos + count) set->slots[i].pos -= count;
  }
}

IniNamed* ini_nameset_remove_at(IniNameSet* set, uint32_t pos) {
  if (pos >= set->list.count) return NULL;
  index_remove_range(set, pos, 1);
  return (IniNamed*)ini_list_remove(&set->list, pos);
}

void ini_nameset_remove_range(IniNameSet* set, uint32_t pos, uint32_t count,
                              void (*dispose)(IniNamed* item)) {
  IniList* list = &set->list;
  if (pos >= list->count) return;
  if (count > list->count - pos) count = list->count - pos;
  index_remove_range(set, pos, count);
  for (uint32_t i = pos; i < pos + count; ++i) dispose((IniNamed*)list->items[i]);
  memmove(list->items + pos, list->items + pos + count,
          (size_t)(list->count - pos - count) * sizeof(void*));
  list->count -= count;
}

void ini_nameset_rename(IniNameSet* set, uint32_t pos, char* name) {
  IniNamed* item = (IniNamed*)set->list.items[pos];
  if (set->slotCount != 0) slot_delete(set, slot_of(set, item->hash, pos));
  item->name = name;
  item->hash = ini_name_hash(name);
  if (set->slotCount != 0) slot_insert(set, item->hash, pos);
}

IniNamed* ini_nameset_find(const IniNameSet* set, const char* name, uint32_t hash,
                           IniNameEquals equals, const void* context) {
  if (set->slotCount != 0) {
    /* The whole probe run is searched: after renames an earlier duplicate may sit further on. */
    uint32_t mask = set->slotCount - 1;
    uint32_t best = 0;
    for (uint32_t i = hash & mask; set->slots[i].pos != 0; i = (i + 1) & mask) {
      uint32_t pos = set->slots[i].pos;
      if (set->slots[i].hash != hash || (best != 0 && pos > best)) continue;
      if (equals(context, ((IniNamed*)set->list.items[pos - 1])->name, name)) best = pos;
    }
    return best != 0 ? (IniNamed*)set->list.items[best - 1] : NULL;
  }
  for (uint32_t i = 0; i < set->list.count; ++i) {
    IniNamed* item = (IniNamed*)set->list.items[i];
    if (item->hash == hash && equals(context, item->name, name)) return item;
  }
  return NULL;
}

void ini_nameset_release(IniNameSet* set) {
  ini_list_release(&set->list);
  index_drop(set);
}
