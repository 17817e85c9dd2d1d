// The controller's fixed places that the system-configuration code works with: the volatile
// temporary directory, the system-state and safe-mode markers, the root prefix of safe mode, the
// pending-action directory and the diagnostics directory. Paths are wide text with '/' separators.
//
// In safe mode (the marker "/etc/vqsys/safemode" exists) the writable root is "/mnt/userfs/", and
// the action directory and temporary files live below it.
#pragma once

#include "vq/zel/StringBase.h"

namespace vq {
namespace migration {

constexpr const wchar_t* kVolatileTempDirectory = L"/var/volatile/tmp";
constexpr const char* kSystemStateFile = "/tmp/vq_system_state";
constexpr const char* kInstallModeValue = "Install Mode";
constexpr const char* kSafeModeMarker = "/etc/vqsys/safemode";
constexpr const wchar_t* kSafeModeRoot = L"/mnt/userfs/";
constexpr const wchar_t* kActionDirectory = L"/.syscfg-action";
constexpr const wchar_t* kShareDirectory = L"/etc/vqsys/share/";
constexpr const wchar_t* kLogDirectoryName = L"vqsyslog";
constexpr const wchar_t* kDiagnosticsSettingsName = L"swdiag.ini";

// "/var/volatile/tmp" joined with the name.
zel::WideString MakeVolatileTempPath(const zel::WideString& name);
// The local time as "YYYY-MM-DD HH:MM:SS <zone>".
zel::NarrowString GetCurrentTimestamp();

// Whether the first line of the system-state file, without its line end, is "Install Mode" in any
// letter case; false when the file is missing or unreadable.
bool IsInstallMode() noexcept;
// Whether the safe-mode marker exists.
bool IsSafeMode() noexcept;

// The path without one trailing '/'.
zel::WideString RemoveTrailingSlash(const zel::WideString& path);

// The diagnostics log directory, with a trailing '/': "/etc/vqsys/share/vqsyslog/", or when that
// does not exist the user's application-data directory + "vqsyslog/", created (mode 0777) when
// missing, errors ignored. settingsPath is "/etc/vqsys/share/swdiag.ini". The support library's
// path exceptions pass.
void GetDiagnosticPaths(zel::WideString& logDirectory, zel::WideString& settingsPath);

// "/mnt/userfs/" in safe mode, else "/"; without keepTrailingSlash the trailing '/' is dropped.
zel::WideString GetRootPrefix(bool keepTrailingSlash);
// The path without the root prefix (GetRootPrefix(false)); a path that does not begin with it
// loses its first character.
zel::WideString StripRootPrefix(const zel::WideString& path);
// The root prefix followed by "/.syscfg-action".
zel::WideString GetActionDirectory();
// A path that begins with "/.syscfg-action" gets the root prefix in front; then the trailing '/'
// is added or removed as trailingSlash says.
zel::WideString MakeActionPath(const zel::WideString& path, bool trailingSlash);
// In safe mode "/var/volatile/tmp" (after the root prefix when withRoot), else the support
// library's temporary directory; created when missing. The support library's exceptions pass.
zel::WideString ResolveTempDirectory(bool withRoot);
// The first entry of the action directory with a trailing '/'; empty when none or on an error.
zel::WideString FindFirstActionEntry() noexcept;
// "/.syscfg-action" joined with that entry's name; empty when there is no entry.
zel::WideString GetActionTargetPath() noexcept;

}  // namespace migration
}  // namespace vq
