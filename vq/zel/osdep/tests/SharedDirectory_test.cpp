// Shared directories and files: locations, permissions whatever the umask, directories and files
// of other users, and links, FIFOs and hard links planted where a shared file or directory goes.
#include "vq/zel/osdep/CreateSharedUnixDir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "vq/zel/exception.h"
#include "vq/zel/osdep/CreateSharedUnixFile.h"
#include "vq/zel/osdep/FileExceptions.h"
#include "vq/zel/osdep/FixedPath.h"
#include "vq/zel/osdep/OSException.h"
#include "vq/zel/osdep/tests/PathTestSupport.h"
#include "vq/zel/osdep/tests/TempDir.h"

namespace vq {
namespace zel {
namespace osdep {
namespace {

using testing::Exists;
using testing::Mode;
using testing::ScopedEnv;
using testing::ScopedUmask;
using testing::TempDir;
using testing::W;

TEST(SharedDirectoryTest, BaseDirectory) {
  TempDir dir;
  {
    ScopedEnv base("VQZELTMPSHAREDFILEDIR", dir.Path().c_str());
    EXPECT_EQ(GetSharedBaseDirectory(), W(dir.Path()));
  }
  // The prefix would be put in front of the fixed base, so it stays unset while the two fallback
  // cases, a relative value and no value, are checked.
  ScopedEnv prefix(kRootPrefixVariable, nullptr);
  {
    ScopedEnv base("VQZELTMPSHAREDFILEDIR", "relative/dir");
    EXPECT_EQ(GetSharedBaseDirectory(), W("/var/tmp/vqsys/shared"));
  }
  ScopedEnv base("VQZELTMPSHAREDFILEDIR", nullptr);
  EXPECT_EQ(GetSharedBaseDirectory(), W("/var/tmp/vqsys/shared"));
}

// The fixed base keeps its real value; the PC build's root prefix moves it into a temporary tree.
TEST(SharedDirectoryTest, RootPrefixMovesTheFixedBase) {
  TempDir dir;
  ScopedEnv base("VQZELTMPSHAREDFILEDIR", nullptr);
  // The prefix ends in a slash and the fixed path starts with one; the expected paths have a
  // single slash where they join.
  ScopedEnv prefix(kRootPrefixVariable, (dir.Path() + "/").c_str());
  ScopedUmask mask(022);
  // This call also creates the missing directories on the way, which the mode checks below rely
  // on; even under umask 022 they come out as 0777, not 0755.
  const NarrowString path = GetSharedFilePath(W("mutex"), W("db"));
  EXPECT_EQ(std::string(path.Data()), dir.Path() + "/var/tmp/vqsys/shared/mutex/db");
  EXPECT_EQ(Mode(dir.Path() + "/var/tmp/vqsys/shared/mutex"), 0777);
  EXPECT_EQ(Mode(dir.Path() + "/var"), 0777);
  EXPECT_EQ(std::string(FixedPath("/etc/vqsys/x.ini").Data()), dir.Path() + "/etc/vqsys/x.ini");
  // This hides the absolute prefix set above. Scopes unwind in reverse order, so the outer object
  // is the last to restore the variable.
  ScopedEnv relative(kRootPrefixVariable, "not/absolute");
  EXPECT_STREQ(FixedPath("/etc/vqsys/x.ini").Data(), "/etc/vqsys/x.ini");
}

TEST(SharedDirectoryTest, FileNamesCannotLeaveTheSubdirectory) {
  TempDir dir;
  ScopedEnv base("VQZELTMPSHAREDFILEDIR", dir.Path().c_str());
  // The length 3 is passed explicitly below because a C string would end at the embedded null,
  // leaving the acceptable name "a".
  const wchar_t nul[] = {L'a', L'\0', L'b'};
  const WideString bad[] = {W(""), W("."), W(".."), W("../escape"), W("a/b"), W("/abs"),
                            WideString(nul, 3)};
  for (const WideString& name : bad) {
    EXPECT_THROW(GetSharedFilePath(W("mutex"), name), exception::InvalidArgument);
  }
  // From the mutex subdirectory, "../escape" would land directly in the temporary directory, so
  // that is where a stray file would show.
  EXPECT_FALSE(Exists(dir.File("escape")));
}

TEST(SharedDirectoryTest, PermissionsIgnoreTheUmask) {
  TempDir dir;
  // Under this mask a plain mkdir with 0777 gives 0700 and a file asked for as 0666 gets 0600, so
  // the modes checked below cannot come from the creation calls alone.
  ScopedUmask mask(077);
  CreateSharedUnixDir(W(dir.File("a/b")));
  EXPECT_EQ(Mode(dir.File("a")), 0777);
  EXPECT_EQ(Mode(dir.File("a/b")), 0777);
  ASSERT_EQ(chmod(dir.File("a/b").c_str(), 0700), 0);
  CreateSharedUnixDir(W(dir.File("a/b/")));  // an existing directory is opened up again
  EXPECT_EQ(Mode(dir.File("a/b")), 0777);

  const int fd = CreateSharedUnixFile(dir.File("a/b/lock").c_str());
  ASSERT_GE(fd, 0);
  EXPECT_EQ(Mode(dir.File("a/b/lock")), 0666);
  // The descriptor must close on exec, or a program started later would inherit it and keep the
  // file open.
  EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  close(fd);

  dir.Write("file", "");
  EXPECT_THROW(CreateSharedUnixDir(W(dir.File("file"))), exception::ObjectAlreadyExists);
}

// Nothing planted in a shared directory can make its target world-writable.
TEST(SharedDirectoryTest, PlantedLinksAndFilesAreRefused) {
  TempDir dir;
  // The text and the 0600 mode are markers: a followed link would show up as changed permissions
  // or lost content.
  dir.Write("victim", "secret");
  ASSERT_EQ(chmod(dir.File("victim").c_str(), 0600), 0);
  ASSERT_EQ(mkdir(dir.File("victimdir").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(dir.File("shared").c_str(), 0777), 0);

  ASSERT_EQ(symlink(dir.File("victim").c_str(), dir.File("shared/link").c_str()), 0);
  EXPECT_THROW(CreateSharedUnixFile(dir.File("shared/link").c_str()), PosixError);
  // A hard link is an ordinary file name, so refusing symbolic links does not catch it. It shares
  // the victim's inode, and changing its mode would change the victim's too.
  ASSERT_EQ(link(dir.File("victim").c_str(), dir.File("shared/hard").c_str()), 0);
  EXPECT_THROW(CreateSharedUnixFile(dir.File("shared/hard").c_str()), PosixError);
  // Opening a FIFO for one direction can block until the other end is opened, so this case also
  // requires the refusal to come without waiting.
  ASSERT_EQ(mkfifo(dir.File("shared/fifo").c_str(), 0600), 0);
  EXPECT_THROW(CreateSharedUnixFile(dir.File("shared/fifo").c_str()), PosixError);
  EXPECT_EQ(Mode(dir.File("victim")), 0600);
  EXPECT_EQ(TempDir::Read(dir.File("victim")), "secret");

  ASSERT_EQ(symlink(dir.File("victimdir").c_str(), dir.File("shared/dirlink").c_str()), 0);
  // With a trailing slash, path lookup follows the link to the directory, while without it the
  // link itself can be examined; both spellings must be refused.
  EXPECT_THROW(CreateSharedUnixDir(W(dir.File("shared/dirlink/"))), PosixError);
  EXPECT_THROW(CreateSharedUnixDir(W(dir.File("shared/dirlink"))), PosixError);
  EXPECT_EQ(Mode(dir.File("victimdir")), 0700);
}

// Another user's shared directory and file (fchmod gives EPERM) are accepted as they are.
TEST(SharedDirectoryTest, OtherUsersDirectoryAndFileAreAccepted) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  TempDir dir;
  // The child runs under another user ID and needs search permission on this directory to reach
  // anything inside it.
  ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.File("shared").c_str(), 0777), 0);
  // The mode given to mkdir is reduced by the umask, so chmod sets the exact bits; fchmod does the
  // same for the lock file below.
  ASSERT_EQ(chmod(dir.File("shared").c_str(), 0777), 0);
  const int made = open(dir.File("shared/lock").c_str(), O_CREAT | O_RDWR, 0666);
  ASSERT_GE(made, 0);
  ASSERT_EQ(fchmod(made, 0666), 0);
  close(made);
  ASSERT_EQ(chmod(dir.File("shared").c_str(), 01777), 0);  // sticky: still 0777 for the others

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group IDs go first, since giving up root's user ID also gives up the right to change
    // them. Exit status 10 marks a failed switch, 11 an exception from the calls under test.
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(10);
    try {
      CreateSharedUnixDir(W(dir.File("shared")));
      const int fd = CreateSharedUnixFile(dir.File("shared/lock").c_str());
      close(fd);
    } catch (...) {
      _exit(11);
    }
    // Leaving with _exit skips the destructors and the rest of the test run, which belong to the
    // parent; the temporary directory is still needed there.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Mode(dir.File("shared")), 01777);  // unchanged: it is not the child's
}

}  // namespace
}  // namespace osdep
}  // namespace zel
}  // namespace vq
