/*
 * Both searches share one helper, which turns the wide pattern into narrow text, runs glob, then
 * filters and rewrites the matches one by one. Glob's flags make only a first selection: dot
 * entries, symbolic links and non-directories are handled afterwards on the text of each match. A
 * failure code from glob becomes an exception, while no match gives an empty list. The error of an
 * unreadable directory reaches the helper from glob's callback through a thread-local variable, so
 * searches in different threads do not mix theirs.
 */
#include "vq/zel/osdep/FindFiles.h"

#include <glob.h>

#include <cerrno>
#include <cstring>

#include "vq/zel/ThrowSites.h"
#include "vq/zel/osdep/OSException.h"
#include "vq/zel/osdep/pathFiles.h"
#include "vq/zel/osdep/pathText.h"

namespace vq {
namespace zel {
namespace osdep {

namespace {

// The error of the directory that stopped glob; glob's own errno may be stale by the time it
// returns.
thread_local int tGlobError = 0;

int StopOnError(const char*, int error) {
  tGlobError = error;
  return 1;
}

// Returning 0 lets glob carry on, but only because Search leaves out GLOB_ERR, which would stop it
// whatever the callback says.
int IgnoreError(const char*, int) { return 0; }

// Frees glob's result on every path out.
class GlobResult {
 public:
  // Zeroed so that globfree has nothing to free if glob was never reached or stored no result.
  GlobResult() { std::memset(&glob_, 0, sizeof glob_); }
  ~GlobResult() { globfree(&glob_); }
  GlobResult(const GlobResult&) = delete;
  GlobResult& operator=(const GlobResult&) = delete;
  glob_t* Get() { return &glob_; }

 private:
  glob_t glob_;
};

bool IsDotEntry(const WideString& path) {
  const WideString name = GetFileName(path);
  return (name.Length() == 1 && name[0] == L'.') ||
         (name.Length() == 2 && name[0] == L'.' && name[1] == L'.');
}

Vector<WideString> Search(const WideString& pattern, uint32_t options, bool ignoreErrors) {
  const NarrowString narrow = ToNarrowPath(pattern);
  int flags = ignoreErrors ? 0 : GLOB_ERR;
  if (options & FindFiles::kIncludeHidden) flags |= GLOB_PERIOD;
  if (options & FindFiles::kDirectoriesOnly) flags |= GLOB_ONLYDIR | GLOB_MARK;

  GlobResult result;
  // Cleared so that an error left by an earlier search in this thread is not reported for this
  // one.
  tGlobError = 0;
  const int rc = glob(narrow.Data(), flags, ignoreErrors ? IgnoreError : StopOnError, result.Get());
  Vector<WideString> found;
  if (rc == GLOB_NOMATCH) return found;
  if (rc != 0) {
    const int error = rc == GLOB_NOSPACE ? ENOMEM : (tGlobError != 0 ? tGlobError : errno);
    exception::Throw<PosixError>(sites::kFindFilesGlob, error);
  }

  for (size_t i = 0; i < result.Get()->gl_pathc; ++i) {
    WideString match = FromNarrowPath(result.Get()->gl_pathv[i]);
    // A match ending in '/' (GLOB_MARK) is judged by its last component.
    WideString bare(match);
    while (bare.Length() > 1 && bare[bare.Length() - 1] == L'/') bare.Erase(bare.Length() - 1);
    if (IsDotEntry(bare)) continue;
    // The link test needs the path without its final '/', since "link/" names the directory behind
    // the link.
    if ((options & FindFiles::kResolveLinks) && IsSymbolicLink(bare)) {
      match = ReadSymbolicLink(bare);
    }
    if (options & FindFiles::kDirectoriesOnly) {
      // GLOB_ONLYDIR is only a hint to glob, so each match is checked again.
      if (!IsDirectory(match)) continue;
      AddTrailingSeparator(match);
    }
    found.PushBack(match);
  }

  if ((options & FindFiles::kAddDotEntries) && found.Size() != 0) {
    const NarrowString parent = ToNarrowPath(GetParentDirectory(found[0]));
    found.PushBack(FromNarrowPath(JoinNarrowPath(parent, NarrowString(".")).Data()));
    found.PushBack(FromNarrowPath(JoinNarrowPath(parent, NarrowString("..")).Data()));
  }
  return found;
}

}  // namespace

Vector<WideString> FindFiles::Find(const WideString& pattern, uint32_t options) const {
  return Search(pattern, options, false);
}

Vector<WideString> FindFiles::FindIgnoringErrors(const WideString& pattern) const {
  return Search(pattern, 0, true);
}

// For example, "a[1]" becomes "a\[1\]".
WideString FindFiles::EscapePattern(const WideString& text) {
  WideString escaped;
  escaped.Reserve(text.Length());
  for (uint32_t i = 0; i < text.Length(); ++i) {
    const wchar_t c = text[i];
    if (c == L'*' || c == L'?' || c == L'[' || c == L']' || c == L'\\') escaped.Append(L'\\');
    escaped.Append(c);
  }
  return escaped;
}

}  // namespace osdep
}  // namespace zel
}  // namespace vq
