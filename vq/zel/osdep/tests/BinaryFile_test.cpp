/*
 * Exercises BinaryFile on real files in a temporary directory, and once on a pipe. A typical test
 * opens a prepared file, makes a call and then checks the returned count, the buffer and the
 * position, which Seek(0, SEEK_CUR) reports without moving it. Failed reads, writes and seeks give
 * -1, while Flush, Truncate and a constructor not asked to be quiet throw PosixError. Writers sit
 * in inner blocks because leaving the block closes the file before its content is read back.
 */
#include "vq/zel/osdep/BinaryFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "vq/zel/osdep/OSException.h"
#include "vq/zel/osdep/tests/TempDir.h"

using vq::zel::AutoBuffer;
using vq::zel::ByteRange;
using vq::zel::WideString;
using vq::zel::osdep::BinaryFile;
using vq::zel::osdep::PosixError;
using vq::zel::testing::TempDir;

namespace {

// The conversion stops at the first NUL, so a path that holds one has to be built from an array
// and a length instead.
WideString W(const std::string& s) { return WideString(s.c_str()); }
// Takes the length from the buffer, so NUL bytes in the content are kept and compared.
std::string Bytes(const AutoBuffer& b) {
  return std::string(reinterpret_cast<const char*>(b.Data()), b.Size());
}

}  // namespace

TEST(BinaryFile, OpenModes) {
  TempDir dir;
  const std::string path = dir.File("new.bin");
  // A fixed mask makes the mode check below independent of the caller's environment. With 022 a
  // file created as 0666 would end up 0644, so finding 0600 shows that group and others were given
  // no access at creation.
  const mode_t oldMask = umask(022);
  {
    BinaryFile f(W(path), BinaryFile::kCreate | BinaryFile::kWrite);
    EXPECT_TRUE(f.IsOpen());
    EXPECT_EQ(f.Write("abcd", 4), 4);
    // Close-on-exec, so that started programs do not inherit it.
    EXPECT_NE(fcntl(f.Descriptor(), F_GETFD) & FD_CLOEXEC, 0);
    // Opening an open file is refused.
    EXPECT_EQ(f.OpenNoThrow(W(path), BinaryFile::kRead), -1);
    EXPECT_EQ(errno, EINVAL);
  }
  // The mask belongs to the whole process, so it is put back before an ASSERT can leave the test.
  umask(oldMask);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  BinaryFile reader(W(path), BinaryFile::kRead);
  EXPECT_EQ(reader.Write("x", 1), -1);  // read-only
  char buffer[4];
  EXPECT_EQ(reader.Read(buffer, 4), 4);
  EXPECT_EQ(std::memcmp(buffer, "abcd", 4), 0);

  {
    // Nothing is written here: the empty file seen afterwards comes from the open flags alone.
    BinaryFile truncating(W(path), BinaryFile::kWrite | BinaryFile::kTruncate);
  }
  EXPECT_EQ(TempDir::Read(path), "");
  {
    BinaryFile both(W(path), BinaryFile::kReadWrite);
    EXPECT_EQ(both.Write("xyz", 3), 3);
    // The write left the position at 3, the end of the file, so reading the same bytes back needs
    // a seek first.
    EXPECT_EQ(both.Seek(0, SEEK_SET), 0);
    EXPECT_EQ(both.Read(buffer, 3), 3);
  }
}

TEST(BinaryFile, OpenFailureThrowsWithTheSystemError) {
  TempDir dir;
  try {
    BinaryFile f(W(dir.File("missing")), BinaryFile::kRead);
    FAIL();
  } catch (const PosixError& e) {
    EXPECT_EQ(e.GetOSError(), ENOENT);
    // Code, line and file name are compared as literals, so a change in what the constructor
    // throws shows up even when the system error stays the same.
    EXPECT_EQ(e.GetCode(), 7);
    EXPECT_EQ(e.GetLine(), 239);
    EXPECT_STREQ(e.GetFile(), "vq/zel/osdep/BinaryFile");
  }
  // With true as third argument the same failure leaves a closed object instead of throwing.
  BinaryFile quiet(W(dir.File("missing")), BinaryFile::kRead, true);
  EXPECT_FALSE(quiet.IsOpen());
}

TEST(BinaryFile, PathsThatDoNotConvertOpenNothing) {
  TempDir dir;
  // A lone surrogate has no narrow form in any code set; a NUL would end the path early.
  const WideString unconvertible = W(dir.Path()) + WideString(L"/bad\xD800.bin");
  const wchar_t withNul[] = L"/x\0y";
  // The five characters are '/', 'x', NUL, 'y' and the literal's own terminator.
  const WideString nul = W(dir.Path()) + WideString(withNul, 5);
  struct Case {
    const WideString& path;
    int error;
  };
  for (const Case& c : {Case{unconvertible, EILSEQ}, Case{nul, EINVAL}}) {
    BinaryFile f;
    // kCreate matters here: a path that was shortened or altered on conversion would leave a file
    // behind, which the access checks at the end would find.
    EXPECT_EQ(f.OpenNoThrow(c.path, BinaryFile::kCreate | BinaryFile::kWrite), -1);
    EXPECT_EQ(errno, c.error);
    EXPECT_FALSE(f.IsOpen());
    try {
      BinaryFile thrown(c.path, BinaryFile::kCreate | BinaryFile::kWrite);
      FAIL();
    } catch (const PosixError& e) {
      EXPECT_EQ(e.GetOSError(), c.error);
    }
  }
  // Nothing was created under another name.
  EXPECT_NE(access(dir.File("bad?.bin").c_str(), F_OK), 0);
  // "x" is the name that would remain if the path were cut at its NUL.
  EXPECT_NE(access(dir.File("x").c_str(), F_OK), 0);
}

TEST(BinaryFile, SeekThatCannotBeReportedLeavesThePosition) {
  TempDir dir;
  BinaryFile f(W(dir.Write("f.bin", "12345")), BinaryFile::kRead);
  ASSERT_EQ(f.Seek(3, SEEK_SET), 3);
  // Cleared so that a value left by an earlier call cannot pass for EOVERFLOW.
  errno = 0;
  EXPECT_EQ(f.Seek(0x7FFFFFFF, SEEK_CUR), -1);  // 0x80000002 does not fit int32
  EXPECT_EQ(errno, EOVERFLOW);
  // The system itself accepts a position far beyond the end of a regular file, so a result of 3
  // means that the refused move did not remain in effect.
  EXPECT_EQ(f.Seek(0, SEEK_CUR), 3);
  EXPECT_EQ(f.Seek(-4, SEEK_SET), -1);  // refused by the system
  EXPECT_EQ(f.Seek(0, SEEK_CUR), 3);
}

TEST(BinaryFile, ClosedFileGivesMinusOne) {
  BinaryFile f;
  char b[4];
  AutoBuffer buffer;
  EXPECT_EQ(f.Read(b, 4), -1);
  EXPECT_EQ(f.Write(b, 4), -1);
  EXPECT_EQ(f.ReadSome(b, 4), -1);
  EXPECT_EQ(f.WriteSome(b, 4), -1);
  EXPECT_EQ(f.Seek(0, SEEK_SET), -1);
  EXPECT_EQ(f.ReadAppend(buffer, 4), -1);
  EXPECT_EQ(f.ReadSizedBlock(buffer, false), -1);
  EXPECT_EQ(f.WriteSizedBlock(ByteRange{nullptr, 0}, false), -1);
  EXPECT_EQ(f.Close(), -1);
  EXPECT_EQ(buffer.Size(), 0u);
  // Flush has no return value to carry a failure, so a closed file is reported by exception,
  // unlike in the calls above.
  try {
    f.Flush();
    FAIL();
  } catch (const PosixError& e) {
    EXPECT_EQ(e.GetLine(), 444);
    EXPECT_EQ(e.GetOSError(), EBADF);
  }
}

TEST(BinaryFile, ShortReadFailsAndLeavesThePosition) {
  TempDir dir;
  const std::string path = dir.Write("four.bin", "1234");
  BinaryFile f(W(path), BinaryFile::kRead);
  char buffer[10];
  // Read is all or nothing: 4 of the 10 bytes exist, yet the result is -1 and the position returns
  // to where the call began.
  EXPECT_EQ(f.Read(buffer, 10), -1);
  EXPECT_EQ(f.Seek(0, SEEK_CUR), 0);
  EXPECT_EQ(f.Seek(1, SEEK_SET), 1);
  EXPECT_EQ(f.Read(buffer, 10), -1);
  EXPECT_EQ(f.Seek(0, SEEK_CUR), 1);
  // From position 1 exactly the three bytes "234" remain, so this read succeeds and ends at the
  // end of the file.
  EXPECT_EQ(f.Read(buffer, 3), 3);
  EXPECT_EQ(f.Read(buffer, 0), 0);
  EXPECT_EQ(f.ReadSome(buffer, 10), 0);  // end of file
  // 0x80000000 is one more than the largest int32, the type in which counts are returned.
  EXPECT_THROW(f.Read(buffer, 0x80000000u), vq::zel::exception::OutOfRange);
  try {
    // The file is read-only, so a write that was attempted would give -1. The exception shows that
    // the length is checked first.
    f.Write(buffer, 0xFFFFFFFFu);
    FAIL();
  } catch (const vq::zel::exception::OutOfRange& e) {
    EXPECT_EQ(e.GetLine(), 112);
    EXPECT_STREQ(e.GetFile(), "vq/zel/NumericCast");
  }
}

TEST(BinaryFile, ReadAppendOneReadAndExactly) {
  TempDir dir;
  const std::string path = dir.Write("data.bin", "0123456789");
  BinaryFile f(W(path), BinaryFile::kRead);
  // The initial "ab" proves that reads add to the content rather than replace it.
  AutoBuffer buffer("ab", 2);
  EXPECT_EQ(f.ReadAppend(buffer, 4), 4);
  EXPECT_EQ(Bytes(buffer), "ab0123");
  EXPECT_EQ(f.ReadAppend(buffer, 100), 6);  // what is there
  EXPECT_EQ(Bytes(buffer), "ab0123456789");
  EXPECT_EQ(f.ReadAppend(buffer, 100), 0);  // end of file: nothing added
  EXPECT_EQ(buffer.Size(), 12u);

  f.Seek(5, SEEK_SET);
  AutoBuffer exact("x", 1);
  // Unlike ReadAppend, a shortfall here is a failure that leaves both buffer and position
  // unchanged, so the same pair can be used for the next call.
  EXPECT_EQ(f.ReadAppendExactly(exact, 6), -1);  // only 5 left
  EXPECT_EQ(Bytes(exact), "x");
  EXPECT_EQ(f.Seek(0, SEEK_CUR), 5);
  EXPECT_EQ(f.ReadAppendExactly(exact, 5), 5);
  EXPECT_EQ(Bytes(exact), "x56789");
}

TEST(BinaryFile, SizedBlocks) {
  TempDir dir;
  // The explicit 7 is needed because the text starts with NUL bytes: four bytes of length, holding
  // 3 with the highest byte first, then "abc".
  const std::string path = dir.Write("block.bin", std::string("\0\0\0\3abc", 7));
  BinaryFile f(W(path), BinaryFile::kRead);
  AutoBuffer buffer("<", 1);
  // Read as host (little-endian) order, the length is 0x03000000: more than the file holds.
  EXPECT_EQ(f.ReadSizedBlock(buffer, false), -1);
  EXPECT_EQ(f.Seek(0, SEEK_CUR), 0);
  EXPECT_EQ(Bytes(buffer), "<");
  // The count includes the length field, 4 + 3 = 7, but only the three content bytes reach the
  // buffer.
  EXPECT_EQ(f.ReadSizedBlock(buffer, true), 7);
  EXPECT_EQ(Bytes(buffer), "<abc");
  EXPECT_EQ(f.Seek(0, SEEK_CUR), 7);
  EXPECT_EQ(f.ReadSizedBlock(buffer, true), -1);  // nothing left
  EXPECT_EQ(f.Seek(0, SEEK_CUR), 7);

  // Round trips in both byte orders, and the bytes of the reversed form.
  const std::string out = dir.File("out.bin");
  {
    BinaryFile w(W(out), BinaryFile::kCreate | BinaryFile::kWrite);
    EXPECT_EQ(w.WriteSizedBlock(ByteRange{reinterpret_cast<const uint8_t*>("xyz"), 3}, true), 7);
    EXPECT_EQ(w.WriteSizedBlock(ByteRange{reinterpret_cast<const uint8_t*>("hello"), 5}, false), 9);
    // An empty block is still written as its four length bytes, and a null pointer is accepted
    // with size 0.
    EXPECT_EQ(w.WriteSizedBlock(ByteRange{nullptr, 0}, false), 4);
  }
  // Only the first block is compared byte by byte, since the length fields of the other two depend
  // on the host's byte order.
  EXPECT_EQ(TempDir::Read(out).substr(0, 7), std::string("\0\0\0\3xyz", 7));
  BinaryFile r(W(out), BinaryFile::kRead);
  AutoBuffer back;
  // The blocks do not record their byte order, so each must be read with the flag it was written
  // with.
  EXPECT_EQ(r.ReadSizedBlock(back, true), 7);
  EXPECT_EQ(r.ReadSizedBlock(back, false), 9);
  EXPECT_EQ(r.ReadSizedBlock(back, false), 4);
  EXPECT_EQ(Bytes(back), "xyzhello");
}

TEST(BinaryFile, SizedBlockLengthIsNotTrusted) {
  TempDir dir;
  struct Row {
    std::string bytes;
    bool reversed;
  };
  // Some literals are split because a, b and c are hex digits, which the escape before them would
  // otherwise take in.
  const Row rows[] = {
      {std::string("\xFF\xFF\xFF\xFF", 4), true},           // negative
      {std::string("\x7F\xFF\xFF\xFF" "abc", 7), true},     // 2 GiB announced, 3 bytes there
      {std::string("\0\0\0\x05" "abcd", 8), true},          // one byte short
      {std::string("\x7F\xFF\xFF\xFD" "abc", 7), true},     // length + 4 would not fit int32
  };
  for (const Row& row : rows) {
    const std::string path = dir.Write("lying.bin", row.bytes);
    BinaryFile f(W(path), BinaryFile::kRead);
    AutoBuffer buffer;
    EXPECT_EQ(f.ReadSizedBlock(buffer, row.reversed), -1);
    EXPECT_EQ(f.Seek(0, SEEK_CUR), 0);
    EXPECT_EQ(buffer.Size(), 0u);
    // Staying below 1 MiB shows that the announced length was checked against the file before
    // memory was reserved for it.
    EXPECT_LT(buffer.Capacity(), 1u << 20);
  }
}

// On a pipe the remaining size is unknown: a lying length must not size the buffer.
TEST(BinaryFile, SizedBlockFromAPipeGrowsOnlyWithWhatArrives) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::thread writer([fd = fds[1]] {
    const char header[4] = {0x40, 0, 0, 0};  // 1 GiB, big-endian
    (void)!write(fd, header, 4);
    (void)!write(fd, "only this", 9);
    // Closing the write end is what gives the reader an end of file; without it the read would
    // wait forever for the rest of the announced 1 GiB.
    close(fd);
  });
  BinaryFile f;
  // Adopt the read end through /proc so the class opens it as any path.
  ASSERT_EQ(f.OpenNoThrow(WideString(("/proc/self/fd/" + std::to_string(fds[0])).c_str()),
                          BinaryFile::kRead),
            0);
  // The path names this descriptor, so it must stay open until the open succeeds. From then on the
  // object holds one of its own.
  close(fds[0]);
  AutoBuffer buffer;
  EXPECT_EQ(f.ReadSizedBlock(buffer, true), -1);
  EXPECT_EQ(buffer.Size(), 0u);
  // Growth in steps is allowed, but 2 MiB is far below the announced 1 GiB.
  EXPECT_LE(buffer.Capacity(), 2u << 20);
  writer.join();
}

TEST(BinaryFile, TruncateAndFlush) {
  TempDir dir;
  const std::string path = dir.Write("t.bin", "0123456789");
  {
    BinaryFile f(W(path), BinaryFile::kReadWrite);
    f.Truncate(4);
    f.Flush();
  }
  EXPECT_EQ(TempDir::Read(path), "0123");
  BinaryFile readOnly(W(path), BinaryFile::kRead);
  try {
    // The system refuses to truncate through a descriptor not open for writing, and gives EINVAL
    // for it.
    readOnly.Truncate(1);
    FAIL();
  } catch (const PosixError& e) {
    EXPECT_EQ(e.GetLine(), 467);
    EXPECT_EQ(e.GetOSError(), EINVAL);
  }
}
