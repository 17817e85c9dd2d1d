// Tests, removal, renaming and copying of files, symbolic links and temporary files.
//
// Paths are wide text, converted strictly to the locale's code set at each system call (see
// pathText.h). Exceptions carry the source "vq/zel/osdep/path".
#pragma once

#include <cstdint>

#include "vq/zel/StringBase.h"

namespace vq {
namespace zel {
namespace osdep {

// ---- tests ----

// stat (symbolic links followed) says directory. A relative path, a path that does not convert and
// every failure give false; never throws.
bool IsDirectory(const WideString& path);
// lstat says symbolic link. A relative path, a path that does not convert and every failure give
// false; never throws.
bool IsSymbolicLink(const WideString& path);
// stat says regular file; ENOENT gives false. A relative path throws InvalidArgument; any other
// failure PosixError.
bool IsRegularFile(const WideString& path);

// ---- files and links ----

// unlink. option 0: the path must be absolute (InvalidArgument) and a failure throws PosixError.
// option 1: any path, failures (also a path that does not convert) are ignored. Any other option:
// any path, failures throw.
void RemoveFile(const wchar_t* path, int32_t option);
void RemoveFileString(const WideString& path, int32_t option);

// Moves a file. Both paths must be absolute (InvalidArgument); equal paths do nothing. Within one
// file system this is rename. Across file systems the source is copied to a new temporary file in
// the target's directory (permissions 0600), synced, renamed over the target and only then removed;
// until the copy is complete the target is untouched. When the source cannot be removed, the copy is
// removed again and that failure is thrown.
void RenameFile(const WideString& from, const WideString& to);

// Copies a regular file's bytes. Both paths must be absolute (InvalidArgument). Without overwrite,
// an existing target throws FileAlreadyExists; with it, the target is truncated first. A created
// target gets permissions 0600. Equal paths, and two paths that name the same file, do nothing: a
// copy onto itself never truncates its source. A failed read throws FileReadFailed, a failed write
// or close of the target FileWriteFailed (a target created by the call is removed again); failed
// opens throw PosixError.
void CopyRegularFile(const WideString& from, const WideString& to, bool overwrite);

// symlink(target, linkPath). PosixError on failure.
void MakeSymbolicLink(const WideString& linkPath, const WideString& target);
// The text of a symbolic link. The path must be absolute and a link (InvalidArgument); failures of
// lstat and readlink throw PosixError.
WideString ReadSymbolicLink(const WideString& linkPath);

// Creates a new empty file (permissions 0600) with a unique name that begins with prefix in the
// directory (TempDirectory() when empty), and returns that name. The file is created with mkstemp,
// so no other process can take the name between choosing it and using it. An empty prefix or one
// holding '/' and a relative directory throw InvalidArgument, a missing directory
// NonexistentException, a failed creation PosixError.
WideString GetUniqueTempFileName(const WideString& prefix, const WideString& directory);

}  // namespace osdep
}  // namespace zel
}  // namespace vq
