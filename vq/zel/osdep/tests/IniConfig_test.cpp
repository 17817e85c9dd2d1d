// The configuration accessor over real files in a temporary directory.
#include "vq/zel/osdep/IniConfig.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace vq {
namespace zel {
namespace osdep {
namespace {

// Exercises IniConfig against real files, each test in its own temporary directory. SetUp makes
// the directory and chooses a path in it without creating the file, so a test starts with no file
// unless it calls Write first. Tests then drive the accessor through Path and compare the raw
// bytes from Read with the expected text, which pins the file format as well as the values. Set
// calls change only the object in memory; Save puts them on disk, and a second IniConfig on the
// same path shows what was really stored.
class IniConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so the template must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/iniconfig-test-XXXXXX";
    dir_ = mkdtemp(tmpl);
    path_ = dir_ + "/tavro.ini";
  }
  void TearDown() override {
    // rmdir removes only an empty directory, so the file has to go first. For a test that never
    // created the file, unlink fails harmlessly.
    unlink(path_.c_str());
    rmdir(dir_.c_str());
  }
  std::string Read() const {
    // Binary mode keeps the bytes exact for comparison. A missing file reads as an empty string.
    std::ifstream in(path_, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  void Write(const std::string& bytes) const {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  NarrowString Path() const { return NarrowString(path_.c_str()); }

  std::string dir_;
  std::string path_;
};

TEST_F(IniConfigTest, MissingFileThenSaveCreatesIt) {
  IniConfig config(Path(), "Shared");
  EXPECT_FALSE(config.IsLoaded());
  EXPECT_EQ(std::string(config.Section().Data()), "Shared");
  EXPECT_EQ(std::string(config.Path().Data()), path_);
  bool flag = true;
  double d = 1;
  uint32_t u = 7;
  int32_t i = 7;
  NarrowString s("unchanged");
  // Each getter reports a missing key by returning false and must leave its output argument alone,
  // as the checks on u and s show.
  EXPECT_FALSE(config.GetBool("Shared", "k", flag));
  EXPECT_FALSE(config.GetDouble("Shared", "k", d));
  EXPECT_FALSE(config.GetUInt("Shared", "k", u));
  EXPECT_FALSE(config.GetInt("Shared", "k", i));
  EXPECT_FALSE(config.GetString("Shared", "k", s));
  EXPECT_FALSE(config.GetUnescapedString("Shared", "k", s));
  EXPECT_FALSE(config.HasKey("Shared", "k"));
  EXPECT_EQ(u, 7u);
  EXPECT_EQ(std::string(s.Data()), "unchanged");

  EXPECT_TRUE(config.SetUInt("Shared", "LocalAdapterCacheTimeoutSeconds", 10));
  EXPECT_TRUE(config.Save());
  EXPECT_TRUE(config.IsLoaded());
  // Comment-free documents: no blank line after the last section.
  EXPECT_EQ(Read(), "[Shared]\nLocalAdapterCacheTimeoutSeconds = 10\n");
  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  // st_mode also carries the file type, so the mask keeps just the permission bits.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(IniConfigTest, TypedValuesRoundTripThroughTheFile) {
  {
    IniConfig config(Path(), "S");
    EXPECT_TRUE(config.SetBool("S", "flag", false));
    EXPECT_TRUE(config.SetDouble("S", "ratio", 0.5));
    EXPECT_TRUE(config.SetUInt("S", "big", 4294967295u));
    EXPECT_TRUE(config.SetInt("S", "neg", -12));
    EXPECT_TRUE(config.SetString("S", "name", "  robot \"one\"  "));
    EXPECT_TRUE(config.SetEscapedString("S", "multi", "line one\nline two\ttab"));
    EXPECT_TRUE(config.Save());
  }
  // The outer blanks of name are gone and its inner quotes are written as they are, while the
  // escaped setter turns the newline and tab of multi into two-character sequences that fit on one
  // line.
  EXPECT_EQ(Read(),
            "[S]\nflag = False\nratio = 5.00000000000000e-01\nbig = 4294967295\nneg = -12\n"
            "name = \"robot \"one\"\"\nmulti = \"line one\\nline two\\ttab\"\n");
  // A fresh object has to parse the file, so the values below cannot come from the writer's
  // memory.
  IniConfig config(Path(), "S");
  EXPECT_TRUE(config.IsLoaded());
  bool flag = true;
  double ratio = 0;
  uint32_t big = 0;
  int32_t neg = 0;
  NarrowString name;
  NarrowString multi;
  EXPECT_TRUE(config.GetBool("S", "flag", flag));
  EXPECT_FALSE(flag);
  EXPECT_TRUE(config.GetDouble("S", "ratio", ratio));
  // 0.5 has an exact binary form, so plain equality is sound here.
  EXPECT_EQ(ratio, 0.5);
  EXPECT_TRUE(config.GetUInt("S", "big", big));
  EXPECT_EQ(big, 4294967295u);
  EXPECT_TRUE(config.GetInt("S", "neg", neg));
  EXPECT_EQ(neg, -12);
  EXPECT_TRUE(config.GetString("S", "name", name));
  EXPECT_EQ(std::string(name.Data()), "robot \"one\"");  // without the quotes
  EXPECT_TRUE(config.GetUnescapedString("S", "multi", multi));
  EXPECT_EQ(std::string(multi.Data()), "line one\nline two\ttab");
}

TEST_F(IniConfigTest, ConversionFailuresAreFalse) {
  Write("[S]\nword = maybe\nnum = 12x\nf = False\nneg = -1\n");
  IniConfig config(Path(), "S");
  bool flag = true;
  EXPECT_TRUE(config.GetBool("S", "f", flag));
  EXPECT_FALSE(flag);
  // Reset to true so that a failed conversion that still wrote false would be noticed.
  flag = true;
  EXPECT_FALSE(config.GetBool("S", "word", flag));
  EXPECT_TRUE(flag);
  int32_t i = 3;
  uint32_t u = 3;
  double d = 3;
  // The whole value must convert: 12x is refused, not read as 12.
  EXPECT_FALSE(config.GetInt("S", "num", i));
  EXPECT_FALSE(config.GetDouble("S", "num", d));
  // A negative number is refused rather than wrapped to 4294967295.
  EXPECT_FALSE(config.GetUInt("S", "neg", u));
  EXPECT_EQ(i, 3);
  EXPECT_EQ(u, 3u);
  EXPECT_EQ(d, 3);
}

TEST_F(IniConfigTest, EmptyNamesMeanTheDefaults) {
  IniConfig config(Path(), "");
  EXPECT_TRUE(config.SetInt("", "", 5));
  EXPECT_TRUE(config.SetInt("", "other", 6));
  EXPECT_TRUE(config.Save());
  // An empty section name became "Vq Works" and an empty key became "Default", in both the
  // constructor and the calls.
  EXPECT_EQ(Read(), "[Vq Works]\nDefault = 5\nother = 6\n");
  int32_t v = 0;
  EXPECT_TRUE(config.GetInt("Vq Works", "Default", v));
  EXPECT_EQ(v, 5);
  EXPECT_TRUE(config.HasKey("", "other"));
  // The result counts removed keys: 1 the first time, then 0 because the key is already gone.
  EXPECT_EQ(config.RemoveKey("", ""), 1);
  EXPECT_EQ(config.RemoveKey("", ""), 0);
  EXPECT_EQ(config.RemoveKey("missing", "other"), 0);
  EXPECT_FALSE(config.HasKey("", ""));
}

TEST_F(IniConfigTest, ListKeysInFileOrder) {
  Write("[S]\nb = 1\na = 2\n[Vq Works]\nx = 3\n");
  IniConfig config(Path(), "S");
  Vector<NarrowString> keys;
  // A leftover entry proves that ListKeys replaces the vector's contents instead of appending.
  keys.PushBack("stale");
  config.ListKeys("S", keys);
  ASSERT_EQ(keys.Size(), 2u);
  EXPECT_EQ(std::string(keys[0].Data()), "b");
  EXPECT_EQ(std::string(keys[1].Data()), "a");
  EXPECT_GE(keys.Capacity(), 2u);
  config.ListKeys("", keys);
  ASSERT_EQ(keys.Size(), 1u);
  EXPECT_EQ(std::string(keys[0].Data()), "x");
  config.ListKeys("missing", keys);
  EXPECT_EQ(keys.Size(), 0u);
}

TEST_F(IniConfigTest, ReloadDropsUnsavedChanges) {
  Write("[S]\nk = 1\n");
  IniConfig config(Path(), "S");
  EXPECT_TRUE(config.SetInt("S", "k", 2));
  IniConfig other(Path(), "S");
  int32_t v = 0;
  EXPECT_TRUE(other.GetInt("S", "k", v));
  EXPECT_EQ(v, 1);  // unsaved changes stay in their object
  EXPECT_TRUE(config.Reload());
  EXPECT_TRUE(config.GetInt("S", "k", v));
  EXPECT_EQ(v, 1);
  unlink(path_.c_str());
  // With the file gone, Reload fails and also drops the values held in memory.
  EXPECT_FALSE(config.Reload());
  EXPECT_FALSE(config.HasKey("S", "k"));
}

TEST_F(IniConfigTest, RefusesWhatTheFileCannotHold) {
  IniConfig config(Path(), "S");
  EXPECT_FALSE(config.SetString("S", "k", "two\nlines"));
  EXPECT_FALSE(config.SetInt("S", "a=b", 1));
  EXPECT_FALSE(config.SetInt("x]y", "k", 1));
  // The explicit length 10 (3 + 1 + 6) carries the NUL into the string; a plain C string would end
  // at "nul".
  EXPECT_FALSE(config.SetString("S", "k", NarrowString("nul\0inside", 10)));
  EXPECT_FALSE(config.SetInt(NarrowString("S\0x", 3), "k", 1));
  EXPECT_TRUE(config.SetEscapedString("S", "k", "two\nlines"));
  EXPECT_TRUE(config.Save());
  // Only the accepted key appears, so the refused calls left no key or section behind.
  EXPECT_EQ(Read(), "[S]\nk = \"two\\nlines\"\n");
}

TEST_F(IniConfigTest, SaveFailureLeavesTheFile) {
  Write("[S]\nk = 1\n");
  // The directory "none" is never created, so the file can be neither read nor saved, though
  // setting a value in memory still succeeds.
  IniConfig config(NarrowString((dir_ + "/none/x.ini").c_str()), "S");
  EXPECT_FALSE(config.IsLoaded());
  EXPECT_TRUE(config.SetInt("S", "k", 2));
  EXPECT_FALSE(config.Save());
  EXPECT_FALSE(config.IsLoaded());
}

}  // namespace
}  // namespace osdep
}  // namespace zel
}  // namespace vq
