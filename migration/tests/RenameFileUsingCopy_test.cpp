/*
 * Checks moving a file by copying it and then deleting the source, together with the table that
 * turns an errno value into a 32-bit status. Most tests make files in a temporary directory, call
 * the function once per scenario, then look at both ends: the target's content and whether the
 * source is still there. Failure cases compare the returned status with a table value. A read-only
 * file system and a lack of permission cannot be set up inside the test process itself, so those
 * two scenarios run in child processes and report back through text or an exit code.
 */
#include "migration/RenameFileUsingCopy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "migration/ErrorTable.h"
#include "migration/tests/PrivateMounts.h"
#include "vq/zel/osdep/tests/TempDir.h"

namespace {

using vq::migration::RenameFileUsingCopy;
using vq::migration::StatusFromOSError;
using vq::zel::testing::TempDir;
using vqmig_testing::Exists;

TEST(ErrorTableTest, MapsTheSpecialErrorsAndEverythingElseToFailure) {
  // EPERM and EACCES share one status, and an error without an entry of its own gets 0x80004005.
  // Zero is such an error too, so the table never yields success, even when errno was not set.
  const struct {
    int error;
    uint32_t status;
  } cases[] = {{EPERM, 0x80070005u},  {EACCES, 0x80070005u}, {EINTR, 0x800407E3u},
               {ENOMEM, 0x8007000Eu}, {ENOTDIR, 0x800407FFu}, {EINVAL, 0x80070057u},
               {ENOENT, 0x80004005u}, {EEXIST, 0x80004005u},  {0, 0x80004005u},
               {ENOSPC, 0x80004005u}, {EROFS, 0x80004005u}};
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<uint32_t>(StatusFromOSError(c.error)), c.status) << c.error;
  }
}

TEST(RenameFileUsingCopyTest, CopiesBytesAndModeThenDeletesTheSource) {
  TempDir dir;
  const std::string bytes(200000, 'q');
  // The empty case covers a source with no bytes to copy, which must still produce a target; the
  // other spans many pages.
  const struct {
    const char* name;
    std::string content;
  } cases[] = {{"empty", ""}, {"large", bytes}};
  for (const auto& c : cases) {
    const std::string source = dir.Write(std::string(c.name) + ".src", c.content);
    chmod(source.c_str(), 0640);
    const std::string target = dir.File(std::string(c.name) + ".dst");
    ASSERT_EQ(RenameFileUsingCopy(source.c_str(), target.c_str()), 0) << c.name;
    EXPECT_FALSE(Exists(source)) << c.name;
    EXPECT_EQ(TempDir::Read(target), c.content) << c.name;
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u & ~static_cast<unsigned>(umask(umask(0)))) << c.name;
  }
}

TEST(RenameFileUsingCopyTest, FailuresReturnTheTableStatusAndKeepTheSource) {
  TempDir dir;
  const std::string source = dir.Write("src", "data");
  EXPECT_EQ(RenameFileUsingCopy(dir.File("missing").c_str(), dir.File("dst").c_str()),
            static_cast<int32_t>(0x80004005u));
  EXPECT_FALSE(Exists(dir.File("dst")));
  // Here the source is readable and the target's parent is missing, so the failure comes from the
  // target side. ENOENT gives the same status as for a missing source.
  EXPECT_EQ(RenameFileUsingCopy(source.c_str(), dir.File("no/such/dir/dst").c_str()),
            static_cast<int32_t>(0x80004005u));
  EXPECT_EQ(TempDir::Read(source), "data");
}

// A link planted at the target's name is replaced, never written through.
TEST(RenameFileUsingCopyTest, TargetSymlinkIsReplacedNotFollowed) {
  TempDir dir;
  const std::string victim = dir.Write("victim", "keep me");
  const std::string source = dir.Write("src", "new");
  const std::string target = dir.File("dst.tmp");
  ASSERT_EQ(symlink(victim.c_str(), target.c_str()), 0);
  ASSERT_EQ(RenameFileUsingCopy(source.c_str(), target.c_str()), 0);
  EXPECT_EQ(TempDir::Read(victim), "keep me");
  struct stat st;
  // lstat looks at the name itself. With stat, a link left in place would pass as a regular file,
  // because the victim is one.
  ASSERT_EQ(lstat(target.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(TempDir::Read(target), "new");
}

// sysfs files report a size of a page but hold less: the copy ends early and must fail instead of
// asking for the missing bytes forever.
TEST(RenameFileUsingCopyTest, SourceShorterThanItsSizeFailsAndRemovesThePartialTarget) {
  const char* source = "/sys/kernel/uevent_seqnum";
  struct stat st;
  // The file holds one decimal counter, at most 20 digits and a newline, so a reported size above
  // 64 is sure to exceed the content.
  if (stat(source, &st) != 0 || st.st_size <= 64) GTEST_SKIP() << "no sysfs file to shrink";
  TempDir dir;
  const std::string target = dir.File("dst");
  EXPECT_EQ(RenameFileUsingCopy(source, target.c_str()), static_cast<int32_t>(0x80004005u));
  EXPECT_FALSE(Exists(target));
  EXPECT_TRUE(Exists(source));
}

TEST(RenameFileUsingCopyTest, ReadOnlyTargetFileSystemFails) {
  // The body runs in a forked child, where gtest expectations would not reach the parent; failures
  // are therefore gathered as text and returned, and empty text means a pass.
  VQMIG_EXPECT_WITH_PRIVATE_MOUNTS([](vqmig_testing::MountSpace& space) {
    vqmig_testing::Failures f;
    const std::string source = space.Stage() + "/src";
    vqmig_testing::WriteFile(source, "data");
    const std::string readOnly = space.Stage() + "/ro";
    vqmig_testing::MakeDirectories(readOnly);
    space.Tmpfs(readOnly, "size=64k");
    // The directory gets its own tmpfs first, so that this remount makes only that mount
    // read-only. The stage with the source stays writable, which means the source could be deleted
    // and the check that it is kept has a meaning.
    if (mount(nullptr, readOnly.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
      throw vqmig_testing::Skip("remount read-only failed");
    }
    const int32_t status = RenameFileUsingCopy(source.c_str(), (readOnly + "/dst").c_str());
    f.Expect(status == static_cast<int32_t>(0x80004005u), "EROFS gives 0x80004005");
    f.Expect(vqmig_testing::ReadFile(source) == "data", "source kept");
    return f.Text();
  });
}

// Tests run as root; a child that has dropped to an unprivileged user meets EACCES.
TEST(RenameFileUsingCopyTest, AccessDeniedForAnUnprivilegedUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to drop privileges";
  TempDir dir;
  // The unprivileged child must be able to reach and read the source. Otherwise EACCES would
  // already come from there, giving the same status without the target directory being tested.
  chmod(dir.Path().c_str(), 0755);
  const std::string source = dir.Write("src", "data");
  chmod(source.c_str(), 0644);
  const std::string closed = dir.File("closed");
  ASSERT_EQ(mkdir(closed.c_str(), 0755), 0);
  const std::string target = closed + "/dst";
  const pid_t pid = fork();
  if (pid == 0) {
    // The group goes first, since setgid is no longer permitted once the user is not root. _exit
    // skips destructors and exit handlers, so the child leaves the temporary directory and gtest's
    // state to the parent. Exit code 2 means the drop failed, 1 an unexpected status.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    _exit(RenameFileUsingCopy(source.c_str(), target.c_str()) == static_cast<int32_t>(0x80070005u)
              ? 0
              : 1);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // A child killed by a signal has no exit code to compare, so that case stops here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(Exists(target));
  EXPECT_EQ(TempDir::Read(source), "data");
}

}  // namespace
