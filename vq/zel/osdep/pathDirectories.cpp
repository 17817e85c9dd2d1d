#include "vq/zel/osdep/pathDirectories.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "vq/zel/ThrowSites.h"
#include "vq/zel/osdep/Descriptor.h"
#include "vq/zel/osdep/FileExceptions.h"
#include "vq/zel/osdep/OSException.h"
#include "vq/zel/osdep/RetryOnInterrupt.h"
#include "vq/zel/osdep/pathDescriptor.h"
#include "vq/zel/osdep/pathFiles.h"
#include "vq/zel/osdep/pathText.h"

namespace vq {
namespace zel {
namespace osdep {

namespace {

using exception::Throw;

// The failure of creating `prefix`, by errno.
[[noreturn]] void ThrowMakeDirectoryFailure(int error, const WideString& prefix) {
  if (error == EEXIST) Throw<exception::ObjectAlreadyExists>(sites::kPathMakeDirectoryExists);
  if (error == ENOENT) Throw<exception::AccessDenied>(sites::kPathMakeDirectoryMissing, prefix);
  Throw<exception::AccessDenied>(sites::kPathMakeDirectoryFailed, prefix);
}

// mkdir, then (with a mode) fchmod through a descriptor of the new directory itself, so that the
// umask does not narrow the mode and a link swapped in for the new directory is never changed.
void CreateOneDirectory(const WideString& prefix, bool useMode, uint32_t mode) {
  const NarrowString narrow = ToNarrowPath(prefix);
  const mode_t createMode = useMode ? static_cast<mode_t>(mode & 07777) : 0700;
  if (RetryOnInterrupt([&] { return mkdir(narrow.Data(), createMode); }) != 0) {
    const int error = errno;
    if (error == EEXIST && IsDirectory(prefix)) return;  // made by someone else meanwhile
    ThrowMakeDirectoryFailure(error, prefix);
  }
  if (!useMode) return;
  Descriptor dir(pathdetail::OpenDirectory(narrow.Data()));
  if (dir.IsOpen() && RetryOnInterrupt([&] { return fchmod(dir.Get(), createMode); }) == 0) return;
  const int error = errno;
  dir.Reset();
  RetryOnInterrupt([&] { return rmdir(narrow.Data()); });
  ThrowMakeDirectoryFailure(error, prefix);
}

void MakeDirectoryPath(const WideString& path, bool useMode, uint32_t mode) {
  if (!IsAbsolutePath(path)) Throw<exception::InvalidArgument>(sites::kPathMakeDirectoryRelative);
  const uint32_t last = path.FindLast(L'/');
  const WideString cut = path.SubString(0, last == WideString::npos ? 0 : last + 1);
  if (cut.IsEmpty()) Throw<exception::InvalidArgument>(sites::kPathMakeDirectoryEmpty);
  for (uint32_t i = 1; i < cut.Length(); ++i) {
    if (cut[i] != L'/' || cut[i - 1] == L'/') continue;
    const WideString prefix = cut.SubString(0, i);
    if (!IsDirectory(prefix)) CreateOneDirectory(prefix, useMode, mode);
  }
}

// A name below a tree's root, as wide text for messages only: characters that do not convert show
// as '?', which is harmless in a message and never used as a path.
WideString DisplayPath(const WideString& dir, const std::string& name) {
  return JoinPath(dir, WideString(NarrowString(name.c_str(), static_cast<uint32_t>(name.size()))));
}

// The names in a directory, without "." and "..". Listed completely before the caller changes the
// directory, so removals and creations cannot disturb the listing.
std::vector<std::string> ListDirectory(int dirfd) {
  const int copy = RetryOnInterrupt([&] { return fcntl(dirfd, F_DUPFD_CLOEXEC, 0); });
  if (copy < 0) Throw<PosixError>(sites::kPathTreeOpen);
  DIR* dir = fdopendir(copy);
  if (dir == nullptr) {
    const int error = errno;
    close(copy);
    Throw<PosixError>(sites::kPathTreeOpen, error);
  }
  rewinddir(dir);
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir);
    if (entry == nullptr) break;
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  const int error = errno;
  closedir(dir);
  if (error != 0) Throw<PosixError>(sites::kPathTreeOpen, error);
  return names;
}

void RemoveContents(int dirfd, const WideString& dirPath) {
  for (const std::string& name : ListDirectory(dirfd)) {
    Descriptor child(pathdetail::OpenDirectoryAt(dirfd, name.c_str()));
    if (child.IsOpen()) {
      const WideString childPath = DisplayPath(dirPath, name);
      RemoveContents(child.Get(), childPath);
      child.Reset();
      if (RetryOnInterrupt([&] { return unlinkat(dirfd, name.c_str(), AT_REMOVEDIR); }) != 0) {
        Throw<exception::AccessDenied>(sites::kPathRemoveDirectoryFailed, childPath);
      }
    } else if (errno == ENOTDIR || errno == ELOOP) {
      // A file, or a link (to a directory or not): removed itself, never followed.
      if (RetryOnInterrupt([&] { return unlinkat(dirfd, name.c_str(), 0); }) != 0 &&
          errno != ENOENT) {
        Throw<PosixError>(sites::kPathRemoveFileFailed);
      }
    } else if (errno != ENOENT) {
      Throw<PosixError>(sites::kPathTreeOpen);
    }
  }
}

// readlinkat of a link below a tree's root.
std::string ReadLinkAt(int dirfd, const std::string& name) {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t n = RetryOnInterrupt(
        [&] { return readlinkat(dirfd, name.c_str(), buffer.data(), buffer.size()); });
    if (n < 0) Throw<PosixError>(sites::kPathReadSymbolicLinkRead);
    if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), n);
    if (buffer.size() >= (1u << 20))
      Throw<PosixError>(sites::kPathReadSymbolicLinkRead, ENAMETOOLONG);
    buffer.resize(buffer.size() * 2);
  }
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Recreates the link `name` of srcfd in dstfd. An existing entry that is not a directory is
// replaced.
void CopyLink(int srcfd, int dstfd, const std::string& name) {
  const std::string text = ReadLinkAt(srcfd, name);
  for (int attempt = 0;; ++attempt) {
    if (RetryOnInterrupt([&] { return symlinkat(text.c_str(), dstfd, name.c_str()); }) == 0) return;
    struct stat st;
    if (errno != EEXIST || attempt > 0 ||
        fstatat(dstfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      Throw<PosixError>(sites::kPathTreeLink);
    }
    if (S_ISDIR(st.st_mode)) Throw<exception::ObjectAlreadyExists>(sites::kPathMakeDirectoryExists);
    if (RetryOnInterrupt([&] { return unlinkat(dstfd, name.c_str(), 0); }) != 0) {
      Throw<PosixError>(sites::kPathRemoveFileFailed);
    }
  }
}

// Copies the regular file `name` of srcfd over or into the same name in dstfd. A link in the target
// is replaced by the file rather than written through.
void CopyFileAt(int srcfd, int dstfd, const std::string& name) {
  Descriptor source(RetryOnInterrupt(
      [&] { return openat(srcfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); }));
  if (!source.IsOpen()) {
    if (errno == ENOENT) return;  // removed meanwhile
    Throw<PosixError>(sites::kBinaryFileOpen);
  }
  struct stat sourceStat;
  if (fstat(source.Get(), &sourceStat) != 0) Throw<PosixError>(sites::kBinaryFileOpen);
  if (!S_ISREG(sourceStat.st_mode)) return;  // replaced by something else meanwhile

  const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  Descriptor target(RetryOnInterrupt([&] { return openat(dstfd, name.c_str(), flags, 0600); }));
  if (!target.IsOpen() && errno == ELOOP) {
    if (RetryOnInterrupt([&] { return unlinkat(dstfd, name.c_str(), 0); }) != 0) {
      Throw<PosixError>(sites::kPathRemoveFileFailed);
    }
    target.Reset(
        RetryOnInterrupt([&] { return openat(dstfd, name.c_str(), flags | O_EXCL, 0600); }));
  }
  if (!target.IsOpen()) Throw<PosixError>(sites::kPathCopyOpenTarget);
  struct stat targetStat;
  if (fstat(target.Get(), &targetStat) != 0) Throw<PosixError>(sites::kPathCopyOpenTarget);
  if (SameFile(sourceStat, targetStat)) return;
  if (!S_ISREG(targetStat.st_mode)) {
    Throw<exception::ObjectAlreadyExists>(sites::kPathMakeDirectoryExists);
  }
  if (RetryOnInterrupt([&] { return ftruncate(target.Get(), 0); }) != 0) {
    Throw<exception::FileWriteFailed>(sites::kPathCopyWriteFailed);
  }
  pathdetail::CopyDescriptorContents(source.Get(), target.Get());
  if (target.Close() != 0) Throw<exception::FileWriteFailed>(sites::kPathCopyCloseTarget);
}

void CopyContents(int srcfd, int dstfd, const WideString& dstPath, const struct stat& topTarget) {
  for (const std::string& name : ListDirectory(srcfd)) {
    if (name[0] == '.') continue;
    struct stat st;
    if (fstatat(srcfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (SameFile(st, topTarget)) continue;  // the copy's own target inside the source
      Descriptor source(pathdetail::OpenDirectoryAt(srcfd, name.c_str()));
      if (!source.IsOpen()) continue;  // unreadable directories are skipped
      const WideString childPath = DisplayPath(dstPath, name);
      if (RetryOnInterrupt([&] { return mkdirat(dstfd, name.c_str(), 0700); }) != 0 &&
          errno != EEXIST) {
        ThrowMakeDirectoryFailure(errno, childPath);
      }
      Descriptor target(pathdetail::OpenDirectoryAt(dstfd, name.c_str()));
      if (!target.IsOpen()) {
        ThrowMakeDirectoryFailure(errno == ELOOP || errno == ENOTDIR ? EEXIST : errno, childPath);
      }
      CopyContents(source.Get(), target.Get(), childPath, topTarget);
    } else if (S_ISLNK(st.st_mode)) {
      CopyLink(srcfd, dstfd, name);
    } else if (S_ISREG(st.st_mode)) {
      CopyFileAt(srcfd, dstfd, name);
    }
  }
}

}  // namespace

void MakeDirectory(const WideString& path) { MakeDirectoryPath(path, false, 0); }

void MakeDirectoryWithMode(const WideString& path, uint32_t mode) {
  MakeDirectoryPath(path, true, mode);
}

void RemoveEmptyDirectory(const WideString& path) {
  if (!IsDirectory(path)) {
    Throw<exception::NonexistentException>(sites::kPathRemoveEmptyDirectoryMissing);
  }
  if (IsSymbolicLink(path)) {
    RemoveFileString(path, 0);
    return;
  }
  const NarrowString narrow = ToNarrowPath(path);
  if (RetryOnInterrupt([&] { return rmdir(narrow.Data()); }) != 0) {
    Throw<exception::AccessDenied>(sites::kPathRemoveDirectoryFailed, path);
  }
}

void RemoveDirectoryTree(const WideString& path) {
  if (!IsDirectory(path)) Throw<exception::NonexistentException>(sites::kPathRemoveTreeMissing);
  if (IsSymbolicLink(path)) {
    RemoveFileString(path, 0);
    return;
  }
  if (!IsAbsolutePath(path)) Throw<exception::InvalidArgument>(sites::kPathRemoveTreeRelative);
  const NarrowString narrow = ToNarrowPath(path);
  Descriptor root(pathdetail::OpenDirectory(narrow.Data()));
  if (!root.IsOpen()) Throw<PosixError>(sites::kPathTreeOpen);
  RemoveContents(root.Get(), path);
  root.Reset();
  RemoveEmptyDirectory(path);
}

void CopyDirectoryTree(const WideString& from, const WideString& to) {
  if (!IsAbsolutePath(from) || !IsAbsolutePath(to)) {
    Throw<exception::InvalidArgument>(sites::kPathCopyTreeRelative);
  }
  if (!IsDirectory(from)) Throw<exception::NonexistentException>(sites::kPathCopyTreeSourceMissing);
  // The target directory itself is created too, with or without a trailing '/'.
  WideString target(to);
  AddTrailingSeparator(target);
  if (!IsDirectory(target)) MakeDirectory(target);

  const NarrowString fromNarrow = ToNarrowPath(from);
  const NarrowString toNarrow = ToNarrowPath(target);
  const int rootFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;  // the roots as the caller named them
  Descriptor source(RetryOnInterrupt([&] { return open(fromNarrow.Data(), rootFlags); }));
  if (!source.IsOpen()) return;  // an unreadable directory is skipped, as below the root
  Descriptor destination(RetryOnInterrupt([&] { return open(toNarrow.Data(), rootFlags); }));
  if (!destination.IsOpen()) Throw<PosixError>(sites::kPathTreeOpen);
  struct stat topTarget;
  if (fstat(destination.Get(), &topTarget) != 0) Throw<PosixError>(sites::kPathTreeOpen);
  CopyContents(source.Get(), destination.Get(), to, topTarget);
}

}  // namespace osdep
}  // namespace zel
}  // namespace vq
