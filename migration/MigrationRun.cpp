#include "migration/MigrationRun.h"

#include <sys/stat.h>

#include <cstdio>

#include "migration/CopiedException.h"
#include "migration/DatabaseText.h"
#include "migration/InstallationExtendedDataManager.h"
#include "migration/InstalledFileTable.h"
#include "migration/KeyEnumerationGuard.h"
#include "migration/RegistryLoader.h"
#include "migration/RegistryTransaction.h"
#include "vq/zel/osdep/pathText.h"

namespace vq {
namespace migration {

namespace {

using portableRegistry::publicInterface::kValueTypeStringList;
using portableRegistry::publicInterface::RegistryHandle;
using portableRegistry::publicInterface::RegistryKey;
using portableRegistry::publicInterface::RegistryValue;
using zel::InterfaceRef;
using zel::StatusChain;
using zel::WideString;

constexpr const char* kCopyFailed = "Failed to copy one or more items.";

void Message(const char* text) { std::fprintf(stderr, "%s%s\n", kMessagePrefix, text); }

// One child answer of an enumeration: whether there was one, its path and its key.
struct ChildAnswer {
  bool more = false;
  WideString name;
  InterfaceRef<RegistryKey> key;
};

// The first child when first is set, else the next one.
ChildAnswer Child(bool first, RegistryKey& parent, KeyEnumerationGuard& guard, StatusChain& status) {
  ChildAnswer answer;
  RegistryKey* key = nullptr;
  answer.more = first ? parent.FirstChild(answer.name, key, guard.Cookie(), status)
                      : parent.NextChild(answer.name, key, guard.Cookie(), status);
  answer.key.Reset(key);
  return answer;
}

// Reads one tarball's file list; null, or the failure's message.
const char* ReadTarball(RegistryHandle& handle, const WideString& path, TarballMap& tarballs,
                        StatusChain& status) {
  InterfaceRef<RegistryKey> tarball(handle.OpenKey(path, status));
  if (status.GetCode() < 0 || !tarball) return "Failed to get tarball descriptor";
  InterfaceRef<RegistryValue> list(tarball->Value(kFileListValue, status));
  if (status.GetCode() < 0 || !list) return "Failed to get file list";
  const int32_t type = list->Type(status);
  if (status.GetCode() < 0) return "Failed to get file list";
  if (type != kValueTypeStringList) return "Invalid file list type";
  const uint32_t count = list->Count(status);
  FileList files;
  bool holdable = true;
  for (uint32_t i = 0; i < count && status.GetCode() >= 0 && holdable; ++i) {
    const WideString path = list->StringAt(i, status);
    holdable = DatabaseHoldsPath(path);
    if (status.GetCode() >= 0 && holdable) files.PushBack(zel::Utf8String(path));
  }
  if (status.GetCode() < 0) return "Failed to read string list";
  // Text the database cannot hold would leave it unreadable, or read back changed, once the bucket
  // is gone.
  if (!holdable) return kCopyFailed;
  const WideString name = tarball->Name(status);
  if (status.GetCode() < 0 || !DatabaseHoldsName(name)) return kCopyFailed;
  tarballs[name].Swap(files);  // replaces an equal name's list, keeps the name first stored
  return nullptr;
}

// Reads one package's tarballs; null, or the failure's message.
const char* ReadPackage(RegistryHandle& handle, const InterfaceRef<RegistryKey>& package,
                        TarballMap& tarballs, StatusChain& status) {
  KeyEnumerationGuard guard(package, status);
  ChildAnswer child = Child(true, *package, guard, status);
  while (child.more && status.GetCode() >= 0 && child.key) {
    child.key.Reset();  // the tarball is opened by its path
    if (const char* failure = ReadTarball(handle, child.name, tarballs, status)) return failure;
    child = Child(false, *package, guard, status);
  }
  if (status.GetCode() < 0) return kCopyFailed;
  // An answer of true without a key would end the walk early and leave the package's remaining
  // tarballs unread, and they would be deleted with the bucket: it is a failure.
  if (child.more) return kCopyFailed;
  return nullptr;
}

// Reads the bucket into the table; null, or the failure's message.
const char* ReadBucket(RegistryHandle& handle, const InterfaceRef<RegistryKey>& bucket,
                       InstalledFileTable& table, StatusChain& status) {
  KeyEnumerationGuard guard(bucket, status);
  ChildAnswer child = Child(true, *bucket, guard, status);
  for (;;) {
    if (status.GetCode() < 0) return kCopyFailed;
    if (!child.more) return nullptr;
    // True without a key: as for a package, the rest of the bucket would be lost.
    if (!child.key) return kCopyFailed;
    child.key.Reset();
    InterfaceRef<RegistryKey> package(handle.OpenKey(child.name, status));
    if (status.GetCode() < 0 || !package) return "Failed to get package descriptor";
    TarballMap tarballs;
    if (const char* failure = ReadPackage(handle, package, tarballs, status)) return failure;
    const WideString name = package->Name(status);
    if (status.GetCode() < 0 || !DatabaseHoldsName(name)) return kCopyFailed;
    table[name].swap(tarballs);
    package.Reset();
    child = Child(false, *bucket, guard, status);
  }
}

// Steps 2 to 9 with the loaded registry; objects are released in the reverse order of their
// declaration on every return.
int RunWithRegistry(RegistryLibrary& library, StatusChain& status) {
  umask(077);

  InterfaceRef<RegistryHandle> handle(library->Open(kRegistryRoot, status));
  if (status.GetCode() < 0 || !handle) {
    Message("Failed to initialize registry.");
    return 1;
  }
  const bool exists = handle->KeyExists(kUninstallBucket, status);
  if (status.GetCode() < 0) {
    Message("Failed to check the existence of uninstall data bucket.");
    return 1;
  }
  if (!exists) return 0;

  InstalledFileTable table;
  {
    InterfaceRef<RegistryKey> bucket(handle->OpenKey(kUninstallBucket, status));
    if (status.GetCode() < 0 || !bucket) {
      Message("Failed to get uninstall data.");
      return 1;
    }
    if (const char* failure = ReadBucket(*handle, bucket, table, status)) {
      Message(failure);
      return 1;
    }
  }

  {
    InstallationExtendedDataManager manager;
    if (manager.SaveDatabase(zel::osdep::JoinPath(kOutputDirectory, kOutputFileName), table) < 0) {
      Message("Failed to save the database into xml file.");
      return 1;
    }
  }

  RegistryTransaction transaction(handle);
  handle->BeginTransaction(transaction.Id(), status);
  if (status.GetCode() >= 0) transaction.MarkActive();
  handle->EnlistTransaction(transaction.Id(), status);
  handle->DeleteKey(kUninstallBucket, transaction.Id(), status);
  handle->CommitTransaction(transaction.Id(), status);
  if (status.GetCode() < 0) {
    Message("Failed to remove uninstall DB from portable registry");
    return 1;
  }
  return 0;
}

// Step 1, then the rest while the library stays loaded.
int Run() {
  StatusChain status;
  status.SetCode(0);
  const std::unique_ptr<RegistryLibrary> library = LoadRegistryInterface(kRegistryLibraryPath, status);
  if (!library || !*library || status.GetCode() < 0) {
    Message("Failed to load portable registry library.");
    return 1;
  }
  try {
    return RunWithRegistry(*library, status);
  } catch (const std::exception& e) {
    // The registry's exception may live in its code: copied before the library is unloaded.
    throw CopiedException(e);
  }
}

}  // namespace

int RunMigration() {
  try {
    return Run();
  } catch (const std::exception& e) {
    const char* what = e.what();
    std::fprintf(stderr, "%sUnexpected std::exception: %s\n", kMessagePrefix,
                 what != nullptr ? what : "<NULL>");
    return 1;
  }
}

}  // namespace migration
}  // namespace vq
