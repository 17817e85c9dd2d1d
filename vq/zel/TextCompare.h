// Comparison primitives behind the string classes' Compare and CompareNoCase.
//
// Every function returns a negative value, 0 or a positive value as the first text sorts before,
// equal to or after the second. A null C string counts as the empty text. Range forms may hold NUL
// characters; when one range is a prefix of the other, the result is the difference of the
// remaining lengths (clamped to int), so the shorter text sorts first.
#pragma once

#include "vq/zel/Utf8Codec.h"

namespace vq {
namespace zel {

// Bytes: strcmp for C strings; ranges compare bytes as unsigned values and return the difference
// of the first differing pair.
int CompareNarrow(const char* a, const char* b);
int CompareNarrow(const char* a, const char* aEnd, const char* b, const char* bEnd);

// Bytes after toupper (the process locale, "C" by convention); the difference of the two
// upper-cased bytes at the first difference, or where one C string ends.
int CompareNarrowNoCase(const char* a, const char* b);
int CompareNarrowNoCase(const char* a, const char* aEnd, const char* b, const char* bEnd);

// wchar_t values: wcscmp for C strings; ranges are decided by the first differing character.
int CompareWide(const wchar_t* a, const wchar_t* b);
int CompareWide(const wchar_t* a, const wchar_t* aEnd, const wchar_t* b, const wchar_t* bEnd);

// wchar_t values after towupper.
int CompareWideNoCase(const wchar_t* a, const wchar_t* b);
int CompareWideNoCase(const wchar_t* a, const wchar_t* aEnd, const wchar_t* b,
                      const wchar_t* bEnd);

// Code points decoded one at a time; where one text ends, the difference of the remaining byte
// counts. Invalid UTF-8 throws InvalidSequence.
int CompareUtf8(const Utf8Char* a, const Utf8Char* b);
int CompareUtf8(const Utf8Char* a, const Utf8Char* aEnd, const Utf8Char* b, const Utf8Char* bEnd);

// As CompareUtf8, each code point upper-cased through the process-wide "C" locale.
int CompareUtf8NoCase(const Utf8Char* a, const Utf8Char* b);
int CompareUtf8NoCase(const Utf8Char* a, const Utf8Char* aEnd, const Utf8Char* b,
                      const Utf8Char* bEnd);

}  // namespace zel
}  // namespace vq
