// Paths as text: the arithmetic (join, parent, file name, normalisation), which makes no system
// call, and the conversion to and from the narrow text that system calls take. Paths are wide text
// with '/' as the only separator.
//
// Conversion to the system is strict: a path that the locale's code set cannot hold, or that holds a
// NUL, is refused (UnableToConvert, InvalidArgument) rather than turned into another path, as the
// general text conversions do with '?'. Names read back from the system (directory entries, link
// texts, the current directory) are converted with the same rule in the other direction.
#pragma once

#include <cstddef>

#include "vq/zel/StringBase.h"

namespace vq {
namespace zel {
namespace osdep {

// ---- separator and conversion ----

constexpr wchar_t kPathSeparator = L'/';
inline wchar_t GetPathSeparator() noexcept { return kPathSeparator; }
inline bool IsPathSeparator(wchar_t c) noexcept { return c == kPathSeparator; }

// The path in the form the system calls take: the same wide text (there is nothing to translate
// on this platform).
WideString ToNativePath(const WideString& path);

// The path in the locale's narrow code set, for a system call. Throws UnableToConvert when a
// character has no representation there, InvalidArgument when the path holds a NUL.
NarrowString ToNarrowPath(const WideString& path);
NarrowString ToNarrowPath(const wchar_t* path);
// A name from the system as wide text. Throws UnableToConvert when the bytes are not valid text in
// the locale's code set (for example a Latin-1 file name in a UTF-8 locale).
WideString FromNarrowPath(const char* path, size_t length);
WideString FromNarrowPath(const char* path);

// ---- arithmetic; none of these touches the file system ----

// True when the first character is '/'.
bool IsAbsolutePath(const WideString& path);
bool IsAbsolutePath(const wchar_t* path);

// right when right is absolute or left is empty; left + right when left ends with '/'; else
// left + '/' + right.
WideString JoinPath(const WideString& left, const WideString& right);
NarrowString JoinNarrowPath(const NarrowString& left, const NarrowString& right);

// The part before the last component, without the run of '/' in front of it: /a//b gives /a, /a
// gives /, a gives empty text, /a/b/ gives /a/b. Empty text and a path of separators only come back
// unchanged.
WideString GetParentDirectory(const WideString& path);
NarrowString GetParentDirectory(const NarrowString& path);

// Everything after the last '/': the whole path when it has none, empty text when it ends with '/'.
WideString GetFileName(const WideString& path);

// Appends '/' when the path does not end with one. An empty path throws InvalidArgument.
void AddTrailingSeparator(WideString& path);

// Resolves "." and ".." without touching the file system. A relative path, a component "...", or a
// ".." that climbs above the root gives empty text. Doubled separators stay; a trailing '/' stays
// only when the path had one: /a//b/./c gives /a//b/c, /a/b/../c gives /a/c, /a/b/./ gives /a/b/.
WideString NormalizePath(const WideString& path);

// The current directory for "."; otherwise JoinPath(current directory, path), which keeps an
// absolute path as it is.
WideString MakeAbsolutePath(const WideString& path);

}  // namespace osdep
}  // namespace zel
}  // namespace vq
