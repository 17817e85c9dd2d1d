// Shared directories: directories that processes of every user share, such as the lock files of
// named mutexes.
//
// They lie under a base directory, "/var/tmp/vqsys/shared" (under the PC build's root prefix, see
// FixedPath.h), or the value of VQZELTMPSHAREDFILEDIR when that holds an absolute path. Shared
// directories get permissions 0777 whatever the umask, so that processes of other users can create
// their files in them. A permission change is made only through a descriptor of the directory
// itself, opened without following a symbolic link, so a link planted in place of a shared
// directory never makes its target world-writable.
#pragma once

#include "vq/zel/StringBase.h"

namespace vq {
namespace zel {
namespace osdep {

// The base directory of the shared directories (read at each call).
WideString GetSharedBaseDirectory();

// Makes sure the directory exists with permissions 0777: creates it and every missing parent with
// mode 0777 (MakeDirectoryWithMode), and sets 0777 on an existing one. A directory that belongs to
// another user (EPERM) is accepted as it is. A symbolic link in place of the directory, or a failure
// to change its mode, throws PosixError; a file in the way the directory exceptions of
// MakeDirectoryWithMode (ObjectAlreadyExists, AccessDenied).
void CreateSharedUnixDir(const WideString& path);

// The path of the file `fileName` in the shared subdirectory `subdirectory` of the base, in the
// locale's code set, after making sure that directory exists (CreateSharedUnixDir). The file name
// must be one plain component: empty text, ".", "..", or a name holding '/' or a NUL throws
// InvalidArgument, so no name can lead outside the subdirectory.
NarrowString GetSharedFilePath(const WideString& subdirectory, const WideString& fileName);

}  // namespace osdep
}  // namespace zel
}  // namespace vq
