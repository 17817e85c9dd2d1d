#include "IniNameSet.h"

#include <ctype.h>
#include <string.h>

#include "Ini.h"
#include "IniAlloc.h"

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

static IniNamed** bucket_of(const IniNameSet* set, uint32_t hash) {
  return &set->buckets[hash & (set->bucketCount - 1)];
}

/* Links item into its chain, keeping the chain in list order. */
static void index_link(IniNameSet* set, IniNamed* item) {
  IniNamed** link = bucket_of(set, item->hash);
  while (*link != NULL && (*link)->order < item->order) link = &(*link)->next;
  item->next = *link;
  *link = item;
}

static void index_unlink(IniNameSet* set, IniNamed* item) {
  IniNamed** link = bucket_of(set, item->hash);
  while (*link != NULL && *link != item) link = &(*link)->next;
  if (*link != NULL) *link = item->next;
  item->next = NULL;
}

static void index_drop(IniNameSet* set) {
  ini_free(set->buckets);
  set->buckets = NULL;
  set->bucketCount = 0;
}

/* Rebuilds the index with count buckets; on failure the set goes on without an index. */
static void index_rebuild(IniNameSet* set, uint32_t count) {
  IniNamed** buckets = (IniNamed**)ini_calloc(count, sizeof(IniNamed*));
  index_drop(set);
  if (buckets == NULL) return;
  set->buckets = buckets;
  set->bucketCount = count;
  /* Pushing from the last item to the first leaves every chain in list order. */
  for (uint32_t i = set->list.count; i-- > 0;) {
    IniNamed* item = (IniNamed*)set->list.items[i];
    IniNamed** head = bucket_of(set, item->hash);
    item->next = *head;
    *head = item;
  }
}

int ini_nameset_append(IniNameSet* set, IniNamed* item) {
  int rc = ini_list_append(&set->list, item);
  if (rc < 0) return rc;
  item->order = set->nextOrder++;
  item->next = NULL;
  uint32_t count = set->list.count;
  if (set->bucketCount == 0) {
    if (count >= kIndexFrom) index_rebuild(set, 2 * kIndexFrom);
  } else if (count > set->bucketCount && set->bucketCount <= UINT32_MAX / 2) {
    index_rebuild(set, set->bucketCount * 2);
  } else {
    index_link(set, item);
  }
  return 0;
}

IniNamed* ini_nameset_remove_at(IniNameSet* set, uint32_t pos) {
  IniNamed* item = (IniNamed*)ini_list_remove(&set->list, pos);
  if (item != NULL && set->bucketCount != 0) index_unlink(set, item);
  return item;
}

void ini_nameset_remove_range(IniNameSet* set, uint32_t pos, uint32_t count,
                              void (*dispose)(IniNamed* item)) {
  IniList* list = &set->list;
  if (pos >= list->count) return;
  if (count > list->count - pos) count = list->count - pos;
  if (set->bucketCount != 0) {
    for (uint32_t i = pos; i < pos + count; ++i) index_unlink(set, (IniNamed*)list->items[i]);
  }
  for (uint32_t i = pos; i < pos + count; ++i) dispose((IniNamed*)list->items[i]);
  memmove(list->items + pos, list->items + pos + count,
          (size_t)(list->count - pos - count) * sizeof(void*));
  list->count -= count;
}

void ini_nameset_rename(IniNameSet* set, IniNamed* item, char* name) {
  if (set->bucketCount != 0) index_unlink(set, item);
  item->name = name;
  item->hash = ini_name_hash(name);
  if (set->bucketCount != 0) index_link(set, item);
}

IniNamed* ini_nameset_find(const IniNameSet* set, const char* name, uint32_t hash,
                           IniNameEquals equals, const void* context) {
  if (set->bucketCount != 0) {
    for (IniNamed* item = *bucket_of(set, hash); item != NULL; item = item->next) {
      if (item->hash == hash && equals(context, item->name, name)) return item;
    }
    return NULL;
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
  set->nextOrder = 0;
}
