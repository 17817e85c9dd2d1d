/*
 * Builds the paths that depend on whether the controller runs in safe mode and answers the two
 * state questions, install mode and safe mode. IsSafeMode tests the marker file on each call and
 * nothing is cached, so GetRootPrefix and the functions built on it follow a change at once, and
 * two calls in a row can differ. The action functions chain: the root prefix gives the action
 * directory, and its first entry gives the target path.
 */
#include "migration/SystemPaths.h"

#include <unistd.h>

#include "vq/zel/osdep/AbsTime.h"
#include "vq/zel/osdep/AbsTimeToString.h"
#include "vq/zel/osdep/FindFiles.h"
#include "vq/zel/osdep/TextFile.h"
#include "vq/zel/osdep/pathDirectories.h"
#include "vq/zel/osdep/pathFiles.h"
#include "vq/zel/osdep/pathStandardDirectories.h"
#include "vq/zel/osdep/pathText.h"

namespace vq {
namespace migration {

using zel::NarrowString;
using zel::WideString;
namespace osdep = zel::osdep;

namespace {

bool StartsWith(const WideString& text, const WideString& prefix) {
  return text.Length() >= prefix.Length() &&
         WideString(text.Data(), prefix.Length()) == prefix;
}

}  // namespace

WideString MakeVolatileTempPath(const WideString& name) {
  return osdep::JoinPath(kVolatileTempDirectory, name);
}

NarrowString GetCurrentTimestamp() {
  return NarrowString(osdep::AbsTimeToString(osdep::AbsTime::CurrentTime(), L"%Y-%m-%d",
                                             L"%H:%M:%S %Z", 0, 1));
}

bool IsInstallMode() noexcept {
  try {
    osdep::TextFile file(kSystemStateFile, osdep::TextFile::kRead, true);
    if (!file.IsOpen()) return false;
    NarrowString line = file.ReadLine();
    // Both characters of a CR LF ending go, one per pass; the empty check keeps the index from
    // going below zero.
    while (!line.IsEmpty() && (line[line.Length() - 1] == '\n' || line[line.Length() - 1] == '\r')) {
      line.Erase(line.Length() - 1, 1);
    }
    return line.EqualsNoCase(kInstallModeValue);
  } catch (...) {
    return false;
  }
}

bool IsSafeMode() noexcept { return access(kSafeModeMarker, F_OK) == 0; }

WideString RemoveTrailingSlash(const WideString& path) {
  WideString result(path);
  // One slash at most is removed, so "/" becomes an empty text and "/a//" becomes "/a/".
  if (!result.IsEmpty() && result[result.Length() - 1] == L'/') result.Erase(result.Length() - 1, 1);
  return result;
}

void GetDiagnosticPaths(WideString& logDirectory, WideString& settingsPath) {
  WideString directory = WideString(kShareDirectory) + kLogDirectoryName;
  if (!osdep::IsDirectory(directory)) {
    directory = osdep::JoinPath(osdep::GetUserAppDataDirectory(), kLogDirectoryName);
  }
  osdep::AddTrailingSeparator(directory);
  // When the shared log directory exists this test passes at once, so a missing fallback directory
  // is the case that gets created.
  if (!osdep::IsDirectory(directory)) {
    try {
      osdep::MakeDirectoryWithMode(directory, 0777);
    } catch (const std::exception&) {
      // Diagnostics are optional: a directory that cannot be made is left to its users.
    }
  }
  logDirectory = directory;
  settingsPath = WideString(kShareDirectory) + kDiagnosticsSettingsName;
}

WideString GetRootPrefix(bool keepTrailingSlash) {
  const WideString root = IsSafeMode() ? WideString(kSafeModeRoot) : WideString(L"/");
  return keepTrailingSlash ? root : RemoveTrailingSlash(root);
}

WideString StripRootPrefix(const WideString& path) {
  const WideString root = GetRootPrefix(false);
  // Outside safe mode the root is empty and the path comes back whole. In safe mode
  // "/mnt/userfs/a" gives "/a", while "/b" lacks the root and gives "b".
  if (StartsWith(path, root)) return path.SubString(root.Length());
  return path.IsEmpty() ? path : path.SubString(1);
}

WideString GetActionDirectory() { return GetRootPrefix(false) + kActionDirectory; }

WideString MakeActionPath(const WideString& path, bool trailingSlash) {
  // In safe mode "/.syscfg-action/x" becomes "/mnt/userfs/.syscfg-action/x"; a path that already
  // has that root does not begin with the action name, so it is not prefixed twice.
  WideString result = StartsWith(path, kActionDirectory) ? GetRootPrefix(false) + path : path;
  if (trailingSlash) {
    if (!result.IsEmpty()) osdep::AddTrailingSeparator(result);
  } else {
    result = RemoveTrailingSlash(result);
  }
  return result;
}

WideString ResolveTempDirectory(bool withRoot) {
  WideString directory;
  if (IsSafeMode()) {
    directory = withRoot ? GetRootPrefix(false) + kVolatileTempDirectory
                         : WideString(kVolatileTempDirectory);
  } else {
    directory = osdep::TempDirectory();
  }
  if (!osdep::IsDirectory(directory)) osdep::MakeDirectory(osdep::JoinPath(directory, L""));
  return directory;
}

WideString FindFirstActionEntry() noexcept {
  try {
    const WideString pattern =
        osdep::JoinPath(osdep::FindFiles::EscapePattern(GetActionDirectory()), L"*");
    const zel::Vector<WideString> entries = osdep::FindFiles().Find(pattern, 0);
    if (entries.IsEmpty()) return WideString();
    WideString first = entries[0];
    osdep::AddTrailingSeparator(first);
    return first;
  } catch (...) {
    return WideString();
  }
}

WideString GetActionTargetPath() noexcept {
  try {
    const WideString entry = FindFirstActionEntry();
    if (entry.IsEmpty()) return entry;
    // The slash added by FindFirstActionEntry has to go before the last component is taken. The
    // result has no root prefix, also in safe mode; MakeActionPath can add it.
    return osdep::JoinPath(kActionDirectory, osdep::GetFileName(RemoveTrailingSlash(entry)));
  } catch (...) {
    return WideString();
  }
}

}  // namespace migration
}  // namespace vq
