/* Creation, settings, lookup and enumeration of documents. */
#include <string.h>

#include "ini/IniInternal.h"

#ifndef VQINI_COMMENTS
/* Used when the build does not define the macro; a build that sets it to 0 makes IniCreate behave
   as IniCreateCommentFree. */
#define VQINI_COMMENTS 1
#endif

enum { kScratchStart = 256 };

/* The zeroed block gives each field not set below its empty state, such as the null lastFound that
   ini_find_section tests. Either allocation may fail, and then nothing stays allocated. */
static IniDocument* ini_create(int reserved, int withComments) {
  if (reserved != 0) return NULL;
  IniDocument* doc = (IniDocument*)ini_calloc(1, sizeof(IniDocument));
  if (doc == NULL) return NULL;
  doc->scratch = (char*)ini_calloc(kScratchStart, 1);
  if (doc->scratch == NULL) {
    ini_free(doc);
    return NULL;
  }
  doc->scratchSize = kScratchStart;
  doc->uniqueNames = 1;
  doc->caseSensitive = 0;
  doc->lastLine = -1;
  doc->lineWidth = INI_DEFAULT_LINE_WIDTH;
  doc->splitChar = 0;
  doc->outputFlags = INI_DEFAULT_OUTPUT_FLAGS;
  doc->inputFlags = INI_DEFAULT_INPUT_FLAGS;
  doc->firstBadLine = -1;
  doc->withComments = withComments;
  return doc;
}

IniDocument* IniCreate(int reserved) { return ini_create(reserved, VQINI_COMMENTS); }

IniDocument* IniCreateCommentFree(int reserved) { return ini_create(reserved, 0); }

/* The contents go first, while the document that leads to them still exists; scratch is a separate
   block and needs its own free. */
void IniDestroy(IniDocument* doc) {
  if (doc == NULL) return;
  ini_document_clear(doc);
  ini_free(doc->scratch);
  ini_free(doc);
}

/* Only the flag is stored: sections and keys already held are not merged when it is switched on. */
int IniSetUniqueNames(IniDocument* doc, int flag) {
  if (doc == NULL) return INI_E_INVALID;
  int old = doc->uniqueNames;
  doc->uniqueNames = flag;
  return old;
}

/* The lookup hash is computed from the name alone, so a change of this flag needs no new hashes;
   it acts through the comparison, which gets the document. */
int IniSetCaseSensitive(IniDocument* doc, int flag) {
  if (doc == NULL) return INI_E_INVALID;
  int old = doc->caseSensitive;
  doc->caseSensitive = flag;
  return old;
}

int IniSetOutputFormat(IniDocument* doc, int lineWidth, int splitChar, unsigned outputFlags) {
  if (doc == NULL) return INI_E_INVALID;
  /* The cast turns a negative character into a huge number, so one test refuses both ends: -1
     becomes 4294967295. It stands before the stores so that a refused call leaves all three
     settings as they were. */
  if ((unsigned)splitChar >= 128u) return INI_E_NOT_INT;
  doc->lineWidth = lineWidth;
  doc->splitChar = splitChar;
  doc->outputFlags = outputFlags;
  return 1;
}

int IniSetInputFlags(IniDocument* doc, unsigned inputFlags) {
  if (doc == NULL) return INI_E_INVALID;
  doc->inputFlags = inputFlags;
  return 1;
}

int IniGetLastLine(const IniDocument* doc) { return doc != NULL ? doc->lastLine : -1; }

int IniGetFirstBadLine(const IniDocument* doc) { return doc != NULL ? doc->firstBadLine : -1; }

/* ---- lookup ---- */

static int names_equal(const void* context, const char* stored, const char* given) {
  return ini_names_equal((const IniDocument*)context, stored, given);
}

/* Goes straight to the name set, neither reading nor changing lastFound, so its result does not
   depend on earlier lookups. */
IniSection* ini_find_first_section(const IniDocument* doc, const char* name) {
  return (IniSection*)ini_nameset_find(&doc->sections, name, ini_name_hash(name), names_equal, doc);
}

/* Tries the section of the previous lookup before hashing, which makes runs of lookups in one
   section cheap. The remembered pointer is dereferenced here, so whatever frees a section must not
   leave lastFound pointing to it. A miss keeps the old lastFound. */
IniSection* ini_find_section(IniDocument* doc, const char* name) {
  if (doc == NULL || name == NULL) return NULL;
  if (doc->lastFound != NULL && ini_names_equal(doc, doc->lastFound->named.name, name)) {
    return doc->lastFound;
  }
  IniSection* s = ini_find_first_section(doc, name);
  if (s != NULL) doc->lastFound = s;
  return s;
}

/* Takes the hash from the caller, so one computed hash can serve several steps; it must be
   ini_name_hash of the same key. */
IniEntry* ini_find_entry_hashed(const IniDocument* doc, IniSection* s, const char* key,
                                uint32_t hash) {
  return (IniEntry*)ini_nameset_find(&s->entries, key, hash, names_equal, doc);
}

IniEntry* ini_find_entry(const IniDocument* doc, IniSection* s, const char* key) {
  if (s == NULL || key == NULL) return NULL;
  return ini_find_entry_hashed(doc, s, key, ini_name_hash(key));
}

/* Every getter by key name comes through here, which is how lastLine follows the latest hit; a
   miss leaves the earlier number standing. A null document or section yields a null section, which
   ini_find_entry accepts, so doc is not touched. */
IniEntry* ini_find_value(IniDocument* doc, const char* section, const char* key) {
  IniEntry* e = ini_find_entry(doc, ini_find_section(doc, section), key);
  if (e != NULL) doc->lastLine = e->named.line;
  return e;
}

int IniHasSection(IniDocument* doc, const char* section) {
  return ini_find_section(doc, section) != NULL ? 1 : 0;
}

int IniGetSectionLine(IniDocument* doc, const char* section) {
  IniSection* s = ini_find_section(doc, section);
  return s != NULL ? s->named.line : -1;
}

/* Counts as a value lookup: a hit also moves the number that IniGetLastLine returns. */
int IniHasKey(IniDocument* doc, const char* section, const char* key) {
  return ini_find_value(doc, section, key) != NULL ? 1 : 0;
}

int IniGetKeyLine(IniDocument* doc, const char* section, const char* key) {
  IniEntry* e = ini_find_value(doc, section, key);
  return e != NULL ? e->named.line : -1;
}

/* ---- enumeration ---- */

int IniGetSectionCount(const IniDocument* doc) {
  return doc != NULL ? (int)doc->sections.list.count : 0;
}

int IniGetSectionNameAt(IniDocument* doc, int index, const char** name) {
  if (name != NULL) *name = NULL;
  /* The test for index < 1 must precede the cast, which would turn a negative index into a large
     unsigned one. Index 1 reads items[0], and index equal to count reads the last item. */
  if (doc == NULL || index < 1 || (uint32_t)index > doc->sections.list.count) return 0;
  IniSection* s = (IniSection*)doc->sections.list.items[index - 1];
  /* Makes the following lookups by this name land in this very section. When names may repeat and
     sections 2 and 5 are both "A", asking for index 5 lets IniGetKeyNameAt with "A" list the keys
     of the fifth instead of the second. */
  doc->lastFound = s;
  if (name != NULL) *name = s->named.name;
  return 1;
}

int IniGetKeyCount(IniDocument* doc, const char* section) {
  IniSection* s = ini_find_section(doc, section);
  return s != NULL ? (int)s->entries.list.count : 0;
}

/* Shared by the key and value enumerators; unlike ini_find_value it leaves lastLine alone, so
   walking through a section does not disturb IniGetLastLine. */
static IniEntry* entry_at(IniDocument* doc, const char* section, int index) {
  IniSection* s = ini_find_section(doc, section);
  if (s == NULL || index < 1 || (uint32_t)index > s->entries.list.count) return NULL;
  return (IniEntry*)s->entries.list.items[index - 1];
}

int IniGetKeyNameAt(IniDocument* doc, const char* section, int index, const char** key) {
  IniEntry* e = entry_at(doc, section, index);
  if (key != NULL) *key = e != NULL ? e->named.name : NULL;
  return e != NULL ? 1 : 0;
}

int IniGetValueAt(IniDocument* doc, const char* section, int index, const char** value) {
  IniEntry* e = entry_at(doc, section, index);
  if (value != NULL) *value = e != NULL ? e->value : NULL;
  return e != NULL ? 1 : 0;
}
