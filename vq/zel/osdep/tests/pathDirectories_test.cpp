// Directories and whole trees, on real temporary trees, hostile ones included: links out of the
// tree, glob characters and bytes that no locale decodes in names, planted links in the target.
#include "vq/zel/osdep/pathDirectories.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "vq/zel/osdep/FileExceptions.h"
#include "vq/zel/osdep/OSException.h"
#include "vq/zel/osdep/pathFiles.h"
#include "vq/zel/osdep/tests/PathTestSupport.h"
#include "vq/zel/osdep/tests/TempDir.h"

namespace vq {
namespace zel {
namespace osdep {
namespace {

using testing::Exists;
using testing::IsDir;
using testing::IsLink;
using testing::Mode;
using testing::ScopedUmask;
using testing::TempDir;
using testing::W;

void MakeDir(const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path; }
void MakeLink(const std::string& target, const std::string& link) {
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0) << link;
}

TEST(PathDirectoriesTest, MakeDirectoryCreatesUpToTheLastSeparator) {
  TempDir dir;
  MakeDirectory(W(dir.File("x/y")));
  EXPECT_TRUE(IsDir(dir.File("x")));
  EXPECT_FALSE(Exists(dir.File("x/y")));
  MakeDirectory(W(dir.File("x/y/")));
  EXPECT_TRUE(IsDir(dir.File("x/y")));
  EXPECT_NO_THROW(MakeDirectory(W(dir.File("x/y/"))));
  MakeDirectory(W(dir.Path() + "//a//b/"));
  EXPECT_TRUE(IsDir(dir.File("a/b")));

  EXPECT_THROW(MakeDirectory(W("rel/dir/")), exception::InvalidArgument);
  dir.Write("file", "");
  EXPECT_THROW(MakeDirectory(W(dir.File("file/sub/"))), exception::ObjectAlreadyExists);
}

TEST(PathDirectoriesTest, MakeDirectoryWithModeIgnoresUmask) {
  TempDir dir;
  ScopedUmask mask(077);
  MakeDirectoryWithMode(W(dir.File("open/inner/")), 0777);
  EXPECT_EQ(Mode(dir.File("open")), 0777);
  EXPECT_EQ(Mode(dir.File("open/inner")), 0777);
  MakeDirectory(W(dir.File("private/")));
  EXPECT_EQ(Mode(dir.File("private")), 0700);
}

TEST(PathDirectoriesTest, RemoveEmptyDirectory) {
  TempDir dir;
  MakeDir(dir.File("empty"));
  MakeDir(dir.File("full"));
  dir.Write("full/f", "");
  MakeLink(dir.File("full"), dir.File("link"));

  RemoveEmptyDirectory(W(dir.File("empty")));
  EXPECT_FALSE(Exists(dir.File("empty")));
  EXPECT_THROW(RemoveEmptyDirectory(W(dir.File("full"))), exception::AccessDenied);
  EXPECT_THROW(RemoveEmptyDirectory(W(dir.File("missing"))), exception::NonexistentException);
  RemoveEmptyDirectory(W(dir.File("link")));  // the link only
  EXPECT_FALSE(Exists(dir.File("link")));
  EXPECT_TRUE(Exists(dir.File("full/f")));
}

// A tree with everything that must not lead the removal astray.
class HostileTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    outside_ = dir_.File("outside");
    MakeDir(outside_);
    dir_.Write("outside/keep", "outside data");
    tree_ = dir_.File("tree");
    MakeDir(tree_);
    MakeDir(tree_ + "/sub");
    MakeDir(tree_ + "/sub/deeper");
    dir_.Write("tree/file", "f");
    dir_.Write("tree/.hidden", "h");
    dir_.Write("tree/sub/deeper/leaf", "l");
    dir_.Write("tree/a[1]", "glob");
    dir_.Write("tree/*", "star");
    dir_.Write("tree/caf\xE9", "latin-1 name");  // not valid in any UTF-8 locale
    MakeLink(outside_, tree_ + "/dirlink");
    MakeLink(outside_ + "/keep", tree_ + "/sub/filelink");
    MakeLink("/nonexistent/target", tree_ + "/dangling");
    ASSERT_EQ(mkfifo((tree_ + "/fifo").c_str(), 0600), 0);
  }

  TempDir dir_;
  std::string outside_;
  std::string tree_;
};

TEST_F(HostileTreeTest, RemoveNeverFollowsLinksOut) {
  RemoveDirectoryTree(W(tree_));
  EXPECT_FALSE(Exists(tree_));
  EXPECT_EQ(TempDir::Read(outside_ + "/keep"), "outside data");
}

TEST_F(HostileTreeTest, RemoveOfALinkRemovesOnlyTheLink) {
  RemoveDirectoryTree(W(tree_ + "/dirlink"));
  EXPECT_FALSE(Exists(tree_ + "/dirlink"));
  EXPECT_EQ(TempDir::Read(outside_ + "/keep"), "outside data");
}

// A directory named with glob characters is removed by its name, never by what the name matches.
TEST(PathDirectoriesTest, RemoveTreeWithGlobCharactersInItsName) {
  TempDir dir;
  MakeDir(dir.File("a[1]"));
  dir.Write("a[1]/x", "");
  MakeDir(dir.File("a1"));
  dir.Write("a1/keep", "sibling");
  RemoveDirectoryTree(W(dir.File("a[1]")));
  EXPECT_FALSE(Exists(dir.File("a[1]")));
  EXPECT_EQ(TempDir::Read(dir.File("a1/keep")), "sibling");
}

TEST(PathDirectoriesTest, RemoveTreeErrors) {
  TempDir dir;
  EXPECT_THROW(RemoveDirectoryTree(W(dir.File("missing"))), exception::NonexistentException);
  EXPECT_THROW(RemoveDirectoryTree(W(dir.Write("file", ""))), exception::NonexistentException);
}

TEST_F(HostileTreeTest, CopyKeepsLinksAsLinksAndSkipsSpecialFiles) {
  ScopedUmask mask(022);
  const std::string copy = dir_.File("copy");  // no trailing '/': created all the same
  CopyDirectoryTree(W(tree_), W(copy));
  EXPECT_EQ(TempDir::Read(copy + "/file"), "f");
  EXPECT_EQ(TempDir::Read(copy + "/sub/deeper/leaf"), "l");
  EXPECT_EQ(TempDir::Read(copy + "/a[1]"), "glob");
  EXPECT_EQ(TempDir::Read(copy + "/*"), "star");
  EXPECT_EQ(TempDir::Read(copy + "/caf\xE9"), "latin-1 name");
  EXPECT_EQ(Mode(copy + "/file"), 0600);
  EXPECT_FALSE(Exists(copy + "/.hidden"));  // names beginning with '.' are not copied
  EXPECT_FALSE(Exists(copy + "/fifo"));
  // Links are recreated, not followed: nothing of the outside directory is copied.
  ASSERT_TRUE(IsLink(copy + "/dirlink"));
  ASSERT_TRUE(IsLink(copy + "/sub/filelink"));
  ASSERT_TRUE(IsLink(copy + "/dangling"));
  char text[256] = {};
  ASSERT_GT(readlink((copy + "/dirlink").c_str(), text, sizeof text - 1), 0);
  EXPECT_EQ(std::string(text), outside_);
}

// Links planted in the target where the copy writes a file or needs a directory are never written
// through.
TEST_F(HostileTreeTest, CopyNeverWritesThroughTargetLinks) {
  const std::string target = dir_.File("target");
  MakeDir(target);
  dir_.Write("victim", "victim data");
  MakeLink(dir_.File("victim"), target + "/file");
  CopyDirectoryTree(W(tree_), W(target));
  EXPECT_EQ(TempDir::Read(dir_.File("victim")), "victim data");
  EXPECT_FALSE(IsLink(target + "/file"));  // the planted link was replaced by the copy
  EXPECT_EQ(TempDir::Read(target + "/file"), "f");

  // A link where the copy needs a directory is refused.
  const std::string target2 = dir_.File("target2");
  MakeDir(target2);
  MakeLink(outside_, target2 + "/sub");
  EXPECT_THROW(CopyDirectoryTree(W(tree_), W(target2)), exception::ObjectAlreadyExists);
  EXPECT_FALSE(Exists(outside_ + "/deeper"));
  EXPECT_FALSE(Exists(outside_ + "/filelink"));
  EXPECT_EQ(TempDir::Read(outside_ + "/keep"), "outside data");
}

TEST_F(HostileTreeTest, CopyIntoItselfEnds) {
  CopyDirectoryTree(W(tree_), W(tree_ + "/sub/copy/"));
  EXPECT_EQ(TempDir::Read(tree_ + "/sub/copy/file"), "f");
  EXPECT_TRUE(IsDir(tree_ + "/sub/copy/sub/deeper"));
  EXPECT_FALSE(Exists(tree_ + "/sub/copy/sub/copy"));
}

TEST(PathDirectoriesTest, CopyTreeErrors) {
  TempDir dir;
  EXPECT_THROW(CopyDirectoryTree(W("rel"), W(dir.File("t"))), exception::InvalidArgument);
  EXPECT_THROW(CopyDirectoryTree(W(dir.File("missing")), W(dir.File("t"))),
               exception::NonexistentException);
}

}  // namespace
}  // namespace osdep
}  // namespace zel
}  // namespace vq
