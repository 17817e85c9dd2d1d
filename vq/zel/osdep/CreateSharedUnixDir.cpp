/*
 * Builds paths for files shared between users and prepares the directories that hold them.
 * GetSharedFilePath checks the file name, joins the subdirectory to the base, has
 * CreateSharedUnixDir create or open up that directory, and only then returns the path. The file
 * itself is not created here.
 */
#include "vq/zel/osdep/CreateSharedUnixDir.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "vq/zel/ThrowSites.h"
#include "vq/zel/osdep/Descriptor.h"
#include "vq/zel/osdep/FixedPath.h"
#include "vq/zel/osdep/OSException.h"
#include "vq/zel/osdep/RetryOnInterrupt.h"
#include "vq/zel/osdep/pathDescriptor.h"
#include "vq/zel/osdep/pathDirectories.h"
#include "vq/zel/osdep/pathFiles.h"
#include "vq/zel/osdep/pathText.h"

namespace vq {
namespace zel {
namespace osdep {

namespace {

using exception::Throw;

constexpr mode_t kSharedDirectoryMode = 0777;

bool IsPlainName(const WideString& name) {
  if (name.IsEmpty() || name.ContainsNul() || name.Find(L'/') != WideString::npos) return false;
  if (name.Length() == 1 && name[0] == L'.') return false;
  return !(name.Length() == 2 && name[0] == L'.' && name[1] == L'.');
}

}  // namespace

WideString GetSharedBaseDirectory() {
  const char* value = std::getenv("VQZELTMPSHAREDFILEDIR");
  // An unset, empty or relative value falls through to the fixed path, so the result does not
  // depend on the working directory.
  if (value != nullptr && value[0] == '/') return FromNarrowPath(value);
  return FixedPath(L"/var/tmp/vqsys/shared");
}

void CreateSharedUnixDir(const WideString& path) {
  if (!IsDirectory(path)) {
    WideString withSeparator(path);
    AddTrailingSeparator(withSeparator);  // so that the directory itself is created as well
    MakeDirectoryWithMode(withSeparator, kSharedDirectoryMode);
  }
  if (IsDirectory(path)) {
    // Without its trailing '/', so that O_NOFOLLOW applies to the directory's own name.
    WideString bare(path);
    while (bare.Length() > 1 && bare[bare.Length() - 1] == L'/') bare.Erase(bare.Length() - 1);
    // "/a/b//" has become "/a/b" by now, while "/" alone is kept.
    const NarrowString narrow = ToNarrowPath(bare);
    Descriptor dir(pathdetail::OpenDirectory(narrow.Data()));
    if (!dir.IsOpen()) {
      // Unreadable means another user's directory, which this process could not change anyway.
      if (errno == EACCES) return;
      Throw<PosixError>(sites::kSharedDirChmod);
    }
    // Needed even for a directory just created, since mkdir applies the umask: 0777 under umask
    // 022 gives 0755. EPERM means another user owns it, which is accepted.
    if (RetryOnInterrupt([&] { return fchmod(dir.Get(), kSharedDirectoryMode); }) != 0 &&
        errno != EPERM) {
      Throw<PosixError>(sites::kSharedDirChmod);
    }
    return;
  }
  // Reached when the path is still no directory after the creation step returned without throwing.
  Throw<PosixError>(sites::kSharedDirNotDirectory, ENOTDIR);
}

NarrowString GetSharedFilePath(const WideString& subdirectory, const WideString& fileName) {
  // Checked before anything touches the disk, so a bad name leaves no directory behind.
  if (!IsPlainName(fileName)) Throw<exception::InvalidArgument>(sites::kSharedFileBadName);
  WideString dir = JoinPath(GetSharedBaseDirectory(), subdirectory);
  AddTrailingSeparator(dir);
  CreateSharedUnixDir(dir);
  return ToNarrowPath(JoinPath(dir, fileName));
}

}  // namespace osdep
}  // namespace zel
}  // namespace vq
