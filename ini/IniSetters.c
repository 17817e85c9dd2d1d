/* Setters. Everything a setter stores is written so that reading the file back gives the same
 * sections, keys and values: names and values the format cannot carry are refused (INI_E_NAME), and
 * unquoted values that the reader would change are stored quoted. */
#include <ctype.h>
#include <inttypes.h>
#include <string.h>

#include "ini/IniInternal.h"

/* The quote an unquoted value needs to read back as it is: an empty value ("k =" is malformed
 * without INI_IN_EMPTY_VALUES) or one enclosed in a pair of quotes that the reader strips. 0 when
 * it needs none (or the input flags offer no quote that the reader strips). */
static int needed_quote(const IniDocument* doc, const char* b, const char* e) {
  int needed = b == e ? !(doc->inputFlags & INI_IN_EMPTY_VALUES)
                      : ini_reader_changes(doc, b, (size_t)(e - b));
  return needed ? ini_protecting_quote(doc) : 0;
}

int IniSetValue(IniDocument* doc, const char* section, const char* key, const char* value,
                int quote) {
  if (doc == NULL) return INI_E_INVALID;
  if (section == NULL || key == NULL || section[0] == 0 || key[0] == 0) return INI_E_NAME;
  if (value == NULL) value = "";
  if (!ini_section_name_ok(section) || !ini_key_ok(doc, key) || strpbrk(value, "\r\n") != NULL) {
    return INI_E_NAME;
  }
  const char* vb = value;
  const char* ve = value + strlen(value);
  ini_trim_span(&vb, &ve);
  int q = quote != 0 ? '"' : needed_quote(doc, vb, ve);

  IniSection* s = ini_find_section(doc, section);
  IniSection* created = NULL;
  if (s == NULL) {
    const char* b = section;
    const char* e = section + strlen(section);
    ini_trim_span(&b, &e);
    created = s = ini_section_new(NULL, b, (size_t)(e - b), -1);
    if (s == NULL) goto out_of_memory;
  }
  IniEntry* entry = doc->uniqueNames ? ini_find_entry(doc, s, key) : NULL;
  if (entry != NULL) {
    if (ini_entry_set_value(entry, vb, (size_t)(ve - vb)) < 0) goto out_of_memory;
  } else {
    const char* kb = key;
    const char* ke = key + strlen(key);
    ini_trim_span(&kb, &ke);
    entry = ini_entry_new(NULL, kb, (size_t)(ke - kb), ini_name_hash(key), vb, (size_t)(ve - vb),
                          -1, q);
    if (entry == NULL) goto out_of_memory;
    if (ini_nameset_append(&s->entries, &entry->named) < 0) {
      ini_entry_free(entry);
      goto out_of_memory;
    }
  }
  entry->quote = q;
  if (created != NULL) {
    if (ini_nameset_append(&doc->sections, &created->named) < 0) goto out_of_memory;
    doc->lastFound = created;
  }
  return 1;

out_of_memory:
  ini_section_free(created);
  doc->lastFound = NULL;
  return INI_E_NO_MEMORY;
}

int IniSetQuotedString(IniDocument* doc, const char* section, const char* key, const char* value) {
  return IniSetValue(doc, section, key, value != NULL ? value : "", '"');
}

int IniSetEscapedString(IniDocument* doc, const char* section, const char* key, const char* value) {
  if (doc == NULL) return INI_E_INVALID;
  if (value == NULL) value = "";
  size_t n = strlen(value);
  if (n > (SIZE_MAX - 1) / 4) return INI_E_NO_MEMORY;
  char* escaped = (char*)ini_malloc(4 * n + 1);
  if (escaped == NULL) return INI_E_NO_MEMORY;
  static const char kHex[] = "0123456789abcdef";
  char* out = escaped;
  for (const unsigned char* p = (const unsigned char*)value; *p != 0; ++p) {
    switch (*p) {
      case '\t':
        *out++ = '\\';
        *out++ = 't';
        break;
      case '\n':
        *out++ = '\\';
        *out++ = 'n';
        break;
      case '"':
        *out++ = '\\';
        *out++ = '"';
        break;
      case '\\':
        *out++ = '\\';
        *out++ = '\\';
        break;
      default:
        if (iscntrl(*p)) {
          *out++ = '\\';
          *out++ = 'x';
          *out++ = kHex[*p >> 4];
          *out++ = kHex[*p & 15];
        } else {
          *out++ = (char)*p;
        }
        break;
    }
  }
  *out = 0;
  int rc = IniSetValue(doc, section, key, escaped, '"');
  ini_free(escaped);
  return rc;
}

int IniSetBool(IniDocument* doc, const char* section, const char* key, int flag) {
  return IniSetValue(doc, section, key, flag ? "True" : "False", 0);
}

int IniSetDouble(IniDocument* doc, const char* section, const char* key, double number) {
  char text[64];
  ini_format_double(text, sizeof text, number);
  return IniSetValue(doc, section, key, text, 0);
}

int IniSetUInt(IniDocument* doc, const char* section, const char* key, uint32_t number) {
  char text[16];
  snprintf(text, sizeof text, "%" PRIu32, number);
  return IniSetValue(doc, section, key, text, 0);
}

int IniSetInt(IniDocument* doc, const char* section, const char* key, int32_t number) {
  char text[16];
  snprintf(text, sizeof text, "%" PRId32, number);
  return IniSetValue(doc, section, key, text, 0);
}
