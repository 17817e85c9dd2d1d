// Text and copy utilities with explicit bounds, used by discovery and the adapter link. A size
// argument counts the destination's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace nFctl {

void ToLowerInPlace(std::string& text);
void ToUpperInPlace(std::string& text);
int CompareNoCase(const char* a, const char* b);  // strcasecmp
// The first length characters of text (which must hold them), each through tolower/toupper.
std::string ToLowerCopy(const char* text, size_t length);
std::string ToUpperCopy(const char* text, size_t length);

// Copies at most size - 1 characters and always puts a NUL at position size - 1; a shorter source
// is NUL-filled as strncpy does. A size of 0 writes nothing.
void BoundedCopy(char* destination, const char* source, size_t size);
// BoundedCopy with min(size, n) in place of size.
void BoundedCopyN(char* destination, const char* source, size_t size, size_t n);
// Appends at most size - 1 - length characters (strncat), leaving a destination that already holds
// size - 1 characters or more (or has no NUL within size) as it is.
void BoundedAppend(char* destination, const char* source, size_t size);
// BoundedAppend, appending at most n characters.
void BoundedAppendN(char* destination, const char* source, size_t size, size_t n);

// Copies min(n, m) entries of 8 bytes and returns that count; a negative n or m copies nothing and
// returns 0.
int32_t CopyEntries(uint64_t* destination, const uint64_t* source, int32_t n, int32_t m);
// Copies min(n, source.size()) entries and returns that count; a negative n copies nothing.
int32_t CopyVectorEntries(uint64_t* destination, const std::vector<uint64_t>& source, int32_t n);

// Splits the next token off *cursor, overwriting the delimiters it passes with NUL:
// - a null cursor, a cursor pointing to null or null delimiters give null;
// - empty delimiters give the whole remaining text, and *cursor becomes null;
// - a run of delimiters counts as one separator and a leading run is skipped;
// - after a token that a run of delimiters ends, *cursor points to the first character after the
//   run; when the text ends first (a trailing run included), *cursor becomes null and the token is
//   the last one. A text of delimiters only gives an empty token.
char* NextToken(char** cursor, const char* delimiters);

}  // namespace nFctl
