/*
 * Formats debug messages into bounded buffers and hands the finished text to the output function
 * in a constant settings table. Plain messages are formatted and printed directly; structured
 * lines are assembled from prefix, message and suffix, then printed or left in the caller's
 * buffer. The string helpers return the characters actually copied, so callers can add each result
 * to an offset and stay inside the buffer.
 */
#include "vqembcanzynqk/vqtessa/vqtrc.h"

#include "vqembcanzynqk/vqtessa/Runtime.h"

namespace nVQEMBCANZYNQK000 {
namespace {

i32 layerFormatter(char* buffer, u32 size, const char* format, nVQHOSK_tVaList args) {
  return nVQHOSK100_vsnPrintf(buffer, size, format, args);
}

// `number` in decimal with leading zeros up to `width` digits; returns the digits written.
u32 putNumber(char* out, u32 number, u32 width) {
  // Ten digits hold the largest u32, 4294967295. Width is a minimum: at width 4, 7 becomes 0007
  // and 12345 keeps all five digits.
  char reversed[10];
  u32 count = 0;
  do {
    reversed[count++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  u32 n = 0;
  for (; n + count < width; ++n) out[n] = '0';
  while (count > 0) out[n++] = reversed[--count];
  return n;
}

// `text` right-aligned in `width` characters, keeping its end when it is longer.
u32 putField(char* out, const char* text, u32 width) {
  u32 length = vqtrc_strlen(text);
  // At width 10, vqembcanzynqk loses its first three characters and becomes mbcanzynqk.
  const char* from = length > width ? text + (length - width) : text;
  u32 count = length > width ? width : length;
  u32 pad = width - count;
  for (u32 i = 0; i < pad; ++i) out[i] = ' ';
  for (u32 i = 0; i < count; ++i) out[pad + i] = from[i];
  return width;
}

// Builds the line into `line` (size >= 1) and returns its length.
u32 formatVarLine(char* line, u32 size, const char* text, u32 number, const char* suffix,
                  const char* format, nVQHOSK_tVaList args) {
  const tVqtrcSettings& s = kVqtrcSettings;
  const u32 limit = (size < kVqtrcLineSize ? size : kVqtrcLineSize) - 1;  // characters
  // With widths 10, 32 and 4 the prefix takes 51 characters, or 57 for a ten-digit number, plus
  // the NUL. The array must grow if the widths in the settings do.
  char prefix[80];
  u32 n = 0;
  prefix[n++] = '[';
  n += putField(prefix + n, s.component, s.componentWidth);
  prefix[n++] = '|';
  n += putField(prefix + n, text != nullptr ? text : "", s.textWidth);
  prefix[n++] = '|';
  n += putNumber(prefix + n, number, s.numberWidth);
  prefix[n++] = ']';
  prefix[n++] = ' ';
  prefix[n] = '\0';

  if (suffix == nullptr) suffix = "";
  u32 suffixLength = vqtrc_strlen(suffix);
  u32 used = vqtrc_strlcpy(line, prefix, limit + 1);
  // With a 51-character prefix and a one-character suffix, 203 of the 255 characters are left for
  // the message. When prefix and suffix already fill the line, the message is skipped.
  if (used + suffixLength < limit) {
    // The message gets what the suffix leaves; a cut message is fine.
    u32 room = limit - suffixLength - used;
    vqtrc_vsnprintf(line + used, room + 1, format, args);
    // Measured from the buffer, since the formatter returns -1 for a cut message.
    used += vqtrc_strlen(line + used);
  }
  used += vqtrc_strlcpy(line + used, suffix, limit + 1 - used);
  return used;
}

void printLine(const char* format, nVQHOSK_tVaList args) {
  char line[kVqtrcLineSize];
  vqtrc_vsnprintf(line, sizeof line, format, args);
  line[sizeof line - 1] = '\0';
  kVqtrcSettings.output(line);
}

}  // namespace

const tVqtrcSettings kVqtrcSettings = {
    nVQHOSK100_printToDebugger, layerFormatter, 4096, fatalStop, "vqembcanzynqk", 10, 32, 4,
};

i32 vqtrc_vsnprintf(char* buffer, u32 size, const char* format, nVQHOSK_tVaList args) {
  if (size == 0) return -1;
  return kVqtrcSettings.formatter(buffer, size, format, args);
}

void vqtrc_printf(const char* format, ...) {
  nVQHOSK_tVaList args;
  __builtin_va_start(args, format);
  printLine(format, args);
  __builtin_va_end(args);
}

void vqtrc_printfLevel(u32 level, const char* format, ...) {
  // Tested before any formatting: with the threshold at 4096, level 4095 is dropped and 4096
  // prints.
  if (level < kVqtrcSettings.levelThreshold) return;
  nVQHOSK_tVaList args;
  __builtin_va_start(args, format);
  printLine(format, args);
  __builtin_va_end(args);
}

void vqtrc_VarLine(const char* text, u32 number, const char* suffix, const char* format, ...) {
  char line[kVqtrcLineSize];
  nVQHOSK_tVaList args;
  __builtin_va_start(args, format);
  formatVarLine(line, sizeof line, text, number, suffix, format, args);
  __builtin_va_end(args);
  kVqtrcSettings.output(line);
}

u32 vqtrc_VarLineToBuffer(char* buffer, u32 size, const char* text, u32 number, const char* suffix,
                          const char* format, ...) {
  // formatVarLine subtracts 1 from the size, so 0 would wrap to a huge limit.
  if (size == 0) return 0;
  nVQHOSK_tVaList args;
  __builtin_va_start(args, format);
  u32 length = formatVarLine(buffer, size, text, number, suffix, format, args);
  __builtin_va_end(args);
  buffer[size - 1] = '\0';
  return length < size ? length : size - 1;
}

u32 vqtrc_strlen(const char* text) {
  u32 length = 0;
  while (text[length] != '\0') ++length;
  return length;
}

u32 vqtrc_strlcpy(char* destination, const char* source, u32 size) {
  if (size == 0) return 0;
  u32 i = 0;
  for (; i + 1 < size && source[i] != '\0'; ++i) destination[i] = source[i];
  destination[i] = '\0';
  return i;
}

u32 vqtrc_concat(char* destination, u32 size, const char* first, ...) {
  if (size == 0) return 0;
  destination[0] = '\0';
  u32 used = 0;
  nVQHOSK_tVaList args;
  __builtin_va_start(args, first);
  // The arguments must end with a null pointer, or the loop reads past them. With size 6, "abc"
  // and "def" give "abcde": the second copy has 3 bytes left, one for the NUL. Once full, later
  // texts add 0.
  for (const char* text = first; text != nullptr; text = __builtin_va_arg(args, const char*)) {
    used += vqtrc_strlcpy(destination + used, text, size - used);
  }
  __builtin_va_end(args);
  return used;
}

}  // namespace nVQEMBCANZYNQK000
