// Which closes sync their file is seen through this program's own fsync, placed in front of the
// C library's (symbol interposition); it records the descriptor and passes the call on.
#include "vq/zel/osdep/CloseFile.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "vq/zel/osdep/BinaryFile.h"
#include "vq/zel/osdep/RealTimeKernel.h"
#include "vq/zel/osdep/TextFile.h"
#include "vq/zel/osdep/tests/TempDir.h"

namespace {

// Tests set this to zero just before the close they watch, so that earlier syncs are not counted.
std::atomic<int> g_syncs{0};
std::atomic<int> g_lastSynced{-1};

}  // namespace

// C linkage gives this function the plain name that calls to fsync resolve to.
extern "C" int fsync(int fd) {
  using Fn = int (*)(int);
  // Threads that arrive together may each look the function up, but they store the same address,
  // so no lock is needed.
  static std::atomic<Fn> real{nullptr};
  Fn f = real.load();
  if (f == nullptr) {
    // RTLD_NEXT searches after this program; a normal lookup could find this function again and
    // recurse without end.
    f = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "fsync"));
    real.store(f);
  }
  g_syncs.fetch_add(1);
  g_lastSynced.store(fd);
  return f(fd);
}

using namespace vq::zel::osdep;
using vq::zel::WideString;
using vq::zel::testing::TempDir;

class CloseFileTest : public ::testing::Test {
 protected:
  // Runs even when an ASSERT ends a test early, so a forced kernel answer does not reach the next
  // test.
  void TearDown() override { ResetRealTimeKernelForTesting(); }
  TempDir dir_;
};

TEST_F(CloseFileTest, DescriptorSyncedOnlyWhenWritableOnRealTimeKernel) {
  const std::string path = dir_.Write("f", "data");
  struct Row {
    bool realTime;
    int flags;
    bool synced;
  };
  // A sync is expected in two of the six combinations: both conditions must hold.
  const Row rows[] = {
      {true, O_RDONLY, false}, {true, O_WRONLY, true}, {true, O_RDWR, true},
      {false, O_RDONLY, false}, {false, O_WRONLY, false}, {false, O_RDWR, false},
  };
  for (const Row& row : rows) {
    ForceRealTimeKernelForTesting(row.realTime);
    const int fd = open(path.c_str(), row.flags);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(IsOpenForWriting(fd), row.flags != O_RDONLY);
    g_syncs = 0;
    g_lastSynced = -1;
    EXPECT_EQ(CloseDescriptor(fd), 0);
    EXPECT_EQ(g_syncs.load(), row.synced ? 1 : 0) << row.realTime << ' ' << row.flags;
    if (row.synced) {
      EXPECT_EQ(g_lastSynced.load(), fd);
    }
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);  // closed in every case
  }
}

TEST_F(CloseFileTest, FailuresAreReported) {
  ForceRealTimeKernelForTesting(false);
  EXPECT_EQ(CloseDescriptor(-1), -1);
  EXPECT_EQ(errno, EBADF);
  // A descriptor whose mode cannot be read counts as writable.
  EXPECT_TRUE(IsOpenForWriting(-1));
  // Repeated with the real-time answer because a descriptor that counts as writable is then one to
  // sync, and the caller must still see EBADF.
  ForceRealTimeKernelForTesting(true);
  EXPECT_EQ(CloseDescriptor(-1), -1);
  EXPECT_EQ(errno, EBADF);
}

TEST_F(CloseFileTest, StreamSyncedOnlyWhenWritableOnRealTimeKernel) {
  const std::string path = dir_.File("s");
  ForceRealTimeKernelForTesting(true);
  FILE* out = fopen(path.c_str(), "w");
  ASSERT_NE(out, nullptr);
  // Eight bytes, small enough to stay in the stream's buffer until the close.
  fputs("buffered", out);
  g_syncs = 0;
  EXPECT_EQ(CloseStream(out), 0);
  EXPECT_EQ(g_syncs.load(), 1);
  EXPECT_EQ(TempDir::Read(path), "buffered");  // flushed before the sync

  FILE* in = fopen(path.c_str(), "r");
  ASSERT_NE(in, nullptr);
  g_syncs = 0;
  EXPECT_EQ(CloseStream(in), 0);
  EXPECT_EQ(g_syncs.load(), 0);

  ForceRealTimeKernelForTesting(false);
  // Append mode is writable too, so the zero below comes from the kernel setting and not from the
  // mode.
  out = fopen(path.c_str(), "a");
  g_syncs = 0;
  EXPECT_EQ(CloseStream(out), 0);
  EXPECT_EQ(g_syncs.load(), 0);
}

TEST_F(CloseFileTest, FileClassesSyncBeforeCloseOnRealTimeKernel) {
  ForceRealTimeKernelForTesting(true);
  const std::string path = dir_.File("classes");
  // Set once for the whole test: the expected counts accumulate as 1, 2 and again 2.
  g_syncs = 0;
  {
    TextFile text(path.c_str(), TextFile::kWrite);
    text.Write("t", 1);
  }
  EXPECT_EQ(g_syncs.load(), 1);
  {
    // Opened without kTruncate, so "b" overwrites the "t" at position 0 and the file ends as "b",
    // not "tb".
    BinaryFile binary(WideString(path.c_str()), BinaryFile::kWrite);
    binary.Write("b", 1);
  }
  EXPECT_EQ(g_syncs.load(), 2);
  {
    BinaryFile reader(WideString(path.c_str()), BinaryFile::kRead);
    TextFile text(path.c_str(), TextFile::kRead);
  }
  EXPECT_EQ(g_syncs.load(), 2);
  EXPECT_EQ(TempDir::Read(path), "b");
}
