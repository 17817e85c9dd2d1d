/*
 * Checks TextFile against real files in a TempDir: opening, reading lines, the effect of each
 * mode, and writing with a flush. Failures to open are tested both ways, as a thrown PosixError
 * and, with true as third constructor argument, as a closed object plus errno. Most tests prepare
 * a file with TempDir::Write, run TextFile on it and compare results; written content is read back
 * through TempDir::Read, independently of the class. Output must be flushed or closed before that
 * comparison.
 */
#include "vq/zel/osdep/TextFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "vq/zel/osdep/OSException.h"
#include "vq/zel/osdep/tests/TempDir.h"

using vq::zel::NarrowString;
using vq::zel::osdep::PosixError;
using vq::zel::osdep::TextFile;
using vq::zel::testing::TempDir;

namespace {

std::string Str(const NarrowString& s) { return std::string(s.Data(), s.Length()); }

}  // namespace

TEST(TextFile, MissingFileThrowsOrStaysClosed) {
  TempDir dir;
  const std::string missing = dir.File("missing.txt");
  try {
    TextFile f(missing.c_str(), TextFile::kRead);
    FAIL() << "opened a missing file";
  } catch (const PosixError& e) {
    EXPECT_EQ(e.GetOSError(), ENOENT);
    EXPECT_EQ(e.GetCode(), 7);
    EXPECT_STREQ(e.what(), strerror(ENOENT));
    EXPECT_EQ(e.GetLine(), 120);
    EXPECT_STREQ(e.GetFile(), "vq/zel/osdep/TextFile");
  }
  TextFile quiet(missing.c_str(), TextFile::kRead, true);
  // Read straight after the constructor, before another call can overwrite errno.
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(quiet.IsOpen());
  EXPECT_EQ(Str(quiet.ReadLine()), "");
  EXPECT_EQ(quiet.Write("x", 1), -1);
  EXPECT_EQ(quiet.Flush(), -1);
  EXPECT_EQ(quiet.Close(), -1);
}

// The file exists, so the refusal comes from mode index 6 and not from the path.
TEST(TextFile, BadModeIndexIsRefused) {
  TempDir dir;
  const std::string path = dir.Write("a.txt", "abc");
  try {
    TextFile f(path.c_str(), 6);
    FAIL();
  } catch (const PosixError& e) {
    EXPECT_EQ(e.GetOSError(), EINVAL);
  }
  TextFile quiet(path.c_str(), 6, true);
  EXPECT_FALSE(quiet.IsOpen());
  EXPECT_EQ(errno, EINVAL);
}

// The first call that reaches the end of the file adds a newline to what it has, and later calls
// return nothing. For "a\nb" the second call gives "b\n" and the third "". For "a\nb\n" the end is
// met only by the third call, which has no text and so gives a lone "\n".
TEST(TextFile, ReadLineSequences) {
  struct Row {
    const char* content;
    std::vector<std::string> lines;  // every call until the first empty result
  };
  const Row rows[] = {
      {"a\nb\n", {"a\n", "b\n", "\n", ""}},
      {"a\nb", {"a\n", "b\n", ""}},
      {"", {"\n", ""}},
      {"\n\n", {"\n", "\n", "\n", ""}},
      {"one line with spaces\r\n", {"one line with spaces\r\n", "\n", ""}},
  };
  TempDir dir;
  for (const Row& row : rows) {
    const std::string path = dir.Write("lines.txt", row.content);
    TextFile f(path.c_str(), TextFile::kRead);
    for (const std::string& expected : row.lines) {
      EXPECT_EQ(Str(f.ReadLine()), expected) << '"' << row.content << '"';
    }
    EXPECT_EQ(Str(f.ReadLine()), "");  // stays empty
  }
}

TEST(TextFile, ReadLineKeepsEmbeddedNulAndLongLines) {
  TempDir dir;
  // The explicit length is needed because construction from the bare literal would stop at the
  // NUL.
  std::string content("x\0y\n", 4);
  content += std::string(100000, 'z') + "\n";
  const std::string path = dir.Write("long.txt", content);
  TextFile f(path.c_str(), TextFile::kRead);
  EXPECT_EQ(Str(f.ReadLine()), std::string("x\0y\n", 4));
  EXPECT_EQ(f.ReadLine().Length(), 100001u);
}

TEST(TextFile, ModesWriteWhereTheyShould) {
  struct Row {
    uint32_t mode;
    const char* after;  // file content after writing "XY" to a file holding "abc"
  };
  const Row rows[] = {
      {TextFile::kReadUpdate, "XYc"},
      {TextFile::kWrite, "XY"},
      {TextFile::kWriteUpdate, "XY"},
      {TextFile::kAppend, "abcXY"},
      {TextFile::kAppendUpdate, "abcXY"},
  };
  TempDir dir;
  for (const Row& row : rows) {
    // Restores "abc" for every row, since the previous mode has changed the file. kReadUpdate
    // overwrites from the start without truncating, hence "XYc".
    const std::string path = dir.Write("m.txt", "abc");
    {
      TextFile f(path.c_str(), row.mode);
      EXPECT_EQ(f.Write("XY", 2), 2);
      EXPECT_EQ(f.Close(), 0);
    }
    EXPECT_EQ(TempDir::Read(path), row.after) << "mode " << row.mode;
  }
  const std::string path = dir.Write("r.txt", "abc");
  TextFile readOnly(path.c_str(), TextFile::kRead);
  EXPECT_EQ(readOnly.Write("XY", 2), -1);
}

TEST(TextFile, WriteStringAndFlush) {
  TempDir dir;
  const std::string path = dir.File("w.txt");
  TextFile f(NarrowString(path.c_str()), TextFile::kWrite);
  EXPECT_EQ(f.WriteString(NarrowString("hello\n")), 6);
  EXPECT_EQ(f.Flush(), 0);
  EXPECT_EQ(TempDir::Read(path), "hello\n");  // visible after the flush, before the close
  EXPECT_EQ(f.Write("", 0), 0);
  // 0x80000000 is one more than the largest int32_t, 2147483647. The size must be refused before
  // the data is touched, as "x" holds just two bytes.
  EXPECT_THROW(f.Write("x", 0x80000000u), vq::zel::exception::OutOfRange);
  f.Close();
  // Unchanged content shows that neither the empty nor the refused write added anything.
  EXPECT_EQ(TempDir::Read(path), "hello\n");
}
