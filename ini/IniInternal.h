/* The records behind an IniDocument and the helpers the library's source files share.
 * Not part of the public interface. */
#ifndef VQ_INI_INI_INTERNAL_H
#define VQ_INI_INI_INTERNAL_H

#include <ctype.h>
#include <limits.h>
#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include "ini/Ini.h"
#include "ini/IniAlloc.h"
#include "ini/IniList.h"
#include "ini/IniNameSet.h"

#ifdef __cplusplus
extern "C" {
#endif

#define INI_NULL_SECTION "(null)"

typedef struct IniComment {
  char* text; /* the whole line as read */
  int line;
  unsigned char inArena; /* the block lies in the document's arena: never freed on its own */
} IniComment;

/* Entries and sections are kept small: a file of short lines holds about one entry per 10 bytes. */
typedef struct IniEntry {
  IniNamed named;      /* the key and its line; stored in the same block unless keyOwned */
  char* value;         /* stored in the same block as the entry unless valueOwned */
  IniList* comments;   /* IniComment*; null when there are none */
  unsigned char quote; /* 0, '"' or '\'' */
  unsigned char keyOwned;
  unsigned char valueOwned;
  unsigned char inArena; /* the block lies in the document's arena: never freed on its own */
} IniEntry;

typedef struct IniSection {
  IniNamed named;    /* the name and its line; stored in the same block unless nameOwned */
  IniList* comments; /* IniComment*; null when there are none */
  IniNameSet entries;
  unsigned char nameOwned;
  unsigned char unnamed;       /* the reader's section for keys before the first header */
  unsigned char continuations; /* a key may be a continuation key (joined after the parse) */
  unsigned char inArena;       /* the block lies in the document's arena: never freed on its own */
} IniSection;

struct IniDocument {
  IniNameSet sections;
  IniArena arena;       /* the records read from a file; released with them */
  size_t expectedBytes; /* the size of the file about to be parsed, 0 when unknown */
  IniList trailing;     /* IniComment*: trailing comments; pending comments while parsing */
  IniSection* lastFound;
  int uniqueNames;
  int caseSensitive;
  int lastLine;
  char* scratch;
  size_t scratchSize;
  int lineWidth;
  int splitChar;
  unsigned outputFlags;
  unsigned inputFlags;
  int firstBadLine;
  int withComments;
  struct timespec stamp;
  char path[PATH_MAX];
};

/* ---- characters ---- */
static inline int ini_is_blank(int c) { return isspace((unsigned char)c) != 0; }
/* [*begin, *end) trimmed of blanks at both ends. */
void ini_trim_span(const char** begin, const char** end);
/* Heap copy of [begin, end); null when memory runs out. */
char* ini_strndup(const char* begin, size_t n);

/* ---- records ---- */
/* A comment in one block from arena, or from the heap when arena is null. */
IniComment* ini_comment_new(IniArena* arena, const char* text, size_t length, int line);
void ini_comment_free(IniComment* c);
/* Frees the comments of the list and its array (the list itself stays). */
void ini_comment_list_free(IniList* list);
/* Frees an item's comment list and sets it null. */
void ini_comments_free(IniList** comments);
uint32_t ini_comments_count(const IniList* comments);
/* Moves every comment of src, in order, in front of *dest (made when null); src ends empty.
 * INI_E_NO_MEMORY leaves both as they were. */
int ini_comments_prepend(IniList** dest, IniList* src);

/* A new entry with the given key and value (both copied as they are, in one block); hash is the
 * key's ini_name_hash. The block comes from arena, or from the heap when arena is null. */
IniEntry* ini_entry_new(IniArena* arena, const char* key, size_t keyLength, uint32_t hash,
                        const char* value, size_t valueLength, int line, int quote);
void ini_entry_free(IniEntry* e);
/* Replaces the value with a copy of [value, value+length); INI_E_NO_MEMORY leaves the old one. */
int ini_entry_set_value(IniEntry* e, const char* value, size_t length);

/* A new section; its block and its entry list come from arena, or from the heap when it is null. */
IniSection* ini_section_new(IniArena* arena, const char* name, size_t length, int line);
void ini_section_free(IniSection* s);

/* Frees all sections, trailing comments and the arena and clears the lookup cache. */
void ini_document_clear(IniDocument* doc);

/* Remembers the path and modification time of a loaded or saved file. */
void ini_remember_file(IniDocument* doc, const char* path, struct timespec modified);

/* Writes the document to the descriptor as IniWriteStream writes it to a stream, through a buffer
 * of its own (large writes, each line copied once); 0 or INI_E_WRITE / INI_E_NO_MEMORY. */
int ini_write_descriptor(IniDocument* doc, int fd);

/* ---- lookup ---- */
int ini_names_equal(const IniDocument* doc, const char* stored, const char* given);
/* The first section of that name, without the cache. */
IniSection* ini_find_first_section(const IniDocument* doc, const char* name);
/* Section lookup with the last-found cache; a found section becomes the last-found one. */
IniSection* ini_find_section(IniDocument* doc, const char* name);
IniEntry* ini_find_entry(const IniDocument* doc, IniSection* s, const char* key);
/* The same with the key's ini_name_hash known. */
IniEntry* ini_find_entry_hashed(const IniDocument* doc, IniSection* s, const char* key,
                                uint32_t hash);
/* Section then entry lookup; a found entry's line becomes the document's last lookup line. */
IniEntry* ini_find_value(IniDocument* doc, const char* section, const char* key);

/* ---- names the file format carries back unchanged ---- */
/* Length of the continuation-key base when [key, key+length) is "<base> Line<digits>" (the first
 * " Line" followed by digits only) with a number in the range of long; *number gets the number.
 * -1 when it is no continuation key. */
long ini_continuation_span(const char* key, size_t length, long* number);
int ini_section_name_ok(const char* name);
int ini_key_ok(const IniDocument* doc, const char* key);

/* Whether the reader, with the document's input flags, would read the value [b, b+n) back
 * differently when it stands unquoted after a separator: blanks at its ends, or a pair of enclosing
 * quotes that the flags strip. */
int ini_reader_changes(const IniDocument* doc, const char* b, size_t n);
/* The quote character the document's input flags strip ('"' before '\''), 0 when none. */
int ini_protecting_quote(const IniDocument* doc);

/* ---- conversions in the "C" locale ---- */
double ini_strtod_c(const char* text, char** end);
int ini_format_double(char* buffer, size_t size, double number);

#ifdef __cplusplus
}
#endif

#endif /* VQ_INI_INI_INTERNAL_H */
