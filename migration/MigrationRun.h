// The migration run of vqmigMigrationTool: copies the portable registry's uninstall bucket into the
// XML database and then deletes the bucket in a registry transaction.
//
// The records are deleted only after the database file is safely in place; every failure before
// that leaves the registry as it was and writes no file. Messages go to standard error after the
// prefix "VQMIG Data Migration Tool: ". The paths are the controller's own; no setting moves them.
#pragma once

namespace vq {
namespace migration {

constexpr const wchar_t* kRegistryLibraryPath =
    L"/usr/local/vqsys/share/ZARevu/libvqPortableRegistry.so";
constexpr const wchar_t* kRegistryRoot = L"/etc/vqsys/share/zarevu/";
constexpr const wchar_t* kUninstallBucket = L"/vq/software/uninstall";
constexpr const wchar_t* kFileListValue = L"fileList";
constexpr const wchar_t* kOutputDirectory = L"/var/volatile/tmp";
constexpr const wchar_t* kOutputFileName = L"installExtendedData.xml";
constexpr const char* kMessagePrefix = "VQMIG Data Migration Tool: ";

// One run. Returns the exit status: 0 when the migration is done or there is nothing to migrate,
// 1 on any failure (after its message, and after every registry object has been released).
int RunMigration();

}  // namespace migration
}  // namespace vq
