// Creation and removal of directories, and copying and removal of whole directory trees.
//
// The tree operations work through directory descriptors (openat with O_NOFOLLOW, unlinkat): they
// never follow a symbolic link found inside the tree, so a link to a directory elsewhere is removed
// or copied as a link and nothing outside the tree is read, written or removed, even when the tree
// changes while they run. Names below the root are used as the system gives them, so names with
// glob characters or bytes the locale cannot represent are handled like any other. Exceptions
// carry the source "vq/zel/osdep/path".
#pragma once

#include <cstdint>

#include "vq/zel/StringBase.h"

namespace vq {
namespace zel {
namespace osdep {

// Creates every missing directory of an absolute path up to its last '/': /a/b/c creates /a and
// /a/b, /a/b/c/ creates /a/b/c as well. Directories that exist already are no failure. MakeDirectory
// creates with permissions 0700 (less the umask); MakeDirectoryWithMode sets exactly the mode on each
// directory it creates, whatever the umask. A relative path throws InvalidArgument; something that
// is not a directory in the way ObjectAlreadyExists; other failures AccessDenied for the prefix that
// could not be created.
void MakeDirectory(const WideString& path);
void MakeDirectoryWithMode(const WideString& path, uint32_t mode);

// Removes an empty directory, or a symbolic link to a directory (the link only). A path that is not
// a directory throws NonexistentException; a refused removal AccessDenied.
void RemoveEmptyDirectory(const WideString& path);

// Removes a directory with everything in it, names beginning with '.' included. When the path
// itself is a symbolic link, only the link is removed. Links inside the tree are removed as links;
// their targets are not touched. A path that is not a directory throws NonexistentException, a
// relative one InvalidArgument; a file that cannot be removed PosixError, a directory AccessDenied.
// What was removed before a failure stays removed.
void RemoveDirectoryTree(const WideString& path);

// Copies the tree at `from` (which may itself be a link to a directory) into the directory `to`,
// creating `to` when it does not exist. Names beginning with '.' are not copied; unreadable
// directories are skipped. Directories are created with permissions 0700 (less the umask), regular
// files are copied over existing files with permissions 0600 for new ones, symbolic links are
// recreated with the same text (never followed), other special files are skipped. A link or special
// file in the target where the copy needs a directory or file is replaced (a link) or refused
// (ObjectAlreadyExists), never written through. A copy into a directory inside `from` leaves that
// directory out. Both paths must be absolute (InvalidArgument); `from` must be a directory
// (NonexistentException).
void CopyDirectoryTree(const WideString& from, const WideString& to);

}  // namespace osdep
}  // namespace zel
}  // namespace vq
