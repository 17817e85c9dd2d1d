/* Renaming and removal. Comments never vanish with the item that carried them: they move in front
 * of the comments of the item that follows (the next entry, the next section, or the document's
 * trailing comments). Documents without comment lists have nothing to move. */
#include <string.h>

#include "ini/IniInternal.h"

/* Moves the comments in src in front of those of whatever follows the section at pos: the next
 * section, or the document's trailing comments. */
static int move_after_section(IniDocument* doc, uint32_t pos, IniList* src) {
  if (pos + 1 < doc->sections.list.count) {
    return ini_comments_prepend(&((IniSection*)doc->sections.list.items[pos + 1])->comments, src);
  }
  return ini_list_prepend_all(&doc->trailing, src);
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
  ini_nameset_rename(&doc->sections, ini_list_find(&doc->sections.list, s), name);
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
  if (ini_comments_count(e->comments) != 0) {
    int rc;
    if (pos + 1 < s->entries.list.count) {
      rc =
          ini_comments_prepend(&((IniEntry*)s->entries.list.items[pos + 1])->comments, e->comments);
    } else {
      rc = move_after_section(doc, ini_list_find(&doc->sections.list, s), e->comments);
    }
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
  uint64_t total = ini_comments_count(s->comments);
  for (uint32_t i = 0; i < s->entries.list.count; ++i) {
    total += ini_comments_count(((IniEntry*)s->entries.list.items[i])->comments);
  }
  if (total != 0) {
    /* The comments are gathered in a list reserved in full, then moved in one step that can fail
     * only before anything moved. */
    IniList moving = INI_LIST_EMPTY;
    if (total > (uint64_t)INT32_MAX || ini_list_reserve(&moving, (uint32_t)total) < 0) {
      return INI_E_NO_MEMORY;
    }
    for (uint32_t i = 0; i <= s->entries.list.count; ++i) {
      IniList* from = i == 0 ? s->comments : ((IniEntry*)s->entries.list.items[i - 1])->comments;
      for (uint32_t j = 0; j < ini_comments_count(from); ++j) {
        ini_list_append(&moving, from->items[j]);
      }
    }
    if (move_after_section(doc, pos, &moving) < 0) {
      ini_list_release(&moving);
      return INI_E_NO_MEMORY;
    }
    ini_list_release(&moving);
    /* The comments belong to the following item now. */
    for (uint32_t i = 0; i <= s->entries.list.count; ++i) {
      IniList* from = i == 0 ? s->comments : ((IniEntry*)s->entries.list.items[i - 1])->comments;
      if (from != NULL) from->count = 0;
    }
  }
  ini_nameset_remove_at(&doc->sections, pos);
  if (doc->lastFound == s) doc->lastFound = NULL;
  ini_section_free(s);
  return 1;
}
