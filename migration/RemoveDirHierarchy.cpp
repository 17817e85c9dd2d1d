/*
 * Deletes a directory tree depth first and reports how many kept entries it met.
 * RemoveDirHierarchy lists one level, calls itself for real directories and adds up their counts,
 * and a count above zero is what stops a parent from being removed. The helpers tell kept entries,
 * directories and files apart and trace failures without letting an exception out of the noexcept
 * function.
 */
#include "migration/RemoveDirHierarchy.h"

#include <sys/stat.h>

#include "migration/TraceMessage.h"
#include "migration/qyTracer.h"
#include "vq/zel/osdep/FindFiles.h"
#include "vq/zel/osdep/pathDirectories.h"
#include "vq/zel/osdep/pathFiles.h"
#include "vq/zel/osdep/pathText.h"

namespace vq {
namespace migration {

using zel::NarrowString;
using zel::WideString;
namespace osdep = zel::osdep;

namespace {

// A real directory, not a link to one.
bool IsRealDirectory(const WideString& path) {
  // A path that cannot be converted or queried counts as no directory, so the caller tries to
  // remove it as a file and a failure is reported there.
  try {
    const NarrowString narrow = osdep::ToNarrowPath(path);
    struct stat st;
    return lstat(narrow.Data(), &st) == 0 && S_ISDIR(st.st_mode);
  } catch (...) {
    return false;
  }
}

bool InKeepList(const WideString& path, const zel::Vector<WideString>& keep) {
  for (const WideString* p = keep.Begin(); p != keep.End(); ++p) {
    if (*p == path) return true;
  }
  return false;
}

void TraceFailure(const char* what, const WideString& path, const char* detail) {
  if ((qyTracer::gs_traceMask & kTraceError) == 0) return;
  try {
    NarrowString text = NarrowString(what) + NarrowString(path);
    if (detail != nullptr) text += NarrowString(", Exception String: ") + detail;
    TraceMessage(text, kTraceError);
  } catch (...) {
  }
}

}  // namespace

int32_t RemoveDirHierarchy(const WideString& directory, const zel::Vector<WideString>& keep,
                           bool removeSelf, bool continueOnError) noexcept {
  TraceMessage("RemoveDirHierarchy()", kTraceEntry);
  if (IsTraceDetailEnabled()) {
    try {
      TraceMessage(NarrowString("Path to Remove is - ") + NarrowString(directory), kTraceDetail);
    } catch (...) {
    }
  }
  zel::Vector<WideString> entries;
  try {
    // Escaping keeps wildcard characters in the directory's own name literal. A failed listing
    // gives -1 even with continueOnError.
    entries = osdep::FindFiles().Find(
        osdep::JoinPath(osdep::FindFiles::EscapePattern(directory), L"*"), 0);
  } catch (const std::exception& e) {
    TraceFailure("Failed to remove Dir: ", directory, e.what());
    return -1;
  }
  int32_t kept = 0;
  for (const WideString* entry = entries.Begin(); entry != entries.End(); ++entry) {
    // A kept directory counts as one and is not entered, so its contents stay. The comparison is
    // exact text, so keep paths must be spelled as Find returns them.
    if (InKeepList(*entry, keep)) {
      ++kept;
    } else if (IsRealDirectory(*entry)) {
      const int32_t inner = RemoveDirHierarchy(*entry, keep, true, continueOnError);
      if (inner >= 0) {
        // With /a/b/c kept, the call for /a/b returns 1 and leaves /a/b in place; the count for /a
        // becomes 1 and /a stays as well.
        kept += inner;
      } else {
        TraceFailure("Failed to remove Dir: ", *entry, nullptr);
        if (!continueOnError) return -1;
      }
    } else {
      try {
        osdep::RemoveFileString(*entry, 0);
      } catch (const std::exception& e) {
        TraceFailure("Failed to remove File: ", *entry, e.what());
        if (!continueOnError) return -1;
      }
    }
  }
  if (removeSelf && kept == 0) {
    try {
      osdep::RemoveEmptyDirectory(directory);
    } catch (const std::exception& e) {
      TraceFailure("Failed to remove self: ", directory, e.what());
      if (!continueOnError) return -1;
    }
  }
  return kept;
}

}  // namespace migration
}  // namespace vq
