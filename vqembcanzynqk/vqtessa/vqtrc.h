// vqtrc: the small debug-trace library that prints into the kernel log. Its settings are fixed when
// the module is built: the output function, the bounded formatter, the level threshold, the fatal
// stop and the fields of its own line format.
#pragma once

#include "vqembcanzynqk/vqtessa/Types.h"

namespace nVQEMBCANZYNQK000 {

struct tSourceLocation;

struct tVqtrcSettings {
  void (*output)(const char* text);
  i32 (*formatter)(char* buffer, u32 size, const char* format, nVQHOSK_tVaList args);
  u32 levelThreshold;
  void (*fatalStop)(const tSourceLocation* where, const char* text);
  const char* component;
  u32 componentWidth;
  u32 textWidth;
  u32 numberWidth;
};
extern const tVqtrcSettings kVqtrcSettings;

// Every formatted text is at most this long, NUL included.
constexpr u32 kVqtrcLineSize = 256;

// The bounded formatter: -1 when the text did not fit (the buffer then holds it cut).
i32 vqtrc_vsnprintf(char* buffer, u32 size, const char* format, nVQHOSK_tVaList args);
void vqtrc_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Prints only when `level` reaches the threshold.
void vqtrc_printfLevel(u32 level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// One line: "[" component "|" text "|" number "] " message suffix, at most 255 characters; the
// message is cut so the suffix always fits. Fields right-aligned; a longer text keeps its end.
void vqtrc_VarLine(const char* text, u32 number, const char* suffix, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// The same line into `buffer`, whose last character is forced to NUL. Returns its length.
u32 vqtrc_VarLineToBuffer(char* buffer, u32 size, const char* text, u32 number, const char* suffix,
                          const char* format, ...) __attribute__((format(printf, 6, 7)));

u32 vqtrc_strlen(const char* text);
// At most size - 1 characters and a NUL; returns the characters copied.
u32 vqtrc_strlcpy(char* destination, const char* source, u32 size);
// Concatenates the texts up to a null one into `destination`, cut to fit; returns the length.
u32 vqtrc_concat(char* destination, u32 size, const char* first, ...);

}  // namespace nVQEMBCANZYNQK000
