// The framework's own text and memory routines: a kernel module has no C library. Copies and moves
// go through the layer; the rest is done here. Every routine that writes a buffer takes its size and
// never writes past it.
#pragma once

#include "vqembcanzynqk/vqtessa/Types.h"

namespace nVQEMBCANZYNQK000 {
namespace nVQTESSA000 {

u32 textLength(const char* text);
// Byte order: negative, 0 or positive.
i32 compareTexts(const char* a, const char* b);
void memoryCopy(void* destination, const void* source, usize size);
void memoryMove(void* destination, const void* source, usize size);
void memoryFill(void* destination, u8 value, usize size);
i32 memoryCompare(const void* a, const void* b, usize size);

// Formatted print through the layer's unbounded formatter; the caller guarantees the room.
i32 printToBuffer(char* buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formatted print through the bounded formatter: -1 when the text did not fit (it is then cut).
i32 printToBufferBounded(char* buffer, u32 size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// `value` in `radix` (2 to 36; digits 0-9 then A-Z), NUL-terminated. Each returns the number of
// characters written, or 0 (and an empty text) when the radix is invalid or the buffer too small.
u32 unsignedToText(u64 value, u32 radix, char* buffer, u32 size);
// Exactly `width` digits: leading zeros, or the lowest digits when the value needs more.
u32 unsignedToTextFixed(u64 value, u32 radix, u32 width, char* buffer, u32 size);
// Radix 16: "0x" and the digits; radix 10: the digits; any other radix: "<radix>#<digits>".
u32 unsignedToTextWithPrefix(u64 value, u32 radix, char* buffer, u32 size);

// Skips blanks; "0x"/"0X" selects radix 16; "<radix>#<digits>" reads the digits in that radix.
// Reading stops at the first character that is not a digit of the radix.
i64 textToInteger64(const char* text);
// Skips blanks and an optional "0x", then reads digits of `radix`.
u32 textToInteger32(const char* text, u32 radix);

// Copies at most n characters of `source` into `destination` (n + 1 bytes), the last n when the text
// is longer, then a NUL.
void copyTail(char* destination, const char* source, u32 n);

// Blank-separated words of a command line; a double-quoted run is part of one word.
u32 countArguments(const char* line);
// The same split done in place: each argument NUL-terminated, quotes removed, at most `maximum`
// addresses stored. Returns the number of arguments stored.
u32 splitArguments(char* line, char** arguments, u32 maximum);

// Appends formatted text to a fixed buffer, always NUL-terminated; remembers whether anything was
// cut.
class tTextBuilder {
 public:
  tTextBuilder(char* buffer, u32 size);
  void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void vprintf(const char* format, nVQHOSK_tVaList args);
  void append(const char* text);
  u32 length() const { return used_; }
  bool overflowed() const { return overflow_; }
  // The characters written, or -1 when the buffer filled up.
  i32 result() const { return overflow_ ? -1 : static_cast<i32>(used_); }

 private:
  char* buffer_;
  u32 size_;
  u32 used_;
  bool overflow_;
};

}  // namespace nVQTESSA000
}  // namespace nVQEMBCANZYNQK000
