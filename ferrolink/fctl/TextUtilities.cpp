/*
 * Thin wrappers over the C string and memory routines that add explicit limits and NUL
 * termination. The case functions share MapInPlace, while BoundedCopyN and BoundedAppend reduce to
 * BoundedCopy and BoundedAppendN. NextToken cuts the caller's text in place and keeps its position
 * only in the caller's cursor.
 */
#include "TextUtilities.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace nFctl {

namespace {

template <class Map>
void MapInPlace(std::string& text, Map map) {
  // The cast to unsigned char matters because tolower and toupper are undefined for negative
  // values other than EOF.
  for (char& c : text) c = static_cast<char>(map(static_cast<unsigned char>(c)));
}

template <class Map>
std::string MapCopy(const char* text, size_t length, Map map) {
  std::string out(text, length);
  MapInPlace(out, map);
  return out;
}

// strchr also finds the terminating NUL, so without the first test NextToken's loops would run
// past the end of the text.
bool IsDelimiter(char c, const char* delimiters) { return c != '\0' && std::strchr(delimiters, c) != nullptr; }

}  // namespace

void ToLowerInPlace(std::string& text) { MapInPlace(text, ::tolower); }
void ToUpperInPlace(std::string& text) { MapInPlace(text, ::toupper); }
int CompareNoCase(const char* a, const char* b) { return strcasecmp(a, b); }
std::string ToLowerCopy(const char* text, size_t length) { return MapCopy(text, length, ::tolower); }
std::string ToUpperCopy(const char* text, size_t length) { return MapCopy(text, length, ::toupper); }

void BoundedCopy(char* destination, const char* source, size_t size) {
  if (size == 0) return;
  std::strncpy(destination, source, size - 1);
  destination[size - 1] = '\0';
}

void BoundedCopyN(char* destination, const char* source, size_t size, size_t n) {
  // n counts the NUL too: n = 4 copies "abc" from "abcdef".
  BoundedCopy(destination, source, std::min(size, n));
}

void BoundedAppendN(char* destination, const char* source, size_t size, size_t n) {
  if (size == 0) return;
  size_t length = strnlen(destination, size);
  if (length >= size - 1) return;
  // strncat adds its NUL beyond the count, hence the 1 taken off: size 8 holding "abc" accepts 4
  // more characters.
  std::strncat(destination, source, std::min(size - 1 - length, n));
}

void BoundedAppend(char* destination, const char* source, size_t size) {
  BoundedAppendN(destination, source, size, size);
}

int32_t CopyEntries(uint64_t* destination, const uint64_t* source, int32_t n, int32_t m) {
  if (n < 0 || m < 0) return 0;
  int32_t count = std::min(n, m);
  if (count > 0) std::memcpy(destination, source, static_cast<size_t>(count) * sizeof(uint64_t));
  return count;
}

int32_t CopyVectorEntries(uint64_t* destination, const std::vector<uint64_t>& source, int32_t n) {
  if (n < 0) return 0;
  size_t count = std::min(static_cast<size_t>(n), source.size());
  if (count > 0) std::memcpy(destination, source.data(), count * sizeof(uint64_t));
  return static_cast<int32_t>(count);
}

char* NextToken(char** cursor, const char* delimiters) {
  if (cursor == nullptr || *cursor == nullptr || delimiters == nullptr) return nullptr;
  // "a--b" split at "-" gives "a" with the cursor at "b", then "b" with a null cursor, then null.
  char* p = *cursor;
  if (*delimiters == '\0') {
    *cursor = nullptr;
    return p;
  }
  while (IsDelimiter(*p, delimiters)) *p++ = '\0';
  char* token = p;
  while (*p != '\0' && !IsDelimiter(*p, delimiters)) ++p;
  while (IsDelimiter(*p, delimiters)) *p++ = '\0';
  *cursor = *p == '\0' ? nullptr : p;
  return token;
}

}  // namespace nFctl
