/*
 * Provides text, memory, number and command-line helpers on top of the layer and the vqtrc
 * formatter. The number writers produce digits lowest first in a local array and reverse them into
 * the caller's buffer; the readers share one digit loop that stops at the first foreign character.
 * Counting and splitting arguments run the same scanner, so both agree on word boundaries.
 * tTextBuilder keeps appending to one buffer until a print no longer fits.
 */
#include "vqembcanzynqk/vqtessa/Text.h"

#include "vqembcanzynqk/vqtessa/vqtrc.h"

namespace nVQEMBCANZYNQK000 {
namespace nVQTESSA000 {
namespace {

const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == '\v';
}

// The value of a digit character, or 99 for anything else.
u32 digitValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<u32>(c - '0');
  if (c >= 'a' && c <= 'z') return static_cast<u32>(c - 'a' + 10);
  if (c >= 'A' && c <= 'Z') return static_cast<u32>(c - 'A' + 10);
  // 99 is above the highest radix, 36, so blanks, punctuation and the final NUL end a number in
  // whatever radix is being read.
  return 99;
}

// Leaves the cursor on the first character that is not a digit, which lets textToInteger64 look
// for '#' there. Without a digit the result is 0 and the cursor stays put; a value too large for
// 64 bits wraps.
u64 readDigits(const char** cursor, u32 radix) {
  u64 value = 0;
  for (const char* p = *cursor;; ++p) {
    u32 digit = digitValue(*p);
    if (digit >= radix) {
      *cursor = p;
      return value;
    }
    value = value * radix + digit;
  }
}

bool hexPrefix(const char* text) { return text[0] == '0' && (text[1] == 'x' || text[1] == 'X'); }

// Digits of `value` from the lowest up into `digits` (65 bytes); returns how many.
u32 reversedDigits(u64 value, u32 radix, char* digits) {
  u32 count = 0;
  // The body runs once even for 0, which gives the text "0". The longest case is 64 digits, for a
  // full 64-bit value in radix 2.
  do {
    digits[count++] = kDigits[value % radix];
    value /= radix;
  } while (value != 0);
  return count;
}

// One argument scanner for counting (out null) and for the in-place split: removing quotes only
// shrinks the text, so writing never overtakes reading.
u32 scanArguments(const char* in, char* out, char** arguments, u32 maximum) {
  u32 count = 0;
  const char* p = in;
  for (;;) {
    while (isBlank(*p)) ++p;
    if (*p == '\0') return count;
    char* start = out != nullptr ? out + (p - in) : nullptr;
    char* write = start;
    bool quoted = false;
    // Blanks end a word only outside quotes, and an unclosed quote runs to the end of the line.
    // The line a "b c" gives the two words a and b c, and a lone "" gives an empty word.
    for (; *p != '\0' && (quoted || !isBlank(*p)); ++p) {
      if (*p == '"') {
        quoted = !quoted;
      } else if (write != nullptr) {
        *write++ = *p;
      }
    }
    // Must be read before the NUL is written: in a word without quotes, write and p point at the
    // same character, so the terminator overwrites the very blank that is tested here.
    bool more = *p != '\0';
    if (more) ++p;
    if (write != nullptr) {
      // Applies to splitting only. Counting passes a maximum of 0 but has no write pointer, so it
      // never gets here.
      if (count >= maximum) return count;
      *write = '\0';
      arguments[count] = start;
    }
    ++count;
    if (!more) return count;
  }
}

}  // namespace

u32 textLength(const char* text) {
  u32 length = 0;
  while (text[length] != '\0') ++length;
  return length;
}

i32 compareTexts(const char* a, const char* b) {
  // Compared as unsigned bytes, so characters from 0x80 up sort after ASCII whether or not plain
  // char is signed.
  const u8* x = reinterpret_cast<const u8*>(a);
  const u8* y = reinterpret_cast<const u8*>(b);
  while (*x != 0 && *x == *y) {
    ++x;
    ++y;
  }
  return static_cast<i32>(*x) - static_cast<i32>(*y);
}

void memoryCopy(void* destination, const void* source, usize size) {
  nVQHOSK180_memCpy(destination, source, size);
}

void memoryMove(void* destination, const void* source, usize size) {
  nVQHOSK180_memMove(destination, source, size);
}

void memoryFill(void* destination, u8 value, usize size) {
  u8* bytes = static_cast<u8*>(destination);
  for (usize i = 0; i < size; ++i) bytes[i] = value;
}

i32 memoryCompare(const void* a, const void* b, usize size) {
  const u8* x = static_cast<const u8*>(a);
  const u8* y = static_cast<const u8*>(b);
  for (usize i = 0; i < size; ++i) {
    if (x[i] != y[i]) return static_cast<i32>(x[i]) - static_cast<i32>(y[i]);
  }
  return 0;
}

i32 printToBuffer(char* buffer, const char* format, ...) {
  nVQHOSK_tVaList args;
  __builtin_va_start(args, format);
  i32 n = nVQHOSK100_vsprintf(buffer, format, args);
  __builtin_va_end(args);
  return n;
}

i32 printToBufferBounded(char* buffer, u32 size, const char* format, ...) {
  nVQHOSK_tVaList args;
  __builtin_va_start(args, format);
  i32 n = vqtrc_vsnprintf(buffer, size, format, args);
  __builtin_va_end(args);
  return n;
}

u32 unsignedToText(u64 value, u32 radix, char* buffer, u32 size) {
  return unsignedToTextFixed(value, radix, 0, buffer, size);
}

u32 unsignedToTextFixed(u64 value, u32 radix, u32 width, char* buffer, u32 size) {
  if (size == 0) return 0;
  buffer[0] = '\0';
  if (radix < 2 || radix > 36) return 0;
  char digits[65];
  u32 count = reversedDigits(value, radix, digits);
  // The digits are still reversed here, so zeros added at the end become leading zeros, and
  // cutting the count drops the highest digits. In radix 16, value 10 with width 4 gives "000A",
  // and 0x1234 with width 2 gives "34".
  if (width != 0) {
    // More than 64 padded digits would run past the local array.
    if (width > 64) return 0;
    while (count < width) digits[count++] = '0';
    count = width;
  }
  if (count + 1 > size) return 0;
  for (u32 i = 0; i < count; ++i) buffer[i] = digits[count - 1 - i];
  buffer[count] = '\0';
  return count;
}

u32 unsignedToTextWithPrefix(u64 value, u32 radix, char* buffer, u32 size) {
  if (size == 0) return 0;
  buffer[0] = '\0';
  if (radix < 2 || radix > 36) return 0;
  char prefix[4];
  u32 prefixLength = 0;
  if (radix == 16) {
    prefix[0] = '0';
    prefix[1] = 'x';
    prefixLength = 2;
  } else if (radix != 10) {
    // Radix 36 needs "36" and a NUL, and the '#' then replaces that NUL, so four bytes are enough.
    // Value 5 in radix 2 comes out as "2#101".
    prefixLength = unsignedToText(radix, 10, prefix, sizeof prefix);
    prefix[prefixLength++] = '#';
  }
  if (prefixLength >= size) return 0;
  // The digits go in first, behind a gap left for the prefix. The prefix is copied only once they
  // fit, so a failure can still leave an empty text.
  u32 count = unsignedToText(value, radix, buffer + prefixLength, size - prefixLength);
  if (count == 0) {
    buffer[0] = '\0';
    return 0;
  }
  memoryCopy(buffer, prefix, prefixLength);
  return prefixLength + count;
}

i64 textToInteger64(const char* text) {
  const char* p = text;
  while (isBlank(*p)) ++p;
  if (hexPrefix(p)) {
    p += 2;
    return static_cast<i64>(readDigits(&p, 16));
  }
  u64 value = readDigits(&p, 10);
  // The number just read turns out to be a radix: "16#FF" reads 16, then FF, giving 255. With a
  // radix outside 2 to 36, as in "40#1", the result is the first number, 40.
  if (*p == '#' && value >= 2 && value <= 36) {
    ++p;
    value = readDigits(&p, static_cast<u32>(value));
  }
  return static_cast<i64>(value);
}

u32 textToInteger32(const char* text, u32 radix) {
  if (radix < 2 || radix > 36) return 0;
  const char* p = text;
  while (isBlank(*p)) ++p;
  if (hexPrefix(p)) p += 2;
  return static_cast<u32>(readDigits(&p, radix));
}

void copyTail(char* destination, const char* source, u32 n) {
  u32 length = textLength(source);
  // With n = 3, "abcdef" is copied from offset 3 and gives "def".
  const char* from = length > n ? source + (length - n) : source;
  u32 count = length > n ? n : length;
  memoryCopy(destination, from, count);
  destination[count] = '\0';
}

u32 countArguments(const char* line) { return scanArguments(line, nullptr, nullptr, 0); }

u32 splitArguments(char* line, char** arguments, u32 maximum) {
  return scanArguments(line, line, arguments, maximum);
}

tTextBuilder::tTextBuilder(char* buffer, u32 size)
    : buffer_(buffer), size_(size), used_(0), overflow_(size == 0) {
  if (size_ != 0) buffer_[0] = '\0';
}

void tTextBuilder::printf(const char* format, ...) {
  nVQHOSK_tVaList args;
  __builtin_va_start(args, format);
  vprintf(format, args);
  __builtin_va_end(args);
}

void tTextBuilder::vprintf(const char* format, nVQHOSK_tVaList args) {
  if (overflow_) return;
  i32 n = vqtrc_vsnprintf(buffer_ + used_, size_ - used_, format, args);
  // The formatter reports a cut without a length, so the length is measured from what is in the
  // buffer. From then on further prints do nothing, and no later text can follow a gap.
  if (n < 0) {
    overflow_ = true;
    used_ = textLength(buffer_);
    return;
  }
  used_ += static_cast<u32>(n);
}

// Passed as an argument, not as the format, so a percent sign in the text is printed as it is.
void tTextBuilder::append(const char* text) { printf("%s", text); }

}  // namespace nVQTESSA000
}  // namespace nVQEMBCANZYNQK000
