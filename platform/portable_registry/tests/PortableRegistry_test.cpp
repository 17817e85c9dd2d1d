/*
 * Builds a small registry tree as real directories and files, then reads, enumerates and deletes
 * in it through the library's own interfaces. Control runs from the factory's entry object to a
 * handle, from there to keys and on to values, with each object held in an InterfaceRef that gives
 * its reference back. One StatusChain travels through a run of calls and must be set back to 0
 * after an expected failure, or the following calls would do nothing. The last tests add the fault
 * file, the call log and the live-object list, which is shared by the whole process.
 */
#include "PortableRegistry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "PortableRegistrySim.h"
#include "vq/zel/InterfaceRef.h"
#include "vq/zel/osdep/tests/TempDir.h"

namespace {

using namespace vq::portableRegistry::publicInterface;
using vq::zel::InterfaceRef;
using vq::zel::Utf8String;
using vq::zel::testing::TempDir;

// The length is passed explicitly, so the result does not depend on a terminating zero.
std::string Narrow(const WideString& text) {
  const Utf8String utf8(text);
  return std::string(reinterpret_cast<const char*>(utf8.Data()), utf8.Length());
}

// Needed for paths with bytes outside ASCII, which the tests write as UTF-8; plain ASCII paths use
// wide literals instead.
WideString Wide(const std::string& utf8) {
  return WideString(Utf8String(reinterpret_cast<const vq::zel::Utf8Char*>(utf8.data()),
                               static_cast<uint32_t>(utf8.size())));
}

// A registry tree in a temporary root:
//   /vq/software/uninstall/{pkgB,pkgA/{tar1 (fileList@16: two paths), Tär2 (fileList@1)}}
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.Path().empty());
    // Parents come before their children because mkdir creates only one level at a time.
    for (const char* d : {"/vq", "/vq/software", "/vq/software/uninstall",
                          "/vq/software/uninstall/pkgB", "/vq/software/uninstall/pkgA",
                          "/vq/software/uninstall/pkgA/tar1",
                          "/vq/software/uninstall/pkgA/T\xC3\xA4r2"}) {
      ASSERT_EQ(mkdir((dir_.Path() + d).c_str(), 0700), 0) << d;
    }
    // The file name carries the value's name and type: "fileList@16" is the value fileList of type
    // 16, and its two lines are its two strings.
    dir_.Write("vq/software/uninstall/pkgA/tar1/fileList@16", "/usr/lib/a\n/opt/\xC3\xBC b\n");
    dir_.Write("vq/software/uninstall/pkgA/T\xC3\xA4r2/fileList@1", "one\n");
    StatusChain status;
    entry_.Reset(GetInterface(kInterfaceVersion, status));
    ASSERT_TRUE(entry_);
    // The factory hands out an object with no reference, while entry_ releases one when it is
    // reset or destroyed. Without this call the count would never drop from 1 to 0, the step at
    // which the object is deleted.
    entry_->AddReference();
    EXPECT_EQ(status.GetCode(), 0);
  }

  // Open already hands over one reference and the InterfaceRef takes it, so no AddReference
  // belongs here. A test's .faults and .calls files must exist before this call, because they are
  // read at Open.
  InterfaceRef<RegistryHandle> Open(StatusChain& status) {
    return InterfaceRef<RegistryHandle>(entry_->Open(Wide(dir_.Path() + "/"), status));
  }

  // The full paths of a key's children, enumerated with first and next.
  static std::vector<std::string> Children(RegistryKey& key, StatusChain& status) {
    std::vector<std::string> names;
    EnumerationCookie cookie = key.BeginEnumeration(status);
    WideString name;
    RegistryKey* child = nullptr;
    // A failure makes the first or next call return false, so the loop also ends on an error with
    // the names gathered so far; the caller has to look at the status to tell the two apart.
    for (bool more = key.FirstChild(name, child, cookie, status); more;
         more = key.NextChild(name, child, cookie, status)) {
      names.push_back(Narrow(name) + (child == nullptr ? " (no key)" : ""));
      // Each answer with a key hands over a reference, which would show up as a live object if it
      // were kept.
      if (child != nullptr) child->Release();
    }
    key.EndEnumeration(cookie, status);
    return names;
  }

  // Members are destroyed in reverse order, so entry_ lets go of the library object before dir_ is
  // destroyed.
  TempDir dir_;
  InterfaceRef<RegistryInterface> entry_;
};

TEST(RegistryFactoryTest, OnlyVersionTwoGivesTheEntryObject) {
  StatusChain status;
  RegistryInterface* other = GetInterface(3, status);
  EXPECT_EQ(other, nullptr);
  EXPECT_LT(status.GetCode(), 0);
  // A new chain is needed because the refused version left the first one negative.
  StatusChain fresh;
  InterfaceRef<RegistryInterface> entry(GetInterface(2, fresh));
  ASSERT_TRUE(entry);
  entry->AddReference();  // the factory hands out an object without a reference
  EXPECT_EQ(fresh.GetCode(), 0);
  // The count covers the whole process, so 1 also shows that no earlier test left an object
  // behind.
  EXPECT_EQ(portable_registry_sim::LiveObjectCount(), 1u);
  entry.Reset();
  EXPECT_EQ(portable_registry_sim::LiveObjectCount(), 0u);
}

TEST_F(RegistryTest, ReadsKeysValuesAndChildrenFromTheTree) {
  StatusChain status;
  status.SetCode(0);
  InterfaceRef<RegistryHandle> handle = Open(status);
  ASSERT_TRUE(handle);
  EXPECT_TRUE(handle->KeyExists(L"/vq/software/uninstall", status));
  EXPECT_FALSE(handle->KeyExists(L"/vq/software/missing", status));
  EXPECT_FALSE(handle->KeyExists(L"/vq/../vq", status));
  EXPECT_LT(status.GetCode(), 0) << "a path with .. is refused";
  // Without the reset, OpenKey below would return null because of the refused path.
  status.SetCode(0);

  InterfaceRef<RegistryKey> bucket(handle->OpenKey(L"/vq/software/uninstall", status));
  ASSERT_TRUE(bucket);
  EXPECT_EQ(Narrow(bucket->Name(status)), "uninstall");
  // pkgB was created first, yet pkgA is expected first: the order is by name, not by creation.
  EXPECT_EQ(Children(*bucket, status),
            (std::vector<std::string>{"/vq/software/uninstall/pkgA", "/vq/software/uninstall/pkgB"}));

  InterfaceRef<RegistryKey> package(handle->OpenKey(L"/vq/software/uninstall/pkgA", status));
  ASSERT_TRUE(package);
  // Children come in byte order, so the capital T (0x54) sorts before the small t (0x74).
  EXPECT_EQ(Children(*package, status),
            (std::vector<std::string>{"/vq/software/uninstall/pkgA/T\xC3\xA4r2",
                                      "/vq/software/uninstall/pkgA/tar1"}));

  InterfaceRef<RegistryKey> tarball(handle->OpenKey(L"/vq/software/uninstall/pkgA/tar1", status));
  ASSERT_TRUE(tarball);
  InterfaceRef<RegistryValue> list(tarball->Value(L"fileList", status));
  ASSERT_TRUE(list);
  EXPECT_EQ(list->Type(status), kValueTypeStringList);
  // The newline that ends the second line does not start a third string.
  ASSERT_EQ(list->Count(status), 2u);
  EXPECT_EQ(Narrow(list->StringAt(0, status)), "/usr/lib/a");
  EXPECT_EQ(Narrow(list->StringAt(1, status)), "/opt/\xC3\xBC b");
  EXPECT_EQ(status.GetCode(), 0);
  // Index 2 equals the count, the first index out of range.
  list->StringAt(2, status);
  EXPECT_LT(status.GetCode(), 0);

  status.SetCode(0);
  InterfaceRef<RegistryKey> other(
      handle->OpenKey(Wide("/vq/software/uninstall/pkgA/T\xC3\xA4r2"), status));
  ASSERT_TRUE(other);
  InterfaceRef<RegistryValue> typed(other->Value(L"fileList", status));
  ASSERT_TRUE(typed);
  EXPECT_EQ(typed->Type(status), 1);
  EXPECT_FALSE(other->Value(L"missing", status));
  EXPECT_LT(status.GetCode(), 0);
}

TEST_F(RegistryTest, NegativeStatusMakesEveryOperationDoNothing) {
  StatusChain status;
  status.SetCode(0);
  InterfaceRef<RegistryHandle> handle = Open(status);
  ASSERT_TRUE(handle);
  InterfaceRef<RegistryKey> bucket(handle->OpenKey(L"/vq/software/uninstall", status));
  ASSERT_TRUE(bucket);
  // -7 is an arbitrary failure code; finding it unchanged at the end shows that no call replaced
  // it.
  status.SetCode(-7);
  EXPECT_FALSE(handle->KeyExists(L"/vq", status));
  EXPECT_FALSE(handle->OpenKey(L"/vq", status));
  EXPECT_EQ(bucket->BeginEnumeration(status), 0u);
  EXPECT_TRUE(Narrow(bucket->Name(status)).empty());
  Guid id;
  handle->BeginTransaction(id, status);
  handle->EnlistTransaction(id, status);
  handle->DeleteKey(L"/vq/software/uninstall", id, status);
  handle->CommitTransaction(id, status);
  EXPECT_EQ(status.GetCode(), -7);
  EXPECT_TRUE(Guid().IsDefault() && id.IsDefault());
  struct stat st;
  // Looks at the directory itself, since KeyExists would do nothing on the negative chain.
  EXPECT_EQ(stat(dir_.File("vq/software/uninstall").c_str(), &st), 0);
}

TEST_F(RegistryTest, DeletionTakesEffectAtCommitAndEndAfterCommitIsHarmless) {
  StatusChain status;
  status.SetCode(0);
  InterfaceRef<RegistryHandle> handle = Open(status);
  ASSERT_TRUE(handle);
  const WideString bucket = L"/vq/software/uninstall";

  // Rolled back: ended without a commit.
  Guid id;
  handle->BeginTransaction(id, status);
  handle->EnlistTransaction(id, status);
  handle->DeleteKey(bucket, id, status);
  // A deletion stays pending until the commit, so the key is still visible here.
  EXPECT_TRUE(handle->KeyExists(bucket, status));
  handle->EndTransaction(id, status);
  EXPECT_EQ(status.GetCode(), 0);
  EXPECT_TRUE(handle->KeyExists(bucket, status));

  // A deletion outside an enlisted transaction is refused.
  Guid loose;
  handle->BeginTransaction(loose, status);
  handle->DeleteKey(bucket, loose, status);
  EXPECT_LT(status.GetCode(), 0);
  // EndTransaction would do nothing on a negative chain and leave this transaction open.
  status.SetCode(0);
  handle->EndTransaction(loose, status);

  Guid committed;
  handle->BeginTransaction(committed, status);
  handle->EnlistTransaction(committed, status);
  handle->DeleteKey(bucket, committed, status);
  handle->CommitTransaction(committed, status);
  EXPECT_EQ(status.GetCode(), 0);
  EXPECT_FALSE(handle->KeyExists(bucket, status));
  // The deletion takes the key and what is below it, but not its parent.
  EXPECT_TRUE(handle->KeyExists(L"/vq/software", status));
  handle->EndTransaction(committed, status);
  EXPECT_EQ(status.GetCode(), 0);
}

TEST_F(RegistryTest, FaultFileInjectsFailuresAtPaths) {
  // Child answers count from 0, so "nokey 1" hits the second child in byte order, pkgB. The commit
  // failure names no path and so applies everywhere.
  dir_.Write(".faults",
             "# injected\n"
             "fail openKey /vq/software/uninstall/pkgB\n"
             "nokey 1 /vq/software/uninstall\n"
             "failstring 1 /vq/software/uninstall/pkgA/tar1/fileList\n"
             "fail commitTransaction\n");
  // An empty file is enough to switch the call log on.
  dir_.Write(".calls", "");
  StatusChain status;
  status.SetCode(0);
  InterfaceRef<RegistryHandle> handle = Open(status);
  ASSERT_TRUE(handle);

  EXPECT_FALSE(handle->OpenKey(L"/vq/software/uninstall/pkgB", status));
  EXPECT_EQ(status.GetCode(), portable_registry_sim::kInjectedFailure);
  status.SetCode(0);

  InterfaceRef<RegistryKey> bucket(handle->OpenKey(L"/vq/software/uninstall", status));
  ASSERT_TRUE(bucket);
  EXPECT_EQ(Children(*bucket, status),
            (std::vector<std::string>{"/vq/software/uninstall/pkgA",
                                      "/vq/software/uninstall/pkgB (no key)"}));

  InterfaceRef<RegistryKey> tarball(handle->OpenKey(L"/vq/software/uninstall/pkgA/tar1", status));
  ASSERT_TRUE(tarball);
  InterfaceRef<RegistryValue> list(tarball->Value(L"fileList", status));
  ASSERT_TRUE(list);
  list->StringAt(0, status);
  EXPECT_EQ(status.GetCode(), 0);
  list->StringAt(1, status);
  EXPECT_EQ(status.GetCode(), portable_registry_sim::kInjectedFailure);

  status.SetCode(0);
  Guid id;
  handle->BeginTransaction(id, status);
  handle->EnlistTransaction(id, status);
  handle->DeleteKey(L"/vq/software/uninstall", id, status);
  handle->CommitTransaction(id, status);
  EXPECT_EQ(status.GetCode(), portable_registry_sim::kInjectedFailure);
  // The commit left its failure in the first chain, where KeyExists would return false without
  // looking.
  StatusChain fresh;
  fresh.SetCode(0);
  EXPECT_TRUE(handle->KeyExists(L"/vq/software/uninstall", fresh)) << "a failed commit deletes nothing";
  const std::string calls = TempDir::Read(dir_.File(".calls"));
  EXPECT_NE(calls.find("openKey /vq/software/uninstall/pkgB -> 8ABD0001\n"), std::string::npos)
      << calls;
  // The two spaces are intended: a commit has no path, so the log line has an empty one between
  // them.
  EXPECT_NE(calls.find("commitTransaction  -> 8ABD0001\n"), std::string::npos) << calls;
}

TEST_F(RegistryTest, AuditListsObjectsStillReferenced) {
  StatusChain status;
  status.SetCode(0);
  InterfaceRef<RegistryHandle> handle = Open(status);
  ASSERT_TRUE(handle);
  // Held as a raw pointer so that the test decides when its single reference is released.
  RegistryKey* leaked = handle->OpenKey(L"/vq/software", status);
  ASSERT_NE(leaked, nullptr);
  const std::vector<std::string> live = portable_registry_sim::LiveObjects();
  // The three are the entry object, the handle and the key.
  EXPECT_EQ(live.size(), 3u);
  EXPECT_NE(std::find(live.begin(), live.end(), "live key /vq/software refs=1"), live.end());
  leaked->Release();
  handle.Reset();
  entry_.Reset();
  EXPECT_EQ(portable_registry_sim::LiveObjectCount(), 0u);
}

}  // namespace
