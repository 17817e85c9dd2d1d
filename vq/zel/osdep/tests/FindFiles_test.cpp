// The pattern search over real temporary directories.
#include "vq/zel/osdep/FindFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "vq/zel/exception.h"
#include "vq/zel/osdep/tests/PathTestSupport.h"
#include "vq/zel/osdep/tests/TempDir.h"
#include "vq/zel/tests/ScopedLocale.h"

namespace vq {
namespace zel {
namespace osdep {
namespace {

using testing::TempDir;
using testing::W;

// Directory order is not fixed, so results are sorted before they are compared with a literal
// list.
std::vector<std::wstring> Sorted(const Vector<WideString>& found) {
  std::vector<std::wstring> out;
  for (uint32_t i = 0; i < found.Size(); ++i) out.emplace_back(found[i].Data(), found[i].Length());
  std::sort(out.begin(), out.end());
  return out;
}

// Widens byte by byte, which is right only for ASCII names.
std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

class FindFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_.Path();
    dir_.Write("b.txt", "");
    dir_.Write("a.txt", "");
    dir_.Write(".hidden", "");
    ASSERT_EQ(mkdir(dir_.File("sub").c_str(), 0755), 0);
    // The target need not exist: the link must still be listed, and resolving it gives the text it
    // holds.
    ASSERT_EQ(symlink("/target/of/link", dir_.File("link").c_str()), 0);
  }
  std::wstring P(const std::string& name) const { return Wide(root_ + "/" + name); }

  TempDir dir_;
  std::string root_;
  FindFiles find_;
};

TEST_F(FindFilesTest, OptionBits) {
  const WideString all = W(root_ + "/*");
  // The star does not match a leading dot, so .hidden appears only with its option.
  EXPECT_EQ(Sorted(find_.Find(all, 0)),
            (std::vector<std::wstring>{P("a.txt"), P("b.txt"), P("link"), P("sub")}));
  EXPECT_EQ(Sorted(find_.Find(all, FindFiles::kIncludeHidden)),
            (std::vector<std::wstring>{P(".hidden"), P("a.txt"), P("b.txt"), P("link"), P("sub")}));
  // Directories are returned with a slash at the end; the link, which leads to no directory, is
  // left out.
  EXPECT_EQ(Sorted(find_.Find(all, FindFiles::kDirectoriesOnly)),
            (std::vector<std::wstring>{P("sub/")}));
  // The link is replaced by its target. It stands first because "/target" sorts before a root such
  // as "/tmp".
  EXPECT_EQ(Sorted(find_.Find(all, FindFiles::kResolveLinks)),
            (std::vector<std::wstring>{L"/target/of/link", P("a.txt"), P("b.txt"), P("sub")}));
  // The two dot entries are added to the result although "a.*" matches neither.
  EXPECT_EQ(Sorted(find_.Find(W(root_ + "/a.*"), FindFiles::kAddDotEntries)),
            (std::vector<std::wstring>{P("."), P(".."), P("a.txt")}));
  EXPECT_EQ(Sorted(find_.FindIgnoringErrors(W(root_ + "/?.txt"))),
            (std::vector<std::wstring>{P("a.txt"), P("b.txt")}));
}

TEST_F(FindFilesTest, NoMatchIsAnEmptyList) {
  EXPECT_EQ(find_.Find(W(root_ + "/nothing*"), 0).Size(), 0u);
  EXPECT_EQ(find_.Find(W(root_ + "/*"), FindFiles::kDirectoriesOnly | FindFiles::kAddDotEntries)
                .Size(),
            3u);  // sub/, ., ..
  // A relative pattern is searched from the working directory and gives an empty list too.
  EXPECT_EQ(find_.Find(W("relative*"), FindFiles::kDirectoriesOnly).Size(), 0u);
}

TEST(FindFilesEtcTest, DirectoriesOnlyUnderEtc) {
  const Vector<WideString> found = FindFiles().Find(WideString(L"/etc/*"), FindFiles::kDirectoriesOnly);
  ASSERT_GT(found.Size(), 0u);
  for (uint32_t i = 0; i < found.Size(); ++i) {
    const WideString& p = found[i];
    // Indexing from the end relies on no returned path being empty.
    EXPECT_EQ(p[p.Length() - 1], L'/');
    struct stat st;
    EXPECT_EQ(stat(testing::ToNarrowForTest(p).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
  }
}

// A directory named "a[1]" is searched by its name once escaped, never as the pattern "a1".
TEST(FindFilesEscapeTest, EscapedNamesMatchOnlyThemselves) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.File("a[1]").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.File("a1").c_str(), 0755), 0);
  // As a pattern "[1]" matches the single character 1, so an unescaped search would find this file
  // instead.
  dir.Write("a1/wrong", "");
  dir.Write("a[1]/right", "");
  dir.Write("star*", "");
  dir.Write("starX", "");
  // Only the directory is escaped; the star is added afterwards so that it keeps its meaning.
  const WideString escaped = FindFiles::EscapePattern(W(dir.Path() + "/a[1]"));
  EXPECT_EQ(Sorted(FindFiles().Find(escaped + L"/*", 0)),
            (std::vector<std::wstring>{Wide(dir.File("a[1]/right"))}));
  EXPECT_EQ(Sorted(FindFiles().Find(FindFiles::EscapePattern(W(dir.File("star*"))), 0)),
            (std::vector<std::wstring>{Wide(dir.File("star*"))}));
  // The backslash is doubled as well, otherwise it would act as an escape for the character after
  // it.
  const WideString text(L"a\\b*c?[d]");
  EXPECT_EQ(std::wstring(FindFiles::EscapePattern(text).Data()), L"a\\\\b\\*c\\?\\[d\\]");
}

// A match the locale cannot represent is refused instead of being returned as another path.
TEST(FindFilesLocaleTest, UndecodableMatchIsRefused) {
  ScopedLocale utf8("C.UTF-8");
  VQ_REQUIRE_LOCALE(utf8);
  TempDir dir;
  // A lone E9 byte starts a sequence in UTF-8 that is never completed, so the name has no wide
  // form.
  dir.Write("caf\xE9", "");
  EXPECT_THROW(FindFiles().Find(W(dir.Path() + "/*"), 0), exception::UnableToConvert);
  dir.Write("ok\xC3\xA9", "");
  // The undecodable name is still there, but "ok*" does not match it: a bad name affects only
  // searches that match it.
  EXPECT_EQ(FindFiles().Find(W(dir.Path() + "/ok*"), 0).Size(), 1u);
}

}  // namespace
}  // namespace osdep
}  // namespace zel
}  // namespace vq
