/* Characters, the name comparison, and the rules for names the file format carries back. */
#include <ctype.h>
#include <limits.h>
#include <string.h>

#include "ini/IniInternal.h"

void ini_trim_span(const char** begin, const char** end) {
  const char* b = *begin;
  const char* e = *end;
  while (b < e && ini_is_blank(*b)) ++b;
  while (e > b && ini_is_blank(e[-1])) --e;
  *begin = b;
  *end = e;
}

char* ini_strndup(const char* begin, size_t n) {
  if (n == SIZE_MAX) return NULL;
  char* copy = (char*)ini_malloc(n + 1);
  if (copy == NULL) return NULL;
  if (n != 0) memcpy(copy, begin, n);
  copy[n] = 0;
  return copy;
}

int IniCompareNoCase(const char* a, const char* b) {
  const unsigned char* p = (const unsigned char*)(a != NULL ? a : "");
  const unsigned char* q = (const unsigned char*)(b != NULL ? b : "");
  while (*p != 0 && isspace(*p)) ++p;
  while (*q != 0 && isspace(*q)) ++q;
  while (*p != 0 && *q != 0) {
    int x = toupper(*p);
    int y = toupper(*q);
    if (x != y) return x < y ? -1 : 1;
    ++p;
    ++q;
  }
  if (*p == 0) {
    while (*q != 0 && isspace(*q)) ++q;
    return *q != 0 ? -1 : 0;
  }
  while (*p != 0 && isspace(*p)) ++p;
  return *p != 0 ? 1 : 0;
}

int ini_names_equal(const IniDocument* doc, const char* stored, const char* given) {
  return doc->caseSensitive ? strcmp(stored, given) == 0 : IniCompareNoCase(stored, given) == 0;
}

long ini_continuation_span(const char* key, size_t length, long* number) {
  static const char kLine[] = " Line";
  const char* at = (const char*)memmem(key, length, kLine, sizeof kLine - 1);
  if (at == NULL) return -1;
  const char* digits = at + sizeof kLine - 1;
  const char* end = key + length;
  if (digits == end) return -1;
  unsigned long n = 0;
  for (const char* p = digits; p < end; ++p) {
    if (*p < '0' || *p > '9') return -1;
    unsigned d = (unsigned)(*p - '0');
    if (n > ((unsigned long)LONG_MAX - d) / 10) return -1; /* strtol would report ERANGE */
    n = n * 10 + d;
  }
  if (number != NULL) *number = (long)n;
  return (long)(at - key);
}

static int has_line_break(const char* text) { return strpbrk(text, "\r\n") != NULL; }

/* A header "[name]" reads back as name when name is not empty and holds no ']' or line break. */
int ini_section_name_ok(const char* name) {
  const char* b = name;
  const char* e = name + strlen(name);
  ini_trim_span(&b, &e);
  return b < e && memchr(b, ']', (size_t)(e - b)) == NULL && !has_line_break(name);
}

/* A line "key = value" reads back as an entry of that key when the key cannot be taken for a
 * comment, a header, a separator, another line or a continuation piece. */
int ini_key_ok(const IniDocument* doc, const char* key) {
  const char* b = key;
  const char* e = key + strlen(key);
  ini_trim_span(&b, &e);
  if (b == e || *b == ';' || *b == '[') return 0;
  if (strchr(key, '=') != NULL || has_line_break(key)) return 0;
  if ((doc->inputFlags & INI_IN_COLON) != 0 && strchr(key, ':') != NULL) return 0;
  return ini_continuation_span(b, (size_t)(e - b), NULL) < 0;
}

int ini_reader_changes(const IniDocument* doc, const char* b, size_t n) {
  if (n == 0) return 0;
  if (ini_is_blank(b[0]) || ini_is_blank(b[n - 1])) return 1;
  if (n < 2 || b[n - 1] != b[0]) return 0;
  return (b[0] == '"' && (doc->inputFlags & INI_IN_DOUBLE_QUOTES)) ||
         (b[0] == '\'' && (doc->inputFlags & INI_IN_SINGLE_QUOTES));
}

int ini_protecting_quote(const IniDocument* doc) {
  if (doc->inputFlags & INI_IN_DOUBLE_QUOTES) return '"';
  if (doc->inputFlags & INI_IN_SINGLE_QUOTES) return '\'';
  return 0;
}
