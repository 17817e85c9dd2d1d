/* Writing a document as INI lines: to a line sink, to a stream, or into a stream rewritten in
 * place. Long entries are split into numbered continuation pieces that the reader joins again. */
#include <errno.h>
#include <string.h>
#include <unistd.h>

#include "ini/IniInternal.h"

typedef struct Writer Writer;
struct Writer {
  IniDocument* doc;
  int (*emit)(Writer* w, const char* line, size_t length);
  IniLineSink sink;
  void* user;
  FILE* stream;
  int last; /* the last sink result */
  char* line;
  size_t capacity;
  int started; /* a line has gone out, or a byte-order mark */
  /* Descriptor output (ini_write_descriptor): lines are gathered here and written in large
   * blocks. */
  int fd;
  char* out;
  size_t outUsed;
  size_t outCapacity;
};

/* Size of the descriptor writer's buffer: a 1 MiB document goes out in one write. */
enum { kOutBuffer = 1024 * 1024 };

static int write_all(int fd, const char* bytes, size_t n) {
  while (n != 0) {
    ssize_t done = write(fd, bytes, n);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return INI_E_WRITE;
    bytes += done;
    n -= (size_t)done;
  }
  return 0;
}

static int flush_out(Writer* w) {
  int rc = write_all(w->fd, w->out, w->outUsed);
  w->outUsed = 0;
  return rc;
}

/* Copies the parts and a newline into the output buffer, writing it out first when they do not
 * fit; a line longer than the whole buffer goes out part by part. */
static int buffer_parts(Writer* w, const char* const* parts, const size_t* lengths, int count,
                        size_t total) {
  int rc;
  if (total + 1 > w->outCapacity - w->outUsed && (rc = flush_out(w)) < 0) return rc;
  if (total + 1 > w->outCapacity) {
    for (int i = 0; i < count; ++i) {
      if ((rc = write_all(w->fd, parts[i], lengths[i])) < 0) return rc;
    }
    return write_all(w->fd, "\n", 1);
  }
  for (int i = 0; i < count; ++i) {
    if (lengths[i] != 0) memcpy(w->out + w->outUsed, parts[i], lengths[i]);
    w->outUsed += lengths[i];
  }
  w->out[w->outUsed++] = '\n';
  return 0;
}

static int emit_to_buffer(Writer* w, const char* line, size_t length) {
  return buffer_parts(w, &line, &length, 1, length);
}

static int emit_to_sink(Writer* w, const char* line, size_t length) {
  (void)length;
  w->last = w->sink(w->user, line);
  return w->last;
}

/* The stream is locked for the whole document (IniWriteStream), so the unlocked calls are safe. */
static int emit_to_stream(Writer* w, const char* line, size_t length) {
  if (length != 0 && fwrite_unlocked(line, 1, length, w->stream) != length) return INI_E_WRITE;
  if (putc_unlocked('\n', w->stream) == EOF) return INI_E_WRITE;
  return 0;
}

static int reserve_line(Writer* w, size_t n) {
  if (n < w->capacity) return 0;
  size_t capacity = w->capacity < 256 ? 256 : w->capacity;
  while (capacity <= n) {
    if (capacity > SIZE_MAX / 2) return INI_E_NO_MEMORY;
    capacity *= 2;
  }
  char* line = (char*)ini_realloc(w->line, capacity);
  if (line == NULL) return INI_E_NO_MEMORY;
  w->line = line;
  w->capacity = capacity;
  return 0;
}

/* Emits the concatenation of up to five texts. */
static int emit_parts(Writer* w, const char* const* parts, const size_t* lengths, int count) {
  size_t total = 0;
  for (int i = 0; i < count; ++i) {
    if (lengths[i] > SIZE_MAX - 1 - total) return INI_E_NO_MEMORY;
    total += lengths[i];
  }
  /* After the first line (whose start is checked below) the descriptor writer takes the parts
   * straight into its buffer. */
  if (w->out != NULL && w->started) return buffer_parts(w, parts, lengths, count, total);
  int rc = reserve_line(w, total);
  if (rc < 0) return rc;
  size_t at = 0;
  for (int i = 0; i < count; ++i) {
    if (lengths[i] != 0) memcpy(w->line + at, parts[i], lengths[i]);
    at += lengths[i];
  }
  w->line[at] = 0;
  if (!w->started) {
    w->started = 1;
    /* A file whose first line starts like a byte-order mark would be read without those bytes, or
     * refused: a UTF-8 mark in front keeps the line as it is. */
    const unsigned char* b = (const unsigned char*)w->line;
    if ((at >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) ||
        (at >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF)))) {
      if ((rc = reserve_line(w, at + 3)) < 0) return rc;
      memmove(w->line + 3, w->line, at + 1);
      memcpy(w->line, "\xEF\xBB\xBF", 3);
      at += 3;
    }
  }
  return w->emit(w, w->line, at);
}

static int emit_text(Writer* w, const char* text) {
  size_t n = strlen(text);
  return emit_parts(w, &text, &n, 1);
}

static int emit_comments(Writer* w, const IniList* comments) {
  for (uint32_t i = 0; i < ini_comments_count(comments); ++i) {
    int rc = emit_text(w, ((const IniComment*)comments->items[i])->text);
    if (rc < 0) return rc;
  }
  return 0;
}

/* A text with its length, measured once per entry. */
typedef struct {
  const char* text;
  size_t length;
} Text;

static Text entry_separator(const IniDocument* doc) {
  return (doc->outputFlags & INI_OUT_SPACED) ? (Text){" = ", 3} : (Text){"=", 1};
}

/* One entry line: key, suffix, separator, value, each piece between quotes when quote is set. */
static int emit_entry_line(Writer* w, Text key, Text suffix, Text sep, int quote, const char* value,
                           size_t length) {
  char q = (char)quote;
  const char* parts[6] = {key.text, suffix.text, sep.text, &q, value, &q};
  size_t lengths[6] = {key.length, suffix.length, sep.length, quote ? 1u : 0u, length,
                       quote ? 1u : 0u};
  return emit_parts(w, parts, lengths, 6);
}

/* Length of the piece of [value + pos, value + length) that the next continuation line takes. */
static size_t piece_length(const char* value, size_t length, size_t pos, size_t room, int split) {
  size_t rest = length - pos;
  if (rest <= room) return rest;
  if (split != 0) {
    for (size_t i = room; i-- > 0;) {
      if ((unsigned char)value[pos + i] == (unsigned)split) return i + 1;
    }
  }
  return room;
}

/* The reader trims each piece and strips a pair of enclosing quotes: such pieces of an unquoted
 * value must be written quoted, or the blanks at the cut points are lost. */
static int pieces_need_quotes(const IniDocument* doc, const char* value, size_t length,
                              size_t room) {
  for (size_t pos = 0; pos < length;) {
    size_t n = piece_length(value, length, pos, room, doc->splitChar);
    if (ini_reader_changes(doc, value + pos, n)) return 1;
    pos += n;
  }
  return 0;
}

/* Whether the entry after position i would be taken for a piece of entry i's split value: the
 * reader joins every continuation key that follows a piece 1, whatever its base key. */
static int followed_by_continuation(const IniSection* s, uint32_t i) {
  if (i + 1 >= s->entries.list.count) return 0;
  const char* key = ((const IniEntry*)s->entries.list.items[i + 1])->named.name;
  long number;
  return ini_continuation_span(key, strlen(key), &number) >= 0 && number != 1;
}

/* Whether another entry of the section has a continuation key of this base key: a piece line of
 * the same key would replace its value when read back. */
static int has_piece_like_key(const IniDocument* doc, const IniSection* s, const char* key) {
  for (uint32_t i = 0; i < s->entries.list.count; ++i) {
    const char* other = ((const IniEntry*)s->entries.list.items[i])->named.name;
    long base = ini_continuation_span(other, strlen(other), NULL);
    if (base < 0) continue;
    char* prefix = ini_strndup(other, (size_t)base);
    int same = prefix == NULL || ini_names_equal(doc, prefix, key);
    ini_free(prefix);
    if (same) return 1;
  }
  return 0;
}

/* An entry goes out whole, even when longer than the line width, where its pieces would not read
 * back as its value: when the next entry would be joined to them, when another entry has a key of
 * the pieces' form, when its key holds " Line" (the piece keys would not be taken for continuation
 * keys), or when its pieces need quotes that the input flags do not strip. */
static int write_entry(Writer* w, const IniSection* s, uint32_t index, int* pieceLikeKeys) {
  const IniEntry* e = (const IniEntry*)s->entries.list.items[index];
  const IniDocument* doc = w->doc;
  const Text sep = entry_separator(doc);
  const char* key = e->named.name;
  size_t keyLength = strlen(key);
  const Text keyText = {key, keyLength};
  const Text noSuffix = {"", 0};
  size_t length = strlen(e->value);
  int quote = e->quote;
  long long width = doc->lineWidth;
  long long total =
      (long long)keyLength + (long long)sep.length + (long long)length + (quote ? 2 : 0);
  if (width == -1 || total <= width) {
    return emit_entry_line(w, keyText, noSuffix, sep, quote, e->value, length);
  }
  if (*pieceLikeKeys < 0) {
    /* Whether any key of the section holds " Line", found once per section and only when an entry
     * needs splitting. */
    *pieceLikeKeys = 0;
    for (uint32_t j = 0; j < s->entries.list.count && !*pieceLikeKeys; ++j) {
      *pieceLikeKeys =
          strstr(((const IniEntry*)s->entries.list.items[j])->named.name, " Line") != NULL;
    }
  }
  if (followed_by_continuation(s, index) || strstr(key, " Line") != NULL ||
      (*pieceLikeKeys && has_piece_like_key(doc, s, key))) {
    return emit_entry_line(w, keyText, noSuffix, sep, quote, e->value, length);
  }
  long long room = width - (long long)keyLength - 12 - (quote ? 2 : 0);
  if (room <= 0) return INI_E_LINE_WIDTH;
  if (quote == 0 && pieces_need_quotes(doc, e->value, length, (size_t)room)) {
    quote = ini_protecting_quote(doc);
    if (quote == 0) return emit_entry_line(w, keyText, noSuffix, sep, 0, e->value, length);
    room -= 2;
    if (room <= 0) return INI_E_LINE_WIDTH;
  }
  long long number = 1;
  for (size_t pos = 0; pos < length; ++number) {
    size_t n = piece_length(e->value, length, pos, (size_t)room, doc->splitChar);
    char suffix[32];
    int suffixLength = snprintf(suffix, sizeof suffix, " Line%04lld", number);
    const Text suffixText = {suffix, (size_t)suffixLength};
    int rc = emit_entry_line(w, keyText, suffixText, sep, quote, e->value + pos, n);
    if (rc < 0) return rc;
    pos += n;
  }
  return 0;
}

/* Copies the NUL-terminated text to p, stopping at end; returns the position after it, or NULL
 * when it does not fit. For the short keys and values of most files one pass costs less than a
 * strlen and a memcpy call each. */
static char* copy_text(char* p, const char* end, const char* text) {
  for (; *text != 0; ++text) {
    if (p == end) return NULL;
    *p++ = *text;
  }
  return p;
}

/* The common entry: one line within the width, appended straight to the descriptor writer's
 * buffer. Returns 0 when the entry needs the general path (not the descriptor writer, the file's
 * first line, a full buffer, a line over the width); the buffer then keeps nothing of it. Copying
 * stops at the width, so a value to be split is not copied whole first. */
static int buffer_short_entry(Writer* w, const IniEntry* e, Text sep) {
  const int width = w->doc->lineWidth;
  if (w->out == NULL || !w->started || width < -1) return 0;
  char* const start = w->out + w->outUsed;
  const char* const end = w->out + w->outCapacity - 1; /* the newline's room */
  const char* const limit = width != -1 && width < end - start ? start + width : end;
  const size_t quotes = e->quote != 0 ? 2 : 0;
  char* p = copy_text(start, limit, e->named.name);
  if (p == NULL || (size_t)(limit - p) < sep.length + quotes) return 0;
  memcpy(p, sep.text, sep.length);
  p += sep.length;
  if (quotes != 0) *p++ = (char)e->quote;
  p = copy_text(p, limit - quotes / 2, e->value);
  if (p == NULL) return 0;
  if (quotes != 0) *p++ = (char)e->quote;
  *p++ = '\n';
  w->outUsed = (size_t)(p - w->out);
  return 1;
}

static int write_document(Writer* w) {
  IniDocument* doc = w->doc;
  unsigned flags = doc->outputFlags;
  int layout = (flags & INI_OUT_COMMENTS) != 0;
  int comments = layout && doc->withComments;
  uint32_t count = doc->sections.list.count;
  const Text sep = entry_separator(doc);
  int rc;
  for (uint32_t i = 0; i < count; ++i) {
    const IniSection* s = (const IniSection*)doc->sections.list.items[i];
    if (layout && s->named.line == -1 && i > 0 &&
        ((const IniSection*)doc->sections.list.items[i - 1])->named.line != -1) {
      if ((rc = emit_text(w, "")) < 0) return rc;
    }
    /* Only the reader's section for keys before the first header goes out without a header, and
     * only in first place, where it reads back as such. A "(null)" section made by a setter gets
     * its header, so that its keys are not read back into the section before it. */
    int headerless = s->unnamed && i == 0;
    if (!headerless) {
      if (comments && (rc = emit_comments(w, s->comments)) < 0) return rc;
      const char* parts[3] = {"[", s->named.name, "]"};
      size_t lengths[3] = {1, strlen(s->named.name), 1};
      if ((rc = emit_parts(w, parts, lengths, 3)) < 0) return rc;
    }
    int pieceLikeKeys = -1; /* not known yet */
    for (uint32_t j = 0; j < s->entries.list.count; ++j) {
      const IniEntry* e = (const IniEntry*)s->entries.list.items[j];
      if (comments && (rc = emit_comments(w, e->comments)) < 0) return rc;
      if (buffer_short_entry(w, e, sep)) continue;
      if ((rc = write_entry(w, s, j, &pieceLikeKeys)) < 0) return rc;
    }
    int blank = layout ? s->named.line == -1 && !headerless : 1;
    if (blank && !doc->withComments && i + 1 == count) blank = 0;
    if (blank && (rc = emit_text(w, "")) < 0) return rc;
  }
  if (comments && (rc = emit_comments(w, &doc->trailing)) < 0) return rc;
  return 0;
}

static int run_writer(Writer* w) {
  int rc = write_document(w);
  ini_free(w->line);
  return rc;
}

int IniWrite(IniDocument* doc, IniLineSink sink, void* user) {
  if (doc == NULL || sink == NULL) return INI_E_INVALID;
  Writer w = {doc, emit_to_sink, sink, user, NULL, 0, NULL, 0, 0, -1, NULL, 0, 0};
  int rc = run_writer(&w);
  return rc < 0 ? rc : w.last;
}

int IniWriteStream(IniDocument* doc, FILE* stream) {
  if (doc == NULL || stream == NULL) return INI_E_INVALID;
  static const unsigned char kBom[3] = {0xEF, 0xBB, 0xBF};
  int bom = (doc->outputFlags & INI_OUT_BOM) != 0;
  if (bom && fwrite(kBom, 1, 3, stream) != 3) return INI_E_WRITE;
  Writer w = {doc, emit_to_stream, NULL, NULL, stream, 0, NULL, 0, bom, -1, NULL, 0, 0};
  flockfile(stream);
  int rc = run_writer(&w);
  funlockfile(stream);
  if (rc < 0) return rc;
  return fflush(stream) != 0 ? INI_E_WRITE : 0;
}

int ini_write_descriptor(IniDocument* doc, int fd) {
  int bom = (doc->outputFlags & INI_OUT_BOM) != 0;
  Writer w = {doc, emit_to_buffer, NULL, NULL, NULL, 0, NULL, 0, bom, fd, NULL, 0, kOutBuffer};
  w.out = (char*)ini_malloc(kOutBuffer);
  if (w.out == NULL) return INI_E_NO_MEMORY;
  if (bom) {
    memcpy(w.out, "\xEF\xBB\xBF", 3);
    w.outUsed = 3;
  }
  int rc = run_writer(&w);
  if (rc >= 0) rc = flush_out(&w);
  ini_free(w.out);
  return rc;
}

int IniRewriteStream(IniDocument* doc, FILE* stream, int append) {
  if (doc == NULL || stream == NULL) return INI_E_INVALID;
  if (doc->outputFlags & INI_OUT_SAFE_SAVE) return INI_E_STREAM;
  if (!append) {
    if (fflush(stream) != 0) return INI_E_WRITE;
    if (ftruncate(fileno(stream), 0) != 0) {
      return errno == EBADF || errno == EACCES ? INI_E_ACCESS : INI_E_STREAM;
    }
    if (fseek(stream, 0, SEEK_SET) != 0) return INI_E_STREAM;
  }
  return IniWriteStream(doc, stream);
}
