/*
 * Exercises helpers for permission strings, removal of directory trees, file ownership, the
 * install-mode check and path building. Removal and ownership work on real files in temporary
 * directories, and their results are checked both by return value and by what is left on disk. The
 * install-mode check uses a fixed path, so it runs in a child with a private /tmp. Tests whose
 * expectations depend on the machine, such as its known users or safe mode, skip themselves when
 * it does not fit.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "migration/OwnerAndPermissions.h"
#include "migration/RemoveDirHierarchy.h"
#include "migration/SystemPaths.h"
#include "migration/tests/PrivateMounts.h"
#include "vq/zel/osdep/tests/TempDir.h"

namespace {

using namespace vq::migration;
using vq::zel::NarrowString;
using vq::zel::Vector;
using vq::zel::WideString;
using vq::zel::testing::TempDir;
using vqmig_testing::Exists;

WideString Wide(const std::string& path) { return WideString(path.c_str()); }

TEST(PermissionStringTest, LettersInTheirPlaceSetTheirBits) {
  // Nine characters are required: 8, 10 or none give -1. A wrong character only leaves its bit
  // clear, so "RW-rw-r--" loses the owner's 6 and gives 0064, while in "xwrxwrxwr" only each w
  // stands in its place, giving 0222.
  const struct {
    const char* text;
    int32_t mode;
  } cases[] = {{"rwxr-x---", 0750}, {"rw-rw-r--", 0664}, {"rw-rw-r-", -1},
               {"RW-rw-r--", 0064}, {"xwrxwrxwr", 0222}, {"", -1},
               {"rwxrwxrwxr", -1}};
  for (const auto& c : cases) EXPECT_EQ(ParsePermissionString(c.text), c.mode) << c.text;
  EXPECT_EQ(ParsePermissionString(nullptr), -1);
}

// A tree with a kept file two levels down, a plain file, a link to a directory outside the tree
// and an empty directory.
TEST(RemoveDirHierarchyTest, KeepsListedEntriesWithTheirDirectoriesAndNeverFollowsLinks) {
  TempDir outside;
  const std::string precious = outside.Write("precious", "outside");
  TempDir tree;
  // The tree to remove sits one level below the temporary directory, so that the root itself can
  // be deleted as well.
  const std::string root = tree.Path() + "/root";
  for (const char* d : {"/root", "/root/a", "/root/a/b", "/root/empty"}) {
    ASSERT_EQ(mkdir((tree.Path() + d).c_str(), 0700), 0);
  }
  const std::string kept = tree.Write("root/a/b/kept", "k");
  tree.Write("root/a/b/gone", "g");
  tree.Write("root/file", "f");
  ASSERT_EQ(symlink(outside.Path().c_str(), (root + "/link").c_str()), 0);

  // Only the file is listed, by its full path. Its parents a and a/b are not, yet they have to
  // survive for it to exist.
  Vector<WideString> keep;
  keep.PushBack(Wide(kept));
  // The result tells three outcomes apart: 1 when something was kept, 0 when everything went, -1
  // on failure.
  EXPECT_EQ(RemoveDirHierarchy(Wide(root), keep, true, false), 1);
  EXPECT_TRUE(Exists(kept));
  EXPECT_FALSE(Exists(root + "/a/b/gone"));
  EXPECT_FALSE(Exists(root + "/file"));
  EXPECT_FALSE(Exists(root + "/empty"));
  // Exists uses lstat, so a link left behind would be noticed even if its destination had been
  // deleted.
  EXPECT_FALSE(Exists(root + "/link"));
  EXPECT_EQ(TempDir::Read(precious), "outside");

  // Without a keep list everything goes, the directory itself too.
  EXPECT_EQ(RemoveDirHierarchy(Wide(root), Vector<WideString>(), true, false), 0);
  EXPECT_FALSE(Exists(root));
  EXPECT_EQ(RemoveDirHierarchy(Wide(root), Vector<WideString>(), true, false), -1)
      << "a missing directory is a failure";
}

TEST(OwnerTest, UnresolvableOwnerIsAFailureNotASilentNoOp) {
  // The default owner must fail to resolve for the later -1 from
  // SetToDefaultOwnerGroupAndPermissions, so the test runs only where at least one of the two
  // names is unknown.
  if (GetUserID("fbuser") >= 0 && GetGroupID("vq") >= 0) GTEST_SKIP() << "default owner exists here";
  TempDir dir;
  const std::string file = dir.Write("f", "x");
  EXPECT_EQ(SetOwnerAndGroup(Wide(file), "", ""), -1);
  // A group that resolves does not make up for an unknown user.
  EXPECT_EQ(SetOwnerAndGroup(Wide(file), "no-such-user-vqmig", "root"), -1);
  EXPECT_EQ(SetOwnerAndGroup(Wide(file), "root", "root"), 0);
  EXPECT_EQ(GetUserID("root"), 0);
  EXPECT_EQ(GetGroupID("no-such-group-vqmig"), -1);
  EXPECT_EQ(SetToDefaultOwnerGroupAndPermissions(Wide(file)), -1);
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0664u) << "the permissions are set even so";
}

TEST(SystemPathsTest, InstallModeIsTheFirstLineOfTheStateFileInAnyCase) {
  VQMIG_EXPECT_WITH_PRIVATE_MOUNTS([](vqmig_testing::MountSpace& space) {
    vqmig_testing::Failures f;
    // The fresh tmpfs hides any state file of the machine, so the first check starts without one.
    // It may also cover the stage, which lies under /tmp unless TMPDIR says otherwise, so stage
    // files should not be relied on after this.
    space.Tmpfs("/tmp", "size=64k");
    f.Expect(!IsInstallMode(), "no state file: not install mode");
    // A line ending of "\r\n" or none at all is accepted and later lines are ignored, but a
    // trailing space or an empty first line is enough for false.
    const struct {
      const char* content;
      bool install;
    } cases[] = {{"install mode\n", true},   {"Install Mode", true},
                 {"INSTALL MODE\r\nx\n", true}, {"Install Mode \n", false},
                 {"\nInstall Mode\n", false}, {"Run Mode\n", false}};
    for (const auto& c : cases) {
      // Each write truncates the file, and the expected answer changes between cases, so the mode
      // has to be read anew on each call.
      vqmig_testing::WriteFile(kSystemStateFile, c.content);
      f.Expect(IsInstallMode() == c.install, std::string("state file [") + c.content + "]");
    }
    return f.Text();
  });
}

TEST(SystemPathsTest, PathArithmeticOutsideSafeMode) {
  if (IsSafeMode()) GTEST_SKIP() << "this machine is in safe mode";
  EXPECT_TRUE(MakeVolatileTempPath(L"installExtendedData.xml") ==
              WideString(L"/var/volatile/tmp/installExtendedData.xml"));
  EXPECT_TRUE(GetRootPrefix(true) == WideString(L"/"));
  EXPECT_TRUE(GetRootPrefix(false).IsEmpty());
  EXPECT_TRUE(GetActionDirectory() == WideString(L"/.syscfg-action"));
  // The second argument decides the trailing slash: false removes one that is there, true adds one
  // that is missing.
  EXPECT_TRUE(MakeActionPath(L"/.syscfg-action/x/", false) == WideString(L"/.syscfg-action/x"));
  EXPECT_TRUE(MakeActionPath(L"/.syscfg-action/x", true) == WideString(L"/.syscfg-action/x/"));
  // Just one slash is taken off, so a doubled one leaves the other behind.
  EXPECT_TRUE(RemoveTrailingSlash(L"/a/b//") == WideString(L"/a/b/"));
  // Outside safe mode the prefix is empty, so the path comes back unchanged.
  EXPECT_TRUE(StripRootPrefix(L"/a") == WideString(L"/a"));
}

}  // namespace
