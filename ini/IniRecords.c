/* Creation and release of comments, entries and sections. An entry is one block holding the
 * record, its key and its first value, and a section one block with its name. The reader takes
 * these blocks from the document's arena, the setters from the heap. A replaced value or name lives
 * in a heap block of its own. */
#include <string.h>

#include "ini/IniInternal.h"

/* Returns NULL when the size would overflow or the allocation fails. The length excludes the
   terminator, which is added here, so the text passed in need not be terminated. */
IniComment* ini_comment_new(IniArena* arena, const char* text, size_t length, int line) {
  if (length > SIZE_MAX - sizeof(IniComment) - 1) return NULL;
  size_t size = sizeof(IniComment) + length + 1;
  IniComment* c = (IniComment*)(arena != NULL ? ini_arena_alloc(arena, size) : ini_malloc(size));
  if (c == NULL) return NULL;
  c->inArena = arena != NULL;
  c->text = (char*)(c + 1);
  if (length != 0) memcpy(c->text, text, length);
  c->text[length] = 0;
  c->line = line;
  return c;
}

/* A comment taken from the arena is left alone here; its memory goes when the arena is released. */
void ini_comment_free(IniComment* c) {
  if (c != NULL && !c->inArena) ini_free(c);
}

void ini_comment_list_free(IniList* list) {
  for (uint32_t i = 0; i < list->count; ++i) ini_comment_free((IniComment*)list->items[i]);
  ini_list_release(list);
}

void ini_comments_free(IniList** comments) {
  if (*comments == NULL) return;
  ini_comment_list_free(*comments);
  ini_free(*comments);
  *comments = NULL;
}

uint32_t ini_comments_count(const IniList* comments) {
  return comments != NULL ? comments->count : 0;
}

/* Moves the comments rather than copying them. With no destination list yet, a new header takes
   over the item array and src is reset to empty, so releasing src afterwards cannot free that
   array. If the header cannot be allocated, src is unchanged. */
int ini_comments_prepend(IniList** dest, IniList* src) {
  if (src->count == 0) return 0;
  if (*dest == NULL) {
    IniList* list = (IniList*)ini_calloc(1, sizeof(IniList));
    if (list == NULL) return INI_E_NO_MEMORY;
    *list = *src;
    *src = (IniList)INI_LIST_EMPTY;
    *dest = list;
    return 0;
  }
  return ini_list_prepend_all(*dest, src);
}

IniEntry* ini_entry_new(IniArena* arena, const char* key, size_t keyLength, uint32_t hash,
                        const char* value, size_t valueLength, int line, int quote) {
  /* Compared by subtraction because keyLength + valueLength could wrap; the 2 covers both
     terminators. */
  size_t room = SIZE_MAX - sizeof(IniEntry) - 2;
  if (keyLength > room || valueLength > room - keyLength) return NULL;
  size_t size = sizeof(IniEntry) + keyLength + valueLength + 2;
  IniEntry* e = (IniEntry*)(arena != NULL ? ini_arena_alloc(arena, size) : ini_malloc(size));
  if (e == NULL) return NULL;
  /* Zeroing leaves comments NULL and both owned flags clear, which ini_entry_free relies on. */
  memset(e, 0, sizeof *e);
  e->inArena = arena != NULL;
  char* text = (char*)(e + 1);
  e->named.name = text;
  if (keyLength != 0) memcpy(text, key, keyLength);
  text[keyLength] = 0;
  e->named.hash = hash;
  /* With key "ab" and value "xyz", the name starts at offset 0 of the text, the value at 3, and 7
     bytes are used. */
  e->value = text + keyLength + 1;
  if (valueLength != 0) memcpy(e->value, value, valueLength);
  e->value[valueLength] = 0;
  e->named.line = line;
  e->quote = (unsigned char)quote;
  return e;
}

void ini_entry_free(IniEntry* e) {
  if (e == NULL) return;
  ini_comments_free(&e->comments);
  if (e->valueOwned) ini_free(e->value);
  if (e->keyOwned) ini_free(e->named.name);
  if (!e->inArena) ini_free(e);
}

/* Room is judged by the current text, not the original block: after "ab" replaces "hello", setting
   "hello" again takes a heap copy. */
int ini_entry_set_value(IniEntry* e, const char* value, size_t length) {
  size_t old = strlen(e->value);
  if (!e->valueOwned && length <= old) {
    /* The new text fits where the old one stood. */
    memmove(e->value, value, length);
    e->value[length] = 0;
    return 0;
  }
  /* Copied before the old value is freed, so a failure leaves the entry unchanged and value may
     point into the old text. */
  char* copy = ini_strndup(value, length);
  if (copy == NULL) return INI_E_NO_MEMORY;
  if (e->valueOwned) ini_free(e->value);
  e->value = copy;
  e->valueOwned = 1;
  return 0;
}

IniSection* ini_section_new(IniArena* arena, const char* name, size_t length, int line) {
  if (length > SIZE_MAX - sizeof(IniSection) - 1) return NULL;
  size_t size = sizeof(IniSection) + length + 1;
  IniSection* s = (IniSection*)(arena != NULL ? ini_arena_alloc(arena, size) : ini_malloc(size));
  if (s == NULL) return NULL;
  memset(s, 0, sizeof *s);
  s->inArena = arena != NULL;
  s->entries.list.arena = arena;
  char* text = (char*)(s + 1);
  if (length != 0) memcpy(text, name, length);
  text[length] = 0;
  s->named.name = text;
  /* Hashes the terminated copy, so the terminator must be in place first. */
  s->named.hash = ini_name_hash(text);
  s->named.line = line;
  return s;
}

void ini_section_free(IniSection* s) {
  if (s == NULL) return;
  for (uint32_t i = 0; i < s->entries.list.count; ++i) {
    ini_entry_free((IniEntry*)s->entries.list.items[i]);
  }
  ini_nameset_release(&s->entries);
  ini_comments_free(&s->comments);
  if (s->nameOwned) ini_free(s->named.name);
  if (!s->inArena) ini_free(s);
}

void ini_document_clear(IniDocument* doc) {
  for (uint32_t i = 0; i < doc->sections.list.count; ++i) {
    ini_section_free((IniSection*)doc->sections.list.items[i]);
  }
  ini_nameset_release(&doc->sections);
  ini_comment_list_free(&doc->trailing);
  /* Released last, since the calls above still read records held in the arena to find their flags
     and heap-owned parts. */
  ini_arena_release(&doc->arena);
  doc->lastFound = NULL;
}
