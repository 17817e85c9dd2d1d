/*
 * Turns wide paths into narrow ones and carries out file tests, removal, moves, copies, link
 * reading and temporary files through POSIX calls. Operations that demand an absolute path check
 * it before converting, so a rejected path causes no system call. A move tries rename first and
 * falls back to a copy only for EXDEV; that fallback and the plain copy share one read and write
 * loop. The helpers that open directories or create temporary files report failure as a negative
 * descriptor with errno set, so the caller picks the exception and must read errno before making
 * another call.
 */
#include "vq/zel/osdep/pathFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "vq/zel/ThrowSites.h"
#include "vq/zel/osdep/Descriptor.h"
#include "vq/zel/osdep/FileExceptions.h"
#include "vq/zel/osdep/OSException.h"
#include "vq/zel/osdep/RetryOnInterrupt.h"
#include "vq/zel/osdep/pathDescriptor.h"
#include "vq/zel/osdep/pathStandardDirectories.h"
#include "vq/zel/osdep/pathText.h"

namespace vq {
namespace zel {
namespace osdep {

using exception::Throw;

namespace pathdetail {

// Copies from the current offset of one descriptor to the current offset of the other until read
// returns 0. Both stay open and belong to the caller, which also has to clean up a partly written
// target after a throw.
void CopyDescriptorContents(int from, int to) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = RetryOnInterrupt([&] { return read(from, buffer, sizeof buffer); });
    if (n < 0) Throw<exception::FileReadFailed>(sites::kPathCopyReadFailed);
    if (n == 0) return;
    // write may accept less than it was given. If 4096 bytes were read and 1000 accepted, the next
    // round writes the remaining 3096 from offset 1000.
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = RetryOnInterrupt([&] { return write(to, buffer + done, n - done); });
      // A result of 0 counts as failure too, since done would not advance and the loop would never
      // end.
      if (w <= 0) Throw<exception::FileWriteFailed>(sites::kPathCopyWriteFailed);
      done += w;
    }
  }
}

namespace {
// O_NOFOLLOW makes the open fail when the last component is a symbolic link; links in earlier
// components are still followed. O_DIRECTORY rejects everything that is not a directory.
constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
}  // namespace

int OpenDirectory(const char* path) {
  return RetryOnInterrupt([&] { return open(path, kDirectoryFlags); });
}

// The name is looked up relative to the open directory, so renaming or replacing a parent path
// meanwhile cannot redirect the lookup.
int OpenDirectoryAt(int dirfd, const char* name) {
  return RetryOnInterrupt([&] { return openat(dirfd, name, kDirectoryFlags); });
}

// The name goes in as a pattern ending in XXXXXX and comes back as the name of the created file.
// The pattern is kept aside because a retry needs the six X characters again; mkostemp rejects a
// name without them.
int CreateTempFile(NarrowString& name) {
  const NarrowString pattern(name);
  return RetryOnInterrupt([&] {
    name = pattern;  // mkostemp has written into the name it was given
    return mkostemp(name.Data(), O_CLOEXEC);
  });
}

}  // namespace pathdetail

namespace {

// stat or lstat of a path that converts; false (errno set) otherwise.
bool StatPath(const WideString& path, struct stat& st, bool follow) {
  NarrowString narrow;
  try {
    narrow = ToNarrowPath(path);
  } catch (const exception::Exception&) {
    // A failed conversion is reported like a failed system call, so callers have a single failure
    // path to handle.
    errno = EINVAL;
    return false;
  }
  const int rc = RetryOnInterrupt(
      [&] { return follow ? stat(narrow.Data(), &st) : lstat(narrow.Data(), &st); });
  return rc == 0;
}

// Follows symbolic links, so a copy or move reads the file a link points to. The caller owns the
// returned descriptor.
int OpenSource(const NarrowString& path) {
  const int fd = RetryOnInterrupt([&] { return open(path.Data(), O_RDONLY | O_CLOEXEC); });
  if (fd < 0) Throw<PosixError>(sites::kBinaryFileOpen);
  return fd;
}

void Unlink(const NarrowString& path) {
  if (RetryOnInterrupt([&] { return unlink(path.Data()); }) != 0) {
    Throw<PosixError>(sites::kPathRemoveFileFailed);
  }
}

// Moves a file to another file system: copy into a new file beside the target, sync it, rename it
// over the target, then remove the source. The target is never removed before a complete copy
// stands ready to replace it.
void MoveAcrossFileSystems(const WideString& from, const NarrowString& fromNarrow,
                           const WideString& to, const NarrowString& toNarrow) {
  // The source is opened before the temporary file is created, so a missing or unreadable source
  // leaves nothing to clean up.
  Descriptor source(OpenSource(fromNarrow));
  // The temporary file must be in the target's directory, or the final rename could fail with
  // EXDEV again. For /mnt/b/f the pattern is /mnt/b/.vqzel-move-XXXXXX.
  NarrowString temp =
      JoinNarrowPath(GetParentDirectory(toNarrow), NarrowString(".vqzel-move-XXXXXX"));
  Descriptor copy(pathdetail::CreateTempFile(temp));
  if (!copy.IsOpen()) Throw<PosixError>(sites::kPathRenameFailed);
  try {
    pathdetail::CopyDescriptorContents(source.Get(), copy.Get());
    // The data is synced before the rename, so the target name is not switched to contents that
    // are still unwritten. The result of Close counts as well, because some file systems report a
    // write error only there.
    if (RetryOnInterrupt([&] { return fsync(copy.Get()); }) != 0 || copy.Close() != 0) {
      Throw<exception::FileWriteFailed>(sites::kPathCopyWriteFailed);
    }
    if (RetryOnInterrupt([&] { return rename(temp.Data(), toNarrow.Data()); }) != 0) {
      Throw<PosixError>(sites::kPathRenameFailed);
    }
  } catch (...) {
    // The result is ignored so that the exception already in flight is the one the caller sees.
    unlink(temp.Data());
    throw;
  }
  source.Close();
  try {
    // Option 0 makes a failed removal throw, while option 1 in the handler ignores failures, so
    // cleaning up the copy cannot hide the first error.
    RemoveFileString(from, 0);
  } catch (...) {
    RemoveFileString(to, 1);
    throw;
  }
}

}  // namespace

// The tests run left to right, so st is read only after StatPath has filled it.
bool IsDirectory(const WideString& path) {
  struct stat st;
  return IsAbsolutePath(path) && StatPath(path, st, true) && S_ISDIR(st.st_mode);
}

// Uses lstat, so a link whose target is missing still counts as a link.
bool IsSymbolicLink(const WideString& path) {
  struct stat st;
  return IsAbsolutePath(path) && StatPath(path, st, false) && S_ISLNK(st.st_mode);
}

bool IsRegularFile(const WideString& path) {
  if (!IsAbsolutePath(path)) Throw<exception::InvalidArgument>(sites::kPathIsRegularFileRelative);
  const NarrowString narrow = ToNarrowPath(path);
  struct stat st;
  if (RetryOnInterrupt([&] { return stat(narrow.Data(), &st); }) != 0) {
    // Only ENOENT means "no such file"; this includes a link whose target is missing. A path such
    // as /file/x, where /file is a regular file, fails with ENOTDIR and throws.
    if (errno == ENOENT) return false;
    Throw<PosixError>(sites::kPathIsRegularFileStat);
  }
  return S_ISREG(st.st_mode);
}

void RemoveFile(const wchar_t* path, int32_t option) { RemoveFileString(WideString(path), option); }

void RemoveFileString(const WideString& path, int32_t option) {
  if (option == 0 && !IsAbsolutePath(path)) {
    Throw<exception::InvalidArgument>(sites::kPathRemoveFileRelative);
  }
  if (option == 1) {
    try {
      const NarrowString narrow = ToNarrowPath(path);
      RetryOnInterrupt([&] { return unlink(narrow.Data()); });
    } catch (const exception::Exception&) {
      // option 1 ignores every failure
    }
    return;
  }
  // Reached with option 0 and with all values other than 1; here a missing file is a failure like
  // any other.
  Unlink(ToNarrowPath(path));
}

void RenameFile(const WideString& from, const WideString& to) {
  if (!IsAbsolutePath(from) || !IsAbsolutePath(to)) {
    Throw<exception::InvalidArgument>(sites::kPathRenameRelative);
  }
  // The comparison is of text only and comes before any system call, so equal paths return without
  // checking that the file exists.
  if (from == to) return;
  const NarrowString fromNarrow = ToNarrowPath(from);
  const NarrowString toNarrow = ToNarrowPath(to);
  if (RetryOnInterrupt([&] { return rename(fromNarrow.Data(), toNarrow.Data()); }) == 0) return;
  if (errno != EXDEV) Throw<PosixError>(sites::kPathRenameFailed);
  MoveAcrossFileSystems(from, fromNarrow, to, toNarrow);
}

void CopyRegularFile(const WideString& from, const WideString& to, bool overwrite) {
  if (!IsAbsolutePath(from) || !IsAbsolutePath(to)) {
    Throw<exception::InvalidArgument>(sites::kPathCopyRelative);
  }
  if (!overwrite && IsRegularFile(to)) {
    Throw<exception::FileAlreadyExists>(sites::kPathCopyTargetExists);
  }
  if (from == to) return;
  const NarrowString fromNarrow = ToNarrowPath(from);
  const NarrowString toNarrow = ToNarrowPath(to);
  // Opening the source first keeps a missing source from leaving an empty new target behind.
  Descriptor source(OpenSource(fromNarrow));
  // Without overwrite the target must be new (O_EXCL): nothing can slip in between the test above
  // and the open. Truncation waits until the target is known not to be the source itself.
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (overwrite ? 0 : O_EXCL);
  Descriptor target(RetryOnInterrupt([&] { return open(toNarrow.Data(), flags, 0600); }));
  if (!target.IsOpen()) {
    // With O_EXCL this also covers existing targets that the regular-file test lets through, such
    // as a directory or a dangling link.
    if (errno == EEXIST) Throw<exception::FileAlreadyExists>(sites::kPathCopyTargetExists);
    Throw<PosixError>(sites::kPathCopyOpenTarget);
  }
  struct stat sourceStat, targetStat;
  if (fstat(source.Get(), &sourceStat) != 0 || fstat(target.Get(), &targetStat) != 0) {
    Throw<PosixError>(sites::kPathCopyOpenTarget);
  }
  // Device and inode numbers identify the file itself, so hard links, symbolic links and different
  // spellings of one path are recognised. The flags lack O_TRUNC, so the contents are still intact
  // here.
  if (sourceStat.st_dev == targetStat.st_dev && sourceStat.st_ino == targetStat.st_ino) return;
  // Without truncation, copying 10 bytes over a 100-byte file would leave 90 old bytes at the end.
  // Devices and pipes are exempt because ftruncate fails on them.
  if (overwrite && S_ISREG(targetStat.st_mode) &&
      RetryOnInterrupt([&] { return ftruncate(target.Get(), 0); }) != 0) {
    Throw<exception::FileWriteFailed>(sites::kPathCopyWriteFailed);
  }
  try {
    pathdetail::CopyDescriptorContents(source.Get(), target.Get());
    // Closing explicitly lets a late write error be reported and lets the handler below deal with
    // it.
    if (target.Close() != 0) Throw<exception::FileWriteFailed>(sites::kPathCopyCloseTarget);
  } catch (...) {
    // A file this call created holds no one's data yet: a failed copy does not leave it behind.
    if (!overwrite) unlink(toNarrow.Data());
    throw;
  }
}

// The target text is stored as given, neither resolved nor checked for existence. A relative
// target is later resolved from the directory that holds the link. The argument order is the
// reverse of symlink's.
void MakeSymbolicLink(const WideString& linkPath, const WideString& target) {
  const NarrowString linkNarrow = ToNarrowPath(linkPath);
  const NarrowString targetNarrow = ToNarrowPath(target);
  if (RetryOnInterrupt([&] { return symlink(targetNarrow.Data(), linkNarrow.Data()); }) != 0) {
    Throw<PosixError>(sites::kPathMakeSymbolicLink);
  }
}

WideString ReadSymbolicLink(const WideString& linkPath) {
  // IsSymbolicLink gives false for every failure, so a missing path ends here as InvalidArgument,
  // not as PosixError.
  if (!IsSymbolicLink(linkPath)) {
    Throw<exception::InvalidArgument>(sites::kPathReadSymbolicLinkNotLink);
  }
  const NarrowString narrow = ToNarrowPath(linkPath);
  struct stat st;
  if (RetryOnInterrupt([&] { return lstat(narrow.Data(), &st); }) != 0) {
    Throw<PosixError>(sites::kPathReadSymbolicLinkStat);
  }
  // The size lstat reports can be 0 (some pseudo file systems) or stale by the time readlink runs;
  // a result that fills the buffer may be cut short, so it is read again into a larger one.
  std::vector<char> buffer(st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 256);
  // The extra byte in the buffer proves that a result is complete: a 10-byte text gets 11 bytes,
  // and 10 < 11 is accepted in the first round.
  for (;;) {
    const ssize_t n =
        RetryOnInterrupt([&] { return readlink(narrow.Data(), buffer.data(), buffer.size()); });
    if (n < 0) Throw<PosixError>(sites::kPathReadSymbolicLinkRead);
    if (static_cast<size_t>(n) < buffer.size()) {
      // readlink adds no terminating NUL, so the length has to be passed along.
      return FromNarrowPath(buffer.data(), static_cast<size_t>(n));
    }
    // Growth stops at 1 MiB. readlink succeeded here, so errno says nothing useful and the error
    // code is given explicitly.
    if (buffer.size() >= (1u << 20))
      Throw<PosixError>(sites::kPathReadSymbolicLinkRead, ENAMETOOLONG);
    buffer.resize(buffer.size() * 2);
  }
}

WideString GetUniqueTempFileName(const WideString& prefix, const WideString& directory) {
  if (prefix.IsEmpty()) Throw<exception::InvalidArgument>(sites::kPathTempEmptyPrefix);
  // A separator in the prefix would put the file in a directory other than the one checked below.
  if (prefix.Find(L'/') != WideString::npos) {
    Throw<exception::InvalidArgument>(sites::kPathTempPrefixSeparator);
  }
  const WideString dir = directory.IsEmpty() ? TempDirectory() : directory;
  if (!IsAbsolutePath(dir)) Throw<exception::InvalidArgument>(sites::kPathTempRelativeDirectory);
  if (!IsDirectory(dir)) Throw<exception::NonexistentException>(sites::kPathTempMissingDirectory);
  // The X characters must come last for mkostemp: directory /tmp and prefix ab give /tmp/abXXXXXX.
  NarrowString name = ToNarrowPath(JoinPath(dir, prefix) + L"XXXXXX");
  Descriptor file(pathdetail::CreateTempFile(name));
  if (!file.IsOpen()) Throw<PosixError>(sites::kPathTempCreate);
  // Only the name is returned. The empty file stays on disk to keep the name taken, and removing
  // it is up to the caller.
  return FromNarrowPath(name.Data(), name.Length());
}

}  // namespace osdep
}  // namespace zel
}  // namespace vq
