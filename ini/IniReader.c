/* Reading: the block source and line reader over a stream, the parser, and the file entry points.
 *
 * A line ends at LF, CR or NUL; the second byte of a CR LF or LF CR pair belongs to the same break.
 * Lines have no length limit: the parser doubles its line buffer and the reader continues the line
 * into it. */
#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include "ini/IniInternal.h"

enum { kBlockSize = 2084, kLineStart = 256 };

/* ---- line reader over a stream ---- */

typedef struct StreamSource {
  FILE* stream;
  size_t pos;
  size_t length;
  int previousBreak; /* the byte that ended the previous line; 0 before the first */
  int afterBreak;    /* the next byte examined directly follows a line break */
  int midLine;       /* part of the current line has been handed out */
  int exhausted;
  int lines;
  unsigned char block[kBlockSize];
} StreamSource;

static int is_break(unsigned char c) { return c == '\n' || c == '\r' || c == 0; }

static int refill(StreamSource* s) {
  s->pos = 0;
  s->length = fread(s->block, 1, sizeof s->block, s->stream);
  if (s->length == 0) {
    if (ferror(s->stream)) return INI_E_READ;
    s->exhausted = 1;
  }
  return 0;
}

static int stream_read_line(void* state, char* buffer, size_t capacity, size_t* length,
                            int* endOfData, int* lineComplete, int* lineNumber) {
  StreamSource* s = (StreamSource*)state;
  size_t n = 0;
  *endOfData = 0;
  *lineComplete = 0;
  for (;;) {
    if (s->pos == s->length) {
      if (!s->exhausted) {
        int rc = refill(s);
        if (rc < 0) return rc;
        continue;
      }
      if (n == 0 && !s->midLine) {
        *endOfData = 1;
      } else {
        *lineComplete = 1;
      }
      break;
    }
    const unsigned char* p = s->block + s->pos;
    const unsigned char* end = s->block + s->length;
    if (s->afterBreak) {
      s->afterBreak = 0;
      if (is_break(*p) && *p != s->previousBreak) {
        ++s->pos; /* the second half of CR LF or LF CR */
        continue;
      }
    }
    const unsigned char* q = p;
    while (q < end && !is_break(*q)) ++q;
    size_t take = (size_t)(q - p);
    size_t room = capacity - 1 - n;
    if (take > room) {
      memcpy(buffer + n, p, room);
      n += room;
      s->pos += room;
      s->midLine = 1;
      buffer[n] = 0;
      *length = n;
      return 0;
    }
    memcpy(buffer + n, p, take);
    n += take;
    s->pos += take;
    if (q < end) {
      s->previousBreak = *q;
      s->afterBreak = 1;
      ++s->pos;
      *lineComplete = 1;
      break;
    }
  }
  buffer[n] = 0;
  *length = n;
  if (*lineComplete) {
    s->midLine = 0;
    *lineNumber = ++s->lines;
  }
  return 0;
}

/* ---- parser ---- */

typedef struct Parser {
  IniDocument* doc;
  IniSection* current;
  int keepComments;
  IniSection* lent; /* the section whose entry list is the pending array, null when none */
  IniList pending;  /* a heap array reused for the entry list of each new section being read */
} Parser;

/* A new section's entries are collected in the parser's reused array and moved to an array of
 * their exact number in the arena when the section ends: growing each list in the arena would
 * leave its outgrown arrays behind. When the arena has no room the section keeps the heap array. */
static void section_end(Parser* p) {
  IniSection* s = p->lent;
  if (s == NULL) return;
  p->lent = NULL;
  IniList* list = &s->entries.list;
  void** items = NULL;
  if (list->count != 0) {
    items = (void**)ini_arena_alloc(&p->doc->arena, (size_t)list->count * sizeof(void*));
    if (items == NULL) {
      p->pending = (IniList)INI_LIST_EMPTY;
      return;
    }
    memcpy(items, list->items, (size_t)list->count * sizeof(void*));
  }
  p->pending = *list;
  p->pending.count = 0;
  list->items = items;
  list->capacity = list->count;
  list->arena = &p->doc->arena;
}

static void section_begin(Parser* p, IniSection* s) {
  section_end(p);
  p->current = s;
  if (s->entries.list.count == 0 && s->entries.list.arena != NULL) {
    s->entries.list = p->pending;
    p->lent = s;
  }
}

/* Moves the pending comments into an item's comment list, replacing what it held. */
static int take_pending(IniDocument* doc, IniList** comments) {
  IniList* taken = NULL;
  if (doc->trailing.count != 0) {
    taken = (IniList*)ini_malloc(sizeof(IniList));
    if (taken == NULL) return INI_E_NO_MEMORY;
    *taken = doc->trailing;
    doc->trailing = (IniList)INI_LIST_EMPTY;
  }
  ini_comments_free(comments);
  *comments = taken;
  return 0;
}

static int retain_comment(Parser* p, const char* line, size_t length, int number) {
  if (!p->keepComments) return 0;
  IniComment* c = ini_comment_new(&p->doc->arena, line, length, number);
  if (c == NULL || ini_list_append(&p->doc->trailing, c) < 0) {
    ini_comment_free(c);
    return INI_E_NO_MEMORY;
  }
  return 0;
}

static int malformed(Parser* p, const char* line, size_t length, int number) {
  if (p->doc->firstBadLine == -1) p->doc->firstBadLine = number;
  return retain_comment(p, line, length, number);
}

static int parse_header(Parser* p, char* line, size_t length, char* open, int number) {
  IniDocument* doc = p->doc;
  char* end = line + length;
  char* close = (char*)memchr(open + 1, ']', (size_t)(end - open - 1));
  if (close == NULL) return malformed(p, line, length, number);
  const char* b = open + 1;
  const char* e = close;
  ini_trim_span(&b, &e);
  if (b == e) return malformed(p, line, length, number);
  IniSection* s = NULL;
  if (doc->uniqueNames) {
    char saved = *(char*)e;
    *(char*)e = 0;
    s = ini_find_section(doc, b);
    *(char*)e = saved;
  }
  if (s != NULL) {
    s->named.line = number;
  } else {
    s = ini_section_new(&doc->arena, b, (size_t)(e - b), number);
    if (s == NULL || ini_nameset_append(&doc->sections, &s->named) < 0) {
      ini_section_free(s);
      return INI_E_NO_MEMORY;
    }
  }
  section_begin(p, s);
  return take_pending(doc, &s->comments);
}

static int parse_entry(Parser* p, char* line, size_t length, char* start, int number) {
  IniDocument* doc = p->doc;
  unsigned flags = doc->inputFlags;
  char* end = line + length;
  char* sep;
  size_t sepLength = 1;
  if (flags & INI_IN_COLON) {
    sep = start;
    while (sep < end && *sep != '=' && *sep != ':') ++sep;
    if (sep == end)
      sep = NULL;
    else if (*sep == ':' && sep + 1 < end && sep[1] == '=')
      sepLength = 2;
  } else {
    sep = (char*)memchr(start, '=', (size_t)(end - start));
  }
  if (sep == NULL) return malformed(p, line, length, number);
  const char* kb = start;
  const char* ke = sep;
  ini_trim_span(&kb, &ke);
  const char* vb = sep + sepLength;
  const char* ve = end;
  ini_trim_span(&vb, &ve);
  if (kb == ke || (vb == ve && !(flags & INI_IN_EMPTY_VALUES))) {
    return malformed(p, line, length, number);
  }
  if (p->current == NULL) {
    if (!(flags & INI_IN_COLON)) return 0; /* keys before the first header are dropped */
    IniSection* s =
        ini_section_new(&doc->arena, INI_NULL_SECTION, sizeof INI_NULL_SECTION - 1, -1);
    if (s == NULL || ini_nameset_append(&doc->sections, &s->named) < 0) {
      ini_section_free(s);
      return INI_E_NO_MEMORY;
    }
    s->unnamed = 1;
    section_begin(p, s);
  }
  int quote = 0;
  if (ve - vb >= 2) {
    if ((flags & INI_IN_DOUBLE_QUOTES) && vb[0] == '"' && ve[-1] == '"')
      quote = '"';
    else if ((flags & INI_IN_SINGLE_QUOTES) && vb[0] == '\'' && ve[-1] == '\'')
      quote = '\'';
    if (quote != 0) {
      ++vb;
      --ve;
    }
  }
  size_t keyLength = (size_t)(ke - kb);
  IniSection* s = p->current;
  IniEntry* e = NULL;
  char saved = *(char*)ke;
  *(char*)ke = 0;
  uint32_t hash = ini_name_hash(kb);
  if (doc->uniqueNames) e = ini_find_entry_hashed(doc, s, kb, hash);
  *(char*)ke = saved;
  if (e != NULL) {
    if (ini_entry_set_value(e, vb, (size_t)(ve - vb)) < 0) return INI_E_NO_MEMORY;
  } else {
    e = ini_entry_new(&doc->arena, kb, keyLength, hash, vb, (size_t)(ve - vb), number, quote);
    if (e == NULL || ini_nameset_append(&s->entries, &e->named) < 0) {
      ini_entry_free(e);
      return INI_E_NO_MEMORY;
    }
    if (memmem(kb, keyLength, " Line", 5) != NULL) s->continuations = 1;
  }
  e->quote = (unsigned char)quote;
  e->named.line = number;
  return take_pending(doc, &e->comments);
}

static int parse_line(Parser* p, char* line, size_t length, int number) {
  char* b = line;
  char* end = line + length;
  while (b < end && ini_is_blank(*b)) ++b;
  if (b < end && *b == ';') return retain_comment(p, line, length, number);
  if (b < end && *b == '[') return parse_header(p, line, length, b, number);
  return parse_entry(p, line, length, b, number);
}

static void dispose_entry(IniNamed* item) { ini_entry_free((IniEntry*)item); }

/* With unique names, a joined entry whose base key another entry of the section has counts as a
 * repeated key: the first entry of that key takes the later one's value, line, quote and comments,
 * as if the two had been read as "key = value" lines. */
static int merge_repeated_keys(IniDocument* doc, IniSection* s) {
  IniList* list = &s->entries.list;
  for (uint32_t i = 0; i < list->count; ++i) {
    IniEntry* later = (IniEntry*)list->items[i];
    IniEntry* first = ini_find_entry(doc, s, later->named.name);
    if (first == NULL || first == later) continue;
    if (later->valueOwned) {
      if (first->valueOwned) ini_free(first->value);
      first->value = later->value;
      first->valueOwned = 1;
      later->valueOwned = 0;
    } else if (ini_entry_set_value(first, later->value, strlen(later->value)) < 0) {
      return INI_E_NO_MEMORY;
    }
    first->named.line = later->named.line;
    first->quote = later->quote;
    ini_comments_free(&first->comments);
    first->comments = later->comments;
    later->comments = NULL;
    ini_nameset_remove_at(&s->entries, i);
    ini_entry_free(later);
    --i;
  }
  return 0;
}

/* Joins each run of continuation entries ("<key> Line0001", "<key> Line0002", ...) into one
 * entry under the base key. */
static int join_continuations(IniDocument* doc, IniSection* s) {
  IniList* list = &s->entries.list;
  for (uint32_t i = 0; i < list->count; ++i) {
    IniEntry* first = (IniEntry*)list->items[i];
    long number;
    long base = ini_continuation_span(first->named.name, strlen(first->named.name), &number);
    if (base < 0 || number != 1) continue;
    uint32_t j = i + 1;
    size_t total = strlen(first->value);
    while (j < list->count) {
      IniEntry* e = (IniEntry*)list->items[j];
      if (ini_continuation_span(e->named.name, strlen(e->named.name), &number) < 0 || number == 1) {
        break;
      }
      size_t n = strlen(e->value);
      if (n > SIZE_MAX - 1 - total) return INI_E_NO_MEMORY;
      total += n;
      ++j;
    }
    if (j > i + 1) {
      char* value = (char*)ini_malloc(total + 1);
      if (value == NULL) return INI_E_NO_MEMORY;
      size_t at = 0;
      for (uint32_t k = i; k < j; ++k) {
        const char* piece = ((IniEntry*)list->items[k])->value;
        size_t n = strlen(piece);
        memcpy(value + at, piece, n);
        at += n;
      }
      value[at] = 0;
      if (first->valueOwned) ini_free(first->value);
      first->value = value;
      first->valueOwned = 1;
      ini_nameset_remove_range(&s->entries, i + 1, j - i - 1, dispose_entry);
    }
    /* Keys are kept trimmed: "key  Line0001" has the base key "key". */
    while (base > 0 && ini_is_blank(first->named.name[base - 1])) --base;
    first->named.name[base] = 0;
    ini_nameset_rename(&s->entries, i, first->named.name);
  }
  return doc->uniqueNames ? merge_repeated_keys(doc, s) : 0;
}

int IniParse(IniDocument* doc, IniLineSource source, void* state) {
  if (doc == NULL || source == NULL) return INI_E_INVALID;
  ini_document_clear(doc);
  /* The records of a file of short lines take about six times its bytes; one block of eight
   * times holds them all (pages never touched cost nothing). */
  size_t expected = doc->expectedBytes;
  doc->expectedBytes = 0;
  ini_arena_expect(&doc->arena, expected > SIZE_MAX / 8 ? SIZE_MAX : expected * 8);
  doc->firstBadLine = -1;
  Parser parser = {doc, NULL, doc->withComments && (doc->inputFlags & INI_IN_KEEP_COMMENTS), NULL,
                   INI_LIST_EMPTY};
  size_t capacity = kLineStart;
  char* line = (char*)ini_malloc(capacity);
  if (line == NULL) return INI_E_NO_MEMORY;
  size_t length = 0;
  int rc = 0;
  for (;;) {
    size_t got = 0;
    int endOfData = 0;
    int complete = 0;
    int number = 0;
    rc = source(state, line + length, capacity - length, &got, &endOfData, &complete, &number);
    if (rc < 0) break;
    if (got > capacity - length - 1) got = capacity - length - 1;
    length += got;
    line[length] = 0;
    if (endOfData && length == 0) break;
    if (!complete && !endOfData) {
      if (capacity > SIZE_MAX / 2) {
        rc = INI_E_NO_MEMORY;
        break;
      }
      char* bigger = (char*)ini_realloc(line, capacity * 2);
      if (bigger == NULL) {
        rc = INI_E_NO_MEMORY;
        break;
      }
      line = bigger;
      capacity *= 2;
      continue;
    }
    rc = parse_line(&parser, line, length, number);
    if (rc < 0 || endOfData) break;
    length = 0;
  }
  ini_free(line);
  section_end(&parser);
  ini_list_release(&parser.pending);
  if (rc < 0) return rc;
  for (uint32_t i = 0; i < doc->sections.list.count; ++i) {
    IniSection* s = (IniSection*)doc->sections.list.items[i];
    if (!s->continuations) continue;
    rc = join_continuations(doc, s);
    if (rc < 0) return rc;
    s->continuations = 0;
  }
  return 0;
}

/* ---- streams and files ---- */

int IniParseStream(IniDocument* doc, FILE* stream) {
  if (doc == NULL || stream == NULL) return INI_E_INVALID;
  StreamSource* s = (StreamSource*)ini_calloc(1, sizeof(StreamSource));
  if (s == NULL) return INI_E_NO_MEMORY;
  s->stream = stream;
  /* Parse from the start when the stream can be positioned; a pipe is read from where it is. The
   * bytes read for the byte-order-mark test stay in the block, so no second seek is needed. */
  if (fseek(stream, 0, SEEK_SET) != 0) clearerr(stream);
  s->length = fread(s->block, 1, 4, stream);
  int rc = 0;
  if (ferror(stream)) {
    rc = INI_E_READ;
  } else {
    const unsigned char* b = s->block;
    size_t n = s->length;
    if (n == 4 && ((b[0] == 0xFF && b[1] == 0xFE && b[2] == 0 && b[3] == 0) ||
                   (b[0] == 0 && b[1] == 0 && b[2] == 0xFE && b[3] == 0xFF))) {
      rc = INI_E_UNICODE_BOM;
    } else if (n >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
      rc = INI_E_UNICODE_BOM;
    } else {
      if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) s->pos = 3;
      if (n < 4) s->exhausted = feof(stream) != 0;
      struct stat st;
      if (fstat(fileno(stream), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        doc->expectedBytes = (size_t)st.st_size;
      }
      rc = IniParse(doc, stream_read_line, s);
    }
  }
  ini_free(s);
  return rc;
}

int IniReadStream(IniDocument* doc, FILE* stream) {
  if (stream == NULL) return INI_E_INVALID;
  return IniParseStream(doc, stream);
}

void ini_remember_file(IniDocument* doc, const char* path, struct timespec modified) {
  size_t n = strlen(path);
  if (n >= sizeof doc->path) n = 0; /* longer than any path the system opens */
  memcpy(doc->path, path, n);
  doc->path[n] = 0;
  doc->stamp = modified;
}

int IniLoadFile(IniDocument* doc, const char* path) {
  if (doc == NULL || path == NULL) return INI_E_INVALID;
  FILE* f = fopen(path, "rbe");
  struct stat st;
  if (f == NULL) return stat(path, &st) != 0 ? INI_E_INVALID : INI_E_OPEN_READ;
  if (fstat(fileno(f), &st) != 0) memset(&st, 0, sizeof st);
  int rc = IniParseStream(doc, f);
  if (rc >= 0) ini_remember_file(doc, path, st.st_mtim);
  fclose(f);
  return rc;
}

int IniFileChanged(IniDocument* doc) {
  if (doc == NULL || doc->path[0] == 0) return INI_E_NO_PATH;
  struct stat st;
  if (stat(doc->path, &st) != 0) return INI_E_INVALID;
  /* Nanoseconds too: a change within the same second as the load must not go unnoticed. */
  return st.st_mtim.tv_sec != doc->stamp.tv_sec || st.st_mtim.tv_nsec != doc->stamp.tv_nsec;
}
