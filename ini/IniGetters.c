/* Value getters: plain text, typed conversions and the unescaping getter. */
#include <errno.h>
#include <math.h>
#include <string.h>

#include "ini/IniInternal.h"

/* The text handed out is the stored value itself, not a copy, so the caller must not free it. */
int IniGetString(IniDocument* doc, const char* section, const char* key, const char** text) {
  IniEntry* e = ini_find_value(doc, section, key);
  if (text != NULL) *text = e != NULL ? e->value : NULL;
  return e != NULL ? 1 : 0;
}

/* Truncates to fit and always terminates: with size 4, "abcdef" becomes "abc" and a NUL. A null
   text just empties the buffer. The test for size 0 also keeps size - 1 from wrapping round. */
static void copy_out(char* buffer, size_t size, const char* text) {
  if (buffer == NULL || size == 0) return;
  size_t n = 0;
  if (text != NULL) {
    n = strlen(text);
    if (n > size - 1) n = size - 1;
    memcpy(buffer, text, n);
  }
  buffer[n] = 0;
}

int IniGetStringCopy(IniDocument* doc, const char* section, const char* key, char* buffer,
                     size_t size) {
  /* Emptied before the lookup, so a caller that ignores the result finds an empty string rather
     than old bytes when the key is missing. */
  copy_out(buffer, size, NULL);
  IniEntry* e = ini_find_value(doc, section, key);
  if (e == NULL) return 0;
  copy_out(buffer, size, e->value);
  return 1;
}

static char* unescaped_copy(const IniEntry* e);

/* The heap forms: *copy is null first, then made by make when the key is found. */
static int dup_value(IniDocument* doc, const char* section, const char* key, char** copy,
                     char* (*make)(const IniEntry*)) {
  if (copy != NULL) *copy = NULL;
  IniEntry* e = ini_find_value(doc, section, key);
  if (e == NULL) return 0;
  /* Without an out-parameter the call is a plain test for presence; returning before make avoids a
     copy that nobody could free. */
  if (copy == NULL) return 1;
  *copy = make(e);
  /* The key was found, so a null here can only mean that the copy could not be made. */
  return *copy != NULL ? 1 : INI_E_NO_MEMORY;
}

static char* plain_copy(const IniEntry* e) { return ini_strndup(e->value, strlen(e->value)); }

int IniGetStringDup(IniDocument* doc, const char* section, const char* key, char** copy) {
  return dup_value(doc, section, key, copy, plain_copy);
}

/* The value to convert, or null when it is missing, empty or only blanks. */
static const char* convertible_value(IniDocument* doc, const char* section, const char* key) {
  /* The lookup sets lastLine even when the conversion then fails, so IniGetLastLine can name the
     line of a bad value. The text is returned from its start, leading blanks included, and the
     converters have to cope with them. */
  IniEntry* e = ini_find_value(doc, section, key);
  if (e == NULL) return NULL;
  for (const char* p = e->value; *p != 0; ++p) {
    if (!ini_is_blank(*p)) return e->value;
  }
  return NULL;
}

/* The comparison ignores blanks at the ends and case, so " TRUE " gives 1, while "1" or "yes"
   gives INI_E_NOT_BOOL. The flag is written only after a match. */
int IniGetBool(IniDocument* doc, const char* section, const char* key, int* flag) {
  const char* v = convertible_value(doc, section, key);
  if (v == NULL) return 0;
  int result;
  if (IniCompareNoCase(v, "True") == 0) {
    result = 1;
  } else if (IniCompareNoCase(v, "False") == 0) {
    result = 0;
  } else {
    return INI_E_NOT_BOOL;
  }
  if (flag != NULL) *flag = result;
  return 1;
}

int IniGetDouble(IniDocument* doc, const char* section, const char* key, double* number) {
  const char* v = convertible_value(doc, section, key);
  if (v == NULL) return 0;
  double result;
  /* The infinities are matched by name before the numeric conversion, so they do not depend on how
     it treats such words. */
  if (IniCompareNoCase(v, "+Inf") == 0 || IniCompareNoCase(v, "Inf") == 0) {
    result = HUGE_VAL;
  } else if (IniCompareNoCase(v, "-Inf") == 0) {
    result = -HUGE_VAL;
  } else {
    char* end = NULL;
    /* A successful conversion does not clear errno, so an old error would otherwise be taken for a
       failure of this one. */
    errno = 0;
    result = ini_strtod_c(v, &end);
    /* end == v means that no number was found at all; a set errno covers a result out of range. */
    if (errno != 0 || end == v) return INI_E_NOT_DOUBLE;
    while (*end != 0 && ini_is_blank(*end)) ++end;
    /* Only blanks may follow the number: "1.5 " is accepted, "1.5x" is not. */
    if (*end != 0) return INI_E_NOT_DOUBLE;
  }
  if (number != NULL) *number = result;
  return 1;
}

/* One scan of a decimal number: blanks, an optional sign, digits, blanks. 0 or -1. */
static int scan_decimal(const char* text, int* negative, uint32_t* magnitude) {
  /* The state only moves forward, which fixes the order of the parts. A blank after the sign or
     the digits leads to kTrailing, where a further digit is refused, so "1 2" and "- 5" both fail;
     leading blanks leave the state at kStart. */
  enum { kStart, kSign, kDigits, kTrailing } state = kStart;
  uint32_t n = 0;
  int digits = 0;
  *negative = 0;
  for (const unsigned char* p = (const unsigned char*)text; *p != 0; ++p) {
    if (ini_is_blank(*p)) {
      if (state == kSign || state == kDigits) state = kTrailing;
    } else if ((*p == '+' || *p == '-') && state == kStart) {
      *negative = *p == '-';
      state = kSign;
    } else if (*p >= '0' && *p <= '9' && state != kTrailing) {
      uint32_t d = (uint32_t)(*p - '0');
      /* Tests before multiplying, so n never wraps. With n = 429496729, the digit 5 passes because
         (4294967295 - 5) / 10 is 429496729, giving 4294967295; the digit 6 lowers the limit to
         429496728 and is refused. */
      if (n > (UINT32_MAX - d) / 10) return -1;
      n = n * 10 + d;
      digits = 1;
      state = kDigits;
    } else {
      return -1;
    }
  }
  /* Catches a text with a sign but no digit, such as "+". */
  if (!digits) return -1;
  *magnitude = n;
  return 0;
}

int IniGetUInt(IniDocument* doc, const char* section, const char* key, uint32_t* number) {
  const char* v = convertible_value(doc, section, key);
  if (v == NULL) return 0;
  int negative;
  uint32_t magnitude;
  /* The sign is refused whatever the number, so "-0" fails too. */
  if (scan_decimal(v, &negative, &magnitude) < 0 || negative) return INI_E_NOT_UINT;
  if (number != NULL) *number = magnitude;
  return 1;
}

int IniGetInt(IniDocument* doc, const char* section, const char* key, int32_t* number) {
  const char* v = convertible_value(doc, section, key);
  if (v == NULL) return 0;
  int negative;
  uint32_t magnitude;
  if (scan_decimal(v, &negative, &magnitude) < 0) return INI_E_NOT_INT;
  /* The negative side reaches one further: "-2147483648" is accepted and "2147483648" is not. */
  if (magnitude > (negative ? 2147483648u : 2147483647u)) return INI_E_NOT_INT;
  /* Negated in 64 bits, since 2147483648 has no positive int32_t form. */
  if (number != NULL) *number = negative ? (int32_t)(-(int64_t)magnitude) : (int32_t)magnitude;
  return 1;
}

/* ---- unescaping ---- */

static int hex_digit(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/* Writes the unescaped form of text (never longer than text) to out with a NUL; returns its length
 * (the result may hold NUL bytes from "\x00"). */
static size_t unescape(const char* text, char* out) {
  /* Each escape consumes at least the two characters of its backslash and letter and yields one,
     so n never overtakes the read position and a buffer of strlen(text) + 1 bytes is enough. */
  size_t n = 0;
  int escaped = 0;
  for (const char* p = text; *p != 0; ++p) {
    char c = *p;
    if (!escaped) {
      if (c == '\\') {
        escaped = 1;
      } else {
        out[n++] = c;
      }
      continue;
    }
    escaped = 0;
    switch (c) {
      case 'n':
        out[n++] = '\n';
        break;
      case 't':
        out[n++] = '\t';
        break;
      /* p[1] is tested first, so p[2] is not read beyond the NUL. With both digits present, "\x41"
         gives 16 * 4 + 1 = 65, the letter A; p then moves to the last digit and the loop steps
         past it. */
      case 'x':
        /* A cut escape at the end of the value ("\x" or "\xH") is kept as its letters. */
        if (p[1] == 0 || p[2] == 0) {
          out[n++] = 'x';
        } else {
          int value = 16 * hex_digit((unsigned char)p[1]) + hex_digit((unsigned char)p[2]);
          out[n++] = (char)(unsigned char)value;
          p += 2;
        }
        break;
      default:
        out[n++] = c;
        break;
    }
  }
  out[n] = 0;
  return n;
}

/* A heap buffer with the unescaped value of e, or null. */
static char* unescaped_copy(const IniEntry* e) {
  char* out = (char*)ini_malloc(strlen(e->value) + 1);
  if (out != NULL) unescape(e->value, out);
  return out;
}

int IniGetUnescapedString(IniDocument* doc, const char* section, const char* key,
                          const char** text) {
  if (text != NULL) *text = NULL;
  IniEntry* e = ini_find_value(doc, section, key);
  if (e == NULL) return 0;
  size_t need = strlen(e->value) + 1;
  /* Reuse the scratch buffer unless it is too small or far too large for this value. */
  if (doc->scratchSize < need || doc->scratchSize - need > 1024) {
    size_t size = need > 256 ? need : 256;
    char* scratch = (char*)ini_calloc(size, 1);
    /* The old buffer is freed only once the new one exists, so after a failure the document still
       owns a valid scratch buffer of the recorded size. */
    if (scratch == NULL) return INI_E_NO_MEMORY;
    ini_free(doc->scratch);
    doc->scratch = scratch;
    doc->scratchSize = size;
  }
  unescape(e->value, doc->scratch);
  if (text != NULL) *text = doc->scratch;
  return 1;
}

int IniGetUnescapedCopy(IniDocument* doc, const char* section, const char* key, char* buffer,
                        size_t size) {
  copy_out(buffer, size, NULL);
  IniEntry* e = ini_find_value(doc, section, key);
  if (e == NULL) return 0;
  /* Unescapes into a temporary block of full length, because the caller's buffer may be shorter
     than the result; copy_out then truncates. The shared scratch buffer is not used, so text from
     an earlier IniGetUnescapedString stays valid. */
  char* text = unescaped_copy(e);
  if (text == NULL) return INI_E_NO_MEMORY;
  copy_out(buffer, size, text);
  ini_free(text);
  return 1;
}

int IniGetUnescapedDup(IniDocument* doc, const char* section, const char* key, char** copy) {
  return dup_value(doc, section, key, copy, unescaped_copy);
}
