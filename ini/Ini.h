/* vqini: a plain-function library that reads, edits and atomically rewrites INI files.
 *
 * One INI file is held in memory as an IniDocument: an ordered list of sections, each an ordered
 * list of key/value entries, and (in documents with comment lists) the comment lines of the file
 * attached to the items that follow them. Values are typed on access (booleans, doubles, 32-bit
 * integers, escaped strings); long values are split into numbered continuation lines on writing and
 * joined again on reading. Saving writes a temporary file beside the target, syncs it and renames
 * it over the target, so readers see either the old or the new file.
 *
 * The library never throws and takes no locks: a document is used by one thread at a time. Every
 * function returns an int code: 1 for found or done, 0 for not found and for the success of a
 * parse, load, write or save, and a negative INI_E_* code for every failure. Texts handed out
 * through out-parameters point into the document and stay valid until the item is changed or
 * removed or the document is destroyed.
 *
 * Names of sections and keys compare without case and without blanks at their ends (see
 * IniCompareNoCase) unless the document is case-sensitive. Names are hashed for lookup with the
 * character classes of the locale in effect; LC_CTYPE must not change while documents live. */
#ifndef VQ_INI_INI_H
#define VQ_INI_INI_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct IniDocument IniDocument;

/* Result codes. */
enum {
  INI_FOUND = 1,            /* found, or done */
  INI_OK = 0,               /* success of a parse, load, write or save; also "not found" */
  INI_E_LINE_WIDTH = -2,    /* a value does not fit the line width and cannot be split */
  INI_E_UNICODE_BOM = -3,   /* the input starts with a UTF-16 or UTF-32 byte-order mark */
  INI_E_NO_PATH = -4,       /* no remembered path (IniFileChanged) */
  INI_E_STREAM = -5,        /* rewriting a stream refused, or it cannot be truncated or rewound */
  INI_E_NAME = -6,          /* unusable section, key or value given to a setter or a rename */
  INI_E_NO_MEMORY = -12,    /* out of memory */
  INI_E_ACCESS = -13,       /* target not writable, rename failed, truncation not permitted */
  INI_E_INVALID = -22,      /* missing path or stream, or the file's status cannot be read */
  INI_E_WRITE = -28,        /* a write, flush, sync or close of the output failed */
  INI_E_OPEN_READ = -5001,  /* the file exists but cannot be opened for reading */
  INI_E_READ = -5002,       /* read error */
  INI_E_TEMP = -5003,       /* the temporary file cannot be created */
  INI_E_OPEN_WRITE = -5004, /* the output file cannot be opened */
  INI_E_NOT_INT = -5021,    /* not a signed 32-bit decimal; also a split character >= 128 */
  INI_E_NOT_UINT = -5022,   /* not an unsigned 32-bit decimal */
  INI_E_NOT_DOUBLE = -5023, /* not a floating-point number */
  INI_E_NOT_BOOL = -5024    /* neither "True" nor "False" */
};

/* Input flags (IniSetInputFlags; default INI_IN_DOUBLE_QUOTES). */
enum {
  INI_IN_EMPTY_VALUES = 0x01,  /* accept "key =" with an empty value (else the line is malformed) */
  INI_IN_DOUBLE_QUOTES = 0x02, /* strip enclosing double quotes from values and remember them */
  INI_IN_SINGLE_QUOTES =
      0x04,                   /* strip enclosing single quotes (when double quotes did not apply) */
  INI_IN_COLON = 0x08,        /* ':' and ":=" separate too; keys before the first header go into
                                 the section "(null)" */
  INI_IN_KEEP_COMMENTS = 0x10 /* keep comment, blank and malformed lines as comments of the next
                                 item (documents with comment lists only) */
};

/* Output flags (IniSetOutputFormat; default 0x2E). */
enum {
  INI_OUT_BOM = 0x01,       /* write a UTF-8 byte-order mark first (stream and file writers) */
  INI_OUT_SAFE_SAVE = 0x02, /* save through a temporary file and a rename */
  INI_OUT_MKSTEMP = 0x04,   /* name the temporary file with mkstemp (else <target>.TMP) */
  INI_OUT_SPACED = 0x08,    /* separate key and value with " = " (else "=") */
  INI_OUT_COMMENTS = 0x10,  /* write stored comments and keep the file's blank-line layout */
  INI_OUT_SYNC = 0x20       /* flush and fsync the file before closing it */
};

#define INI_DEFAULT_INPUT_FLAGS 0x02u
#define INI_DEFAULT_OUTPUT_FLAGS 0x2Eu
#define INI_DEFAULT_LINE_WIDTH 80

/* ---- Creation and settings ---- */

/* A new document with the defaults (unique names on, names compared without case, line width 80,
 * no split character, output flags 0x2E, input flags 0x02). It keeps comment lists when the library
 * was built with VQINI_COMMENTS (the default). reserved must be 0. Null when reserved is not 0 or
 * memory runs out. */
IniDocument* IniCreate(int reserved);

/* As IniCreate, but the document never keeps comments: comment, blank and malformed lines are
 * dropped on reading, removal moves no comments, and the writer writes no comment and no blank line
 * after the last section. */
IniDocument* IniCreateCommentFree(int reserved);

/* Frees the document and everything in it; null is ignored. */
void IniDestroy(IniDocument* doc);

/* Store the flag and return its previous value. Unique names: a repeated section merges into the
 * first of that name and a repeated key replaces the first entry's value. */
int IniSetUniqueNames(IniDocument* doc, int flag);
int IniSetCaseSensitive(IniDocument* doc, int flag);

/* lineWidth: longest line the writer produces, -1 for no limit. splitChar: preferred character to
 * end a continuation piece after (0 = none); 128 or more (compared unsigned) gives INI_E_NOT_INT
 * and changes nothing. Returns 1. */
int IniSetOutputFormat(IniDocument* doc, int lineWidth, int splitChar, unsigned outputFlags);
int IniSetInputFlags(IniDocument* doc, unsigned inputFlags); /* returns 1 */

/* Line number of the entry found by the most recent value lookup (-1 before any). */
int IniGetLastLine(const IniDocument* doc);
/* Line number of the first malformed line of the last parse, -1 when none. */
int IniGetFirstBadLine(const IniDocument* doc);

/* ---- Name comparison ---- */

/* Compares two names ignoring leading and trailing blanks and the case of letters: -1, 0 or 1. */
int IniCompareNoCase(const char* a, const char* b);

/* ---- Lookup and getters ---- */

int IniHasSection(IniDocument* doc, const char* section);     /* 1 or 0 */
int IniGetSectionLine(IniDocument* doc, const char* section); /* header line, -1 when missing */
int IniHasKey(IniDocument* doc, const char* section, const char* key);
int IniGetKeyLine(IniDocument* doc, const char* section, const char* key);

/* 1 with a pointer to the stored value; 0 with *text null when missing. */
int IniGetString(IniDocument* doc, const char* section, const char* key, const char** text);
/* Copies at most size-1 bytes and a NUL; the buffer is emptied first. Nothing is written when size
 * is 0 or buffer is null. Returns the lookup result. */
int IniGetStringCopy(IniDocument* doc, const char* section, const char* key, char* buffer,
                     size_t size);
/* *copy is set null first; when found a heap copy the caller frees with free(). INI_E_NO_MEMORY
 * when the copy cannot be made. */
int IniGetStringDup(IniDocument* doc, const char* section, const char* key, char** copy);

/* Typed getters: 1 with the value; 0 when missing or when the value is empty; a conversion error
 * code (out-parameter untouched) when the text does not convert. Booleans are "True"/"False" in any
 * case; doubles take "Inf", "+Inf", "-Inf" and strtod's forms in the "C" locale; integers are
 * decimal with an optional sign and blanks only around the number. */
int IniGetBool(IniDocument* doc, const char* section, const char* key, int* flag);
int IniGetDouble(IniDocument* doc, const char* section, const char* key, double* number);
int IniGetUInt(IniDocument* doc, const char* section, const char* key, uint32_t* number);
int IniGetInt(IniDocument* doc, const char* section, const char* key, int32_t* number);

/* The value with its escapes (\n, \t, \xHH, \<any>) resolved. *text points into a buffer of the
 * document that stays valid until the next IniGetUnescapedString on it. */
int IniGetUnescapedString(IniDocument* doc, const char* section, const char* key,
                          const char** text);
int IniGetUnescapedCopy(IniDocument* doc, const char* section, const char* key, char* buffer,
                        size_t size);
int IniGetUnescapedDup(IniDocument* doc, const char* section, const char* key, char** copy);

/* ---- Enumeration (1-based; an index outside 1..count returns 0) ---- */

int IniGetSectionCount(const IniDocument* doc);
int IniGetSectionNameAt(IniDocument* doc, int index, const char** name);
int IniGetKeyCount(IniDocument* doc, const char* section);
int IniGetKeyNameAt(IniDocument* doc, const char* section, int index, const char** key);
int IniGetValueAt(IniDocument* doc, const char* section, int index, const char** value);

/* ---- Changes to the structure ---- */

/* 1 when renamed; 0 when the section is missing; INI_E_NAME when the new name is unusable (empty,
 * holding ']' or a line break) or names another existing section; INI_E_NO_MEMORY. */
int IniRenameSection(IniDocument* doc, const char* section, const char* newName);
/* 1 when removed, 0 when missing. The removed item's comments move to the item that follows it. */
int IniRemoveKey(IniDocument* doc, const char* section, const char* key);
int IniRemoveSection(IniDocument* doc, const char* section);

/* ---- Setters (1 on success, INI_E_NAME, INI_E_NO_MEMORY) ----
 *
 * Names and values are stored without blanks at their ends. A setter refuses (INI_E_NAME) what the
 * file format cannot carry back unchanged: an empty name, a section name holding ']' or a line
 * break, a key holding '=' or a line break or starting with ';' or '[', a key ending in " Line"
 * and digits (the continuation form), a key holding ':' when INI_IN_COLON is set, and a value
 * holding a line break (IniSetEscapedString escapes those instead). */

/* quote: 0 or '"' (any other non-zero value is taken as '"'). An unquoted value that would read
 * back differently (empty, or enclosed in a pair of quote characters) is stored quoted. */
int IniSetValue(IniDocument* doc, const char* section, const char* key, const char* value,
                int quote);
int IniSetQuotedString(IniDocument* doc, const char* section, const char* key, const char* value);
/* Escapes tab, line feed, '"', '\\' and other control characters (\t \n \" \\ \xhh); quoted. */
int IniSetEscapedString(IniDocument* doc, const char* section, const char* key, const char* value);
int IniSetBool(IniDocument* doc, const char* section, const char* key, int flag);
int IniSetDouble(IniDocument* doc, const char* section, const char* key, double number);
int IniSetUInt(IniDocument* doc, const char* section, const char* key, uint32_t number);
int IniSetInt(IniDocument* doc, const char* section, const char* key, int32_t number);

/* ---- Reading ---- */

/* A line source: delivers the next line (or the part of it that fits) into buffer, NUL-terminated,
 * at most capacity-1 bytes, with *length bytes. *lineComplete is 1 when the line ended; else the
 * parser grows its buffer and calls again to continue the same line. *endOfData is 1 when no line
 * is left. *lineNumber is the line's number (from 1). Returns 0 or a negative code. */
typedef int (*IniLineSource)(void* state, char* buffer, size_t capacity, size_t* length,
                             int* endOfData, int* lineComplete, int* lineNumber);

/* Empties the document, then parses the lines of the source into it. 0, or the first negative
 * result (the document then holds what was read so far). */
int IniParse(IniDocument* doc, IniLineSource source, void* state);
/* Rewinds the stream when it can, refuses a UTF-16/UTF-32 byte-order mark (INI_E_UNICODE_BOM,
 * document unchanged), skips a UTF-8 one and parses the rest: 0, -3, INI_E_READ, INI_E_NO_MEMORY.
 */
int IniParseStream(IniDocument* doc, FILE* stream);
int IniReadStream(IniDocument* doc, FILE* stream); /* INI_E_INVALID for a null stream */
/* INI_E_INVALID when the path is null or the file does not exist, INI_E_OPEN_READ when it cannot be
 * opened, else the parse result. Success remembers the path and modification time. */
int IniLoadFile(IniDocument* doc, const char* path);
/* 1 when the remembered file's modification time changed, 0 when not, INI_E_NO_PATH when no path is
 * remembered, INI_E_INVALID when its status cannot be read. */
int IniFileChanged(IniDocument* doc);

/* ---- Writing ---- */

/* Receives each line of the file without its line break; a negative result stops the writing. */
typedef int (*IniLineSink)(void* user, const char* line);

/* Hands every line to the sink. Returns a negative sink result, INI_E_NO_MEMORY, INI_E_LINE_WIDTH,
 * or the last sink result (0). */
int IniWrite(IniDocument* doc, IniLineSink sink, void* user);
/* Writes the document (and the byte-order mark with INI_OUT_BOM) with LF line ends and flushes:
 * 0 or INI_E_WRITE or a writer error. */
int IniWriteStream(IniDocument* doc, FILE* stream);
/* Refused with INI_E_STREAM when INI_OUT_SAFE_SAVE is set. Unless append, truncates the stream's
 * file and rewinds it first. */
int IniRewriteStream(IniDocument* doc, FILE* stream, int append);
/* Saves the document to path. With INI_OUT_SAFE_SAVE (default) the file is written beside the
 * target with the target's mode and owner from the start, synced (INI_OUT_SYNC) and closed with
 * every result checked, then renamed over the target; on any failure the target is untouched, no
 * temporary file is left, and the result is negative. 0 on success. */
int IniSaveFile(IniDocument* doc, const char* path);

#ifdef __cplusplus
}
#endif

#endif /* VQ_INI_INI_H */
