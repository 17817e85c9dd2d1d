// Tests, removal, renaming (also across file systems), copying, links and temporary files, on real
// files in temporary trees.
#include "vq/zel/osdep/pathFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "vq/zel/osdep/FileExceptions.h"
#include "vq/zel/osdep/OSException.h"
#include "vq/zel/osdep/pathText.h"
#include "vq/zel/osdep/tests/PathTestSupport.h"
#include "vq/zel/osdep/tests/TempDir.h"
#include "vq/zel/tests/ScopedLocale.h"

namespace vq {
namespace zel {
namespace osdep {
namespace {

using testing::Exists;
using testing::IsLink;
using testing::Mode;
using testing::ScopedUmask;
using testing::TempDir;
using testing::W;

// Lists the entry names, hidden ones included, in whatever order readdir gives them. The order is
// not sorted, so the comparisons below expect just one name. A directory that cannot be opened
// gives an empty list.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  return names;
}

TEST(PathFilesTest, Tests) {
  TempDir dir;
  const std::string file = dir.Write("f", "x");
  ASSERT_EQ(symlink(file.c_str(), dir.File("link").c_str()), 0);
  ASSERT_EQ(symlink(dir.Path().c_str(), dir.File("dirlink").c_str()), 0);

  EXPECT_TRUE(IsDirectory(W(dir.Path())));
  EXPECT_TRUE(IsDirectory(W(dir.File("dirlink"))));  // links are followed
  EXPECT_FALSE(IsDirectory(W(file)));
  EXPECT_FALSE(IsDirectory(W("relative")));
  EXPECT_FALSE(IsDirectory(W(dir.File("missing"))));

  EXPECT_TRUE(IsSymbolicLink(W(dir.File("link"))));
  EXPECT_FALSE(IsSymbolicLink(W(file)));
  EXPECT_FALSE(IsSymbolicLink(W("link")));

  EXPECT_TRUE(IsRegularFile(W(file)));
  EXPECT_TRUE(IsRegularFile(W(dir.File("link"))));
  EXPECT_FALSE(IsRegularFile(W(dir.Path())));
  EXPECT_FALSE(IsRegularFile(W(dir.File("missing"))));
  // A relative path throws here, while IsDirectory and IsSymbolicLink answer false for one.
  EXPECT_THROW(IsRegularFile(W("f")), exception::InvalidArgument);
  // A regular file in the middle of the path is an error, unlike a missing last name, which gives
  // false.
  EXPECT_THROW(IsRegularFile(W(file + "/below")), PosixError);  // ENOTDIR
}

TEST(PathFilesTest, RemoveFileOptions) {
  TempDir dir;
  const std::string file = dir.Write("f", "x");
  EXPECT_THROW(RemoveFileString(W("f"), 0), exception::InvalidArgument);
  EXPECT_THROW(RemoveFileString(W(dir.File("missing")), 0), PosixError);
  // Option 1 tolerates a missing file but option 2 does not, so the argument cannot be treated as
  // a plain true or false.
  EXPECT_NO_THROW(RemoveFileString(W(dir.File("missing")), 1));
  EXPECT_THROW(RemoveFileString(W(dir.File("missing")), 2), PosixError);
  RemoveFile(W(file).Data(), 0);
  EXPECT_FALSE(Exists(file));
}

// In the C locale "x\u00E9" cannot be expressed; it must not become "x?" and remove that file.
TEST(PathFilesTest, UnconvertibleNameNeverTouchesAnotherFile) {
  ScopedLocale c("C");
  TempDir dir;
  // The name that a conversion putting '?' for the unknown character would produce, so a wrong
  // removal or overwrite would hit this file.
  const std::string decoy = dir.Write("x?", "keep");
  const WideString name = W(dir.Path()) + L"/x\u00E9";
  EXPECT_THROW(RemoveFileString(name, 0), exception::UnableToConvert);
  // Option 1 silences the conversion failure too; the checks at the end show that nothing was
  // removed in its place.
  EXPECT_NO_THROW(RemoveFileString(name, 1));
  EXPECT_THROW(CopyRegularFile(W(decoy), name, true), exception::UnableToConvert);
  EXPECT_THROW(RenameFile(W(decoy), name), exception::UnableToConvert);
  EXPECT_FALSE(IsDirectory(name));
  EXPECT_EQ(TempDir::Read(decoy), "keep");
  // A single entry also proves that neither the copy nor the rename created a file under some
  // substitute name.
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"x?"});
}

TEST(PathFilesTest, NonAsciiNamesWorkInUtf8Locale) {
  ScopedLocale utf8("C.UTF-8");
  VQ_REQUIRE_LOCALE(utf8);
  TempDir dir;
  // C3 A9 is U+00E9 in UTF-8: (0x03 << 6) | 0x29 = 0xE9. The copy below names this file by its
  // wide spelling.
  const std::string source = dir.Write("caf\xC3\xA9", "bytes");
  const WideString copy = W(dir.Path()) + L"/\u4E2D\u6587";
  CopyRegularFile(W(dir.Path()) + L"/caf\u00E9", copy, false);
  // The two wide characters as UTF-8 bytes, three each: E4 B8 AD is (0x4 << 12) | (0x38 << 6) |
  // 0x2D = 0x4E2D, and E6 96 87 is 0x6587.
  EXPECT_EQ(TempDir::Read(dir.File("\xE4\xB8\xAD\xE6\x96\x87")), "bytes");
  RenameFile(copy, W(dir.Path()) + L"/moved\u00E9");
  EXPECT_TRUE(IsRegularFile(W(dir.Path()) + L"/moved\u00E9"));
  EXPECT_TRUE(Exists(source));
}

TEST(PathFilesTest, CopyRegularFile) {
  TempDir dir;
  ScopedUmask mask(022);
  const std::string source = dir.Write("source", "new");
  // Longer than the source on purpose: written over without truncation, it would read "newer and
  // longer".
  const std::string target = dir.Write("target", "older and longer");

  EXPECT_THROW(CopyRegularFile(W(source), W(target), false), exception::FileAlreadyExists);
  EXPECT_EQ(TempDir::Read(target), "older and longer");

  CopyRegularFile(W(source), W(target), true);
  EXPECT_EQ(TempDir::Read(target), "new");  // truncated first

  CopyRegularFile(W(source), W(dir.File("created")), false);
  EXPECT_EQ(TempDir::Read(dir.File("created")), "new");
  // Under umask 022 a file created with 0666 would end up as 0644, so 0600 shows that the copy
  // does not settle for default permissions.
  EXPECT_EQ(Mode(dir.File("created")), 0600);

  EXPECT_THROW(CopyRegularFile(W("source"), W(target), true), exception::InvalidArgument);
  EXPECT_THROW(CopyRegularFile(W(dir.File("missing")), W(dir.File("t2")), true), PosixError);
  // Overwriting was allowed, yet a missing source must not leave an empty target.
  EXPECT_FALSE(Exists(dir.File("t2")));
  // A source that cannot be read (a directory) leaves no new target behind.
  EXPECT_THROW(CopyRegularFile(W(dir.Path()), W(dir.File("t3")), false), exception::FileReadFailed);
  EXPECT_FALSE(Exists(dir.File("t3")));
}

// Other spellings of the same file must not truncate the source before it is read.
TEST(PathFilesTest, CopyOntoItselfKeepsTheSource) {
  TempDir dir;
  const std::string source = dir.Write("source", "precious");
  // A hard link is the same inode under another name. Neither comparing path text nor resolving
  // symbolic links reveals that; the device and inode numbers do.
  ASSERT_EQ(link(source.c_str(), dir.File("hard").c_str()), 0);
  ASSERT_EQ(symlink(source.c_str(), dir.File("soft").c_str()), 0);
  const std::string spellings[] = {source, dir.Path() + "//source", dir.Path() + "/./source",
                                   dir.File("hard"), dir.File("soft")};
  for (const std::string& other : spellings) {
    // Overwriting has to be allowed, because each spelling already exists and would otherwise be
    // refused with FileAlreadyExists before the case is reached.
    CopyRegularFile(W(source), W(other), true);
    EXPECT_EQ(TempDir::Read(source), "precious") << other;
  }
}

TEST(PathFilesTest, RenameWithinOneFileSystem) {
  TempDir dir;
  const std::string source = dir.Write("a", "data");
  RenameFile(W(source), W(source));  // equal paths do nothing
  EXPECT_TRUE(Exists(source));
  RenameFile(W(source), W(dir.File("b")));
  EXPECT_FALSE(Exists(source));
  EXPECT_EQ(TempDir::Read(dir.File("b")), "data");
  EXPECT_THROW(RenameFile(W("a"), W(dir.File("b"))), exception::InvalidArgument);
  EXPECT_THROW(RenameFile(W(dir.File("missing")), W(dir.File("c"))), PosixError);
}

// A second file system: a tmpfs in a private mount namespace when this process may make one
// (it is private to this test process), else /dev/shm when it differs from the temp directory.
class CrossFileSystemTest : public ::testing::Test {
 protected:
  // Leaves other_ naming a directory on another file system, or skips the test. The tmpfs comes
  // first because its size is known; /dev/shm serves when the process lacks the privilege to
  // unshare or mount.
  void SetUp() override {
    mountPoint_ = dir_.File("tmpfs");
    ASSERT_EQ(mkdir(mountPoint_.c_str(), 0700), 0);
    // The order matters: after unshare the mounts may still propagate to the parent namespace, so
    // the whole tree is made private before the tmpfs is mounted.
    if (unshare(CLONE_NEWNS) == 0 &&
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
        mount("tmpfs", mountPoint_.c_str(), "tmpfs", 0, "size=256k") == 0) {
      // Set only once all three calls have succeeded, so that TearDown does not unmount a plain
      // directory and the full-disk test knows that the size limit applies.
      mounted_ = true;
      other_ = mountPoint_;
      return;
    }
    struct stat a, b;
    // Different st_dev values mean different file systems, between which rename fails with EXDEV.
    if (stat("/dev/shm", &a) == 0 && stat(dir_.Path().c_str(), &b) == 0 && a.st_dev != b.st_dev &&
        access("/dev/shm", W_OK) == 0) {
      // A writable array, because mkdtemp replaces the X characters in place.
      char tmpl[] = "/dev/shm/vqzel-test-XXXXXX";
      if (mkdtemp(tmpl) != nullptr) {
        shmDir_ = tmpl;
        other_ = shmDir_;
        return;
      }
    }
    GTEST_SKIP() << "no second file system: cannot mount a tmpfs and /dev/shm is on the same one";
  }
  // Runs after a skipped SetUp as well, so it relies on mounted_ and shmDir_ to tell what was
  // really set up.
  void TearDown() override {
    // Must come before the members are destroyed, since a directory cannot be removed while
    // something is mounted on it. MNT_DETACH works even if the mount is still busy.
    if (mounted_) umount2(mountPoint_.c_str(), MNT_DETACH);
    if (!shmDir_.empty()) {
      // rmdir needs an empty directory. Unlinking the entries is enough as long as the tests
      // create no subdirectories in other_.
      for (const std::string& name : Names(shmDir_)) unlink((shmDir_ + "/" + name).c_str());
      rmdir(shmDir_.c_str());
    }
  }

  TempDir dir_;
  std::string mountPoint_;
  std::string other_;
  std::string shmDir_;
  bool mounted_ = false;
};

TEST_F(CrossFileSystemTest, MovesByCopyAndDelete) {
  ScopedUmask mask(022);
  const std::string source = dir_.Write("source", "moved across");
  const std::string target = other_ + "/target";
  {
    FILE* f = std::fopen(target.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("old target", f);
    // Closing flushes the old content to the file before RenameFile has to replace it.
    std::fclose(f);
  }
  // A plain rename cannot cross file systems, so the data has to be copied and the source deleted;
  // the checks below look at both ends.
  RenameFile(W(source), W(target));
  EXPECT_FALSE(Exists(source));
  EXPECT_EQ(TempDir::Read(target), "moved across");
  EXPECT_EQ(Mode(target), 0600);
  EXPECT_EQ(Names(other_), std::vector<std::string>{"target"});  // no temporary file left

  // Into a new name as well.
  const std::string second = dir_.Write("second", "2");
  RenameFile(W(second), W(other_ + "/new"));
  EXPECT_EQ(TempDir::Read(other_ + "/new"), "2");
}

// The copy cannot complete (the tmpfs is full): the old target and the source stay as they were.
TEST_F(CrossFileSystemTest, FailedCopyKeepsTargetAndSource) {
  // With the /dev/shm fallback the fixture sets no size limit, so the copy would probably succeed.
  if (!mounted_) GTEST_SKIP() << "needs a small tmpfs to fill";
  // 1 << 20 is 1048576 bytes, four times the 262144 bytes of the tmpfs, so the copy runs out of
  // space partway.
  const std::string big(1 << 20, 'b');
  const std::string source = dir_.Write("big", big);
  const std::string target = other_ + "/target";
  {
    FILE* f = std::fopen(target.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("old target", f);
    std::fclose(f);
  }
  EXPECT_THROW(RenameFile(W(source), W(target)), exception::Exception);
  // Holds only if the old target is left alone until the new data is complete; truncating it first
  // would lose it here.
  EXPECT_EQ(TempDir::Read(target), "old target");
  EXPECT_EQ(TempDir::Read(source), big);
  // The partly written copy must be removed too, or it would go on filling the file system.
  EXPECT_EQ(Names(other_), std::vector<std::string>{"target"});
}

TEST(PathFilesTest, SymbolicLinks) {
  TempDir dir;
  const WideString link = W(dir.File("link"));
  // 603 characters. readlink cuts long text silently, so a reader with too small a buffer would
  // return a shortened target. The target need not exist, as a link merely stores its text.
  const std::string longTarget = "/" + std::string(600, 'x') + "/y";
  MakeSymbolicLink(link, W(longTarget));
  EXPECT_TRUE(IsLink(dir.File("link")));
  const WideString text = ReadSymbolicLink(link);
  // Widening char by char is correct only because the target is pure ASCII.
  EXPECT_EQ(std::wstring(text.Data(), text.Length()),
            std::wstring(longTarget.begin(), longTarget.end()));
  EXPECT_THROW(MakeSymbolicLink(link, W("/elsewhere")), PosixError);  // exists
  EXPECT_THROW(ReadSymbolicLink(W(dir.Write("plain", ""))), exception::InvalidArgument);
  EXPECT_THROW(ReadSymbolicLink(W("link")), exception::InvalidArgument);
}

TEST(PathFilesTest, UniqueTempFileIsCreated) {
  TempDir dir;
  const WideString a = GetUniqueTempFileName(W("pre"), W(dir.Path()));
  const WideString b = GetUniqueTempFileName(W("pre"), W(dir.Path()));
  EXPECT_NE(std::wstring(a.Data()), std::wstring(b.Data()));
  for (const WideString* name : {&a, &b}) {
    const std::string narrow(ToNarrowPath(*name).Data());
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(narrow.rfind(dir.Path() + "/pre", 0), 0u) << narrow;
    EXPECT_TRUE(Exists(narrow));  // created, so no one else can take the name
    EXPECT_EQ(Mode(narrow), 0600);
    EXPECT_EQ(TempDir::Read(narrow), "");
  }
  {
    testing::ScopedEnv tmp("TMPDIR", dir.Path().c_str());
    // An empty directory argument selects the temporary directory, here the one that TMPDIR names.
    const WideString c = GetUniqueTempFileName(W("t"), WideString());
    EXPECT_EQ(GetParentDirectory(c), W(dir.Path()));
  }
  EXPECT_THROW(GetUniqueTempFileName(WideString(), W(dir.Path())), exception::InvalidArgument);
  // A prefix with a separator could place the file outside the given directory, so it is refused.
  EXPECT_THROW(GetUniqueTempFileName(W("../up"), W(dir.Path())), exception::InvalidArgument);
  EXPECT_THROW(GetUniqueTempFileName(W("p"), W("relative")), exception::InvalidArgument);
  // An absolute but missing directory gets its own exception type, distinct from the one for a
  // relative path.
  EXPECT_THROW(GetUniqueTempFileName(W("p"), W(dir.File("missing"))),
               exception::NonexistentException);
}

}  // namespace
}  // namespace osdep
}  // namespace zel
}  // namespace vq
