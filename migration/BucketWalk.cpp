#include "migration/BucketWalk.h"

#include "migration/DatabaseText.h"
#include "migration/KeyEnumerationGuard.h"
#include "migration/MigrationRun.h"

namespace vq {
namespace migration {

using portableRegistry::publicInterface::kValueTypeStringList;
using portableRegistry::publicInterface::RegistryHandle;
using portableRegistry::publicInterface::RegistryKey;
using portableRegistry::publicInterface::RegistryValue;
using zel::InterfaceRef;
using zel::StatusChain;
using zel::WideString;

namespace {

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

}  // namespace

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

}  // namespace migration
}  // namespace vq
