// Conversions between narrow text in a named code set and wide (wchar_t) text through iconv.
//
// The code-set name "" means the code set of the current locale (NarrowString); AsciiString uses
// "US-ASCII". Conversions never fail on characters the other side cannot represent: each such input
// unit (one byte, or one wide character) becomes one '?'. A code set that iconv does not know
// throws InvalidLocale. Sizes are bounds, not exact: one wide character per narrow byte, four
// narrow bytes per wide character.
#pragma once

#include <cstdint>
#include <memory>

namespace vq {
namespace zel {

// Buffer size in wide characters for converting [first, last): last - first.
uint32_t NarrowToWideLength(const char* first, const char* last, const char* codeSet);
// Buffer size in bytes for converting [first, last): 4 per wide character (OutOfRange beyond 32 bits).
uint32_t WideToNarrowLength(const wchar_t* first, const wchar_t* last, const char* codeSet);

// Converts [first, last) into the buffer from outFirst to outEnd; on return outEnd points after the
// last character produced. Returns the number of wide characters produced. Conversion stops when
// the buffer is full.
uint32_t IConvNarrowToWideBuffer(const char* first, const char* last, const char* codeSet,
                                 wchar_t* outFirst, wchar_t*& outEnd);
// The same in the other direction; returns the bytes produced.
uint32_t IConvWideToNarrowBuffer(const wchar_t* first, const wchar_t* last, const char* codeSet,
                                 char* outFirst, char*& outEnd);

// A new array of (byte count + 1) wide characters holding the converted text, NUL-terminated after
// the last character produced (*outLast points at that NUL when outLast is given).
std::unique_ptr<wchar_t[]> IConvNarrowToWide(const char* first, const char* last,
                                             const char* codeSet, wchar_t** outLast = nullptr);
// The same for a C string of at most maxLength bytes (it ends at its first NUL or at maxLength);
// null gives an array holding only the NUL.
std::unique_ptr<wchar_t[]> IConvNarrowToWide(const char* text, uint32_t maxLength,
                                             const char* codeSet, wchar_t** outLast = nullptr);

// A new array of (4 x character count + 1) bytes holding the converted text, NUL-terminated after
// the last byte produced (*outLast points at that NUL when outLast is given).
std::unique_ptr<char[]> IConvWideToNarrow(const wchar_t* first, const wchar_t* last,
                                          const char* codeSet, char** outLast = nullptr);
// The same for a NUL-terminated wide string; null gives an array holding only the NUL.
std::unique_ptr<char[]> IConvWideToNarrow(const wchar_t* text, const char* codeSet,
                                          char** outLast = nullptr);

}  // namespace zel
}  // namespace vq
