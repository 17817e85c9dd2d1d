/* Renaming and removal. Comments never vanish with the item that carried them: they move in front
 * of the comments of the item that follows (the next entry, the next section, or the document's
 * trailing comments). Documents without comment lists have nothing to move. */
#include <string.h>

#include "IniInternal.h"

/* The comment list that follows section s: the next section's, or the trailing comments. */
static IniList* comments_after_section(IniDocument* doc, uint32_t pos) {
  if (pos + 1 < doc->sections.list.count) {
    return &((IniSection*)doc->sections.list.items[pos + 1])->comments;
  }
  return &doc->trailing;
}

int IniRenameSection(IniDocument* doc, const char* section, const char* newName) {
  IniSection* s = ini_find_section(doc, section);
  if (s == NULL) return 0;
  if (newName == NULL || !ini_section_name_ok(newName)) return INI_E_NAME;
  /* Two sections of one name would merge on the next read (and hide each other until then). */
  IniSection* other = ini_find_first_section(doc, newName);
  if (other != NULL && other != s) return INI_E_NAME;
  const char* b = newName;
  const char* e = newName + strlen(newName);
  ini_trim_span(&b, &e);
  char* name = ini_strndup(b, (size_t)(e - b));
  if (name == NULL) return INI_E_NO_MEMORY;
  char* old = s->named.name;
  ini_nameset_rename(&doc->sections, &s->named, name);
  if (s->nameOwned) ini_free(old);
  s->nameOwned = 1;
  s->unnamed = 0;
  return 1;
}

int IniRemoveKey(IniDocument* doc, const char* section, const char* key) {
  IniSection* s = ini_find_section(doc, section);
  IniEntry* e = ini_find_entry(doc, s, key);
  if (e == NULL) return 0;
  uint32_t pos = ini_list_find(&s->entries.list, e);
  if (e->comments.count != 0) {
    IniList* dest;
    if (pos + 1 < s->entries.list.count) {
      dest = &((IniEntry*)s->entries.list.items[pos + 1])->comments;
    } else {
      dest = comments_after_section(doc, ini_list_find(&doc->sections.list, s));
    }
    int rc = ini_list_prepend_all(dest, &e->comments);
    if (rc < 0) return rc;
  }
  ini_nameset_remove_at(&s->entries, pos);
  ini_entry_free(e);
  return 1;
}

int IniRemoveSection(IniDocument* doc, const char* section) {
  IniSection* s = ini_find_section(doc, section);
  if (s == NULL) return 0;
  uint32_t pos = ini_list_find(&doc->sections.list, s);
  uint64_t total = s->comments.count;
  for (uint32_t i = 0; i < s->entries.list.count; ++i) {
    total += ((IniEntry*)s->entries.list.items[i])->comments.count;
  }
  if (total != 0) {
    /* Everything that can fail is reserved before the first comment moves. */
    IniList* dest = comments_after_section(doc, pos);
    IniList moving = INI_LIST_EMPTY;
    if (total > (uint64_t)INT32_MAX - dest->count || ini_list_reserve(&moving, (uint32_t)total) < 0 ||
        ini_list_reserve(dest, dest->count + (uint32_t)total) < 0) {
      ini_list_release(&moving);
      return INI_E_NO_MEMORY;
    }
    for (uint32_t i = 0; i < s->comments.count; ++i) ini_list_append(&moving, s->comments.items[i]);
    s->comments.count = 0;
    for (uint32_t i = 0; i < s->entries.list.count; ++i) {
      IniEntry* e = (IniEntry*)s->entries.list.items[i];
      for (uint32_t j = 0; j < e->comments.count; ++j) ini_list_append(&moving, e->comments.items[j]);
      e->comments.count = 0;
    }
    ini_list_prepend_all(dest, &moving);
    ini_list_release(&moving);
  }
  ini_nameset_remove_at(&doc->sections, pos);
  if (doc->lastFound == s) doc->lastFound = NULL;
  ini_section_free(s);
  return 1;
}
