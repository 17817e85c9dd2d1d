/*
 * Checks how tables of installed files (package to tarball to paths) become XML, are saved to disk
 * and are read back. The tests build a table, pass it through FormatDatabase, SaveDatabase,
 * ReadsBack or LoadDatabase, and compare the raw bytes of the file or the Dump text of the loaded
 * table. The fixture keeps the target's directory apart from the one TMPDIR names, so Entries can
 * show a file left behind in either. Refusals are checked twice: by the returned code, and by the
 * earlier file or table being unchanged. Successive loads merge, so a test that needs a clean
 * result takes a new manager and a new table.
 */
#include "migration/InstallationExtendedDataManager.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <stdexcept>
#include <string>
#include <vector>

#include "migration/DatabaseText.h"
#include "vq/zel/osdep/tests/TempDir.h"

namespace {

using namespace vq::migration;
using vq::zel::Utf8String;
using vq::zel::WideString;
using vq::zel::testing::TempDir;

Utf8String U8(const char* text) { return Utf8String(reinterpret_cast<const vq::zel::Utf8Char*>(text)); }
// Non-ASCII names are spelled as UTF-8 bytes and widened here, so a test can look for the same
// bytes in the saved file.
WideString W(const char* utf8) { return WideString(U8(utf8)); }

// The order of the arguments is kept, and it matters: the paths are written, read back and dumped
// in list order.
FileList Files(std::initializer_list<const char*> paths) {
  FileList list;
  for (const char* p : paths) list.PushBack(U8(p));
  return list;
}

// package -> tarball -> paths, as plain text, to compare tables in one expectation.
std::string Dump(const InstalledFileTable& table) {
  // The package order is the table's own, so the expected strings must follow it. One package
  // gives one line, for example "[p] <t> /a /b". A blank separates the paths, so the single path
  // "/a b" looks the same as two paths "/a" and "b".
  std::string out;
  for (const auto& package : table) {
    const Utf8String packageName(package.first);
    out += "[" + std::string(reinterpret_cast<const char*>(packageName.Data()), packageName.Length()) + "]";
    for (const auto& tarball : package.second) {
      const Utf8String name(tarball.first);
      out += " <" + std::string(reinterpret_cast<const char*>(name.Data()), name.Length()) + ">";
      for (const Utf8String* p = tarball.second.Begin(); p != tarball.second.End(); ++p) {
        out += " " + std::string(reinterpret_cast<const char*>(p->Data()), p->Length());
      }
    }
    // The line ends here even when the package has no tarballs, so such a package still shows as
    // "[none]" and its loss would change the text.
    out += "\n";
  }
  return out;
}

// The order is whatever readdir gives, so callers compare only with an empty list or a single
// name. A directory that cannot be opened also gives an empty list.
std::vector<std::string> Entries(const std::string& directory) {
  std::vector<std::string> names;
  if (DIR* d = opendir(directory.c_str())) {
    while (const dirent* e = readdir(d)) {
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    }
    closedir(d);
  }
  return names;
}

class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("TMPDIR", temp_.Path().c_str(), 1); }
  // The environment belongs to the whole process, so without this later tests would still be
  // pointed at this fixture's directory.
  void TearDown() override { unsetenv("TMPDIR"); }

  WideString Target() const { return W((dir_.Path() + "/installExtendedData.xml").c_str()); }
  std::string TargetPath() const { return dir_.Path() + "/installExtendedData.xml"; }

  TempDir dir_;
  TempDir temp_;
  InstallationExtendedDataManager manager_;
};

TEST(DatabaseTextTest, GoldenBytes) {
  InstalledFileTable empty;
  EXPECT_EQ(FormatDatabase(empty),
            "<?xml version=\"1.0\"?>\n<INSTALLATIONEXTENDED>\n</INSTALLATIONEXTENDED>\n");

  InstalledFileTable table;
  // A double quote becomes &quot; only in an attribute value; in a path, which is element text, it
  // stays as it is. The characters &, < and > are replaced in both places.
  table[L"a&b"][L"t<1>\"x\".tgz"] = Files({"/usr/a&b", "/opt/<x> \"q\""});
  // Indexing alone creates the entry, here a tarball with no paths. It is added second but written
  // first, because the output follows the table's order and not the order of insertion.
  table[L"a&b"][L"Empty.tgz"];
  table[L"none"];
  EXPECT_EQ(FormatDatabase(table),
            "<?xml version=\"1.0\"?>\n"
            "<INSTALLATIONEXTENDED>\n"
            "\t<SOFTPKG NAME=\"a&amp;b\">\n"
            "\t\t<CODEBASE FILENAME=\"Empty.tgz\">\n"
            "\t\t</CODEBASE>\n"
            "\t\t<CODEBASE FILENAME=\"t&lt;1&gt;&quot;x&quot;.tgz\">\n"
            "\t\t\t<FILEPATH>/usr/a&amp;b</FILEPATH>\n"
            "\t\t\t<FILEPATH>/opt/&lt;x&gt; \"q\"</FILEPATH>\n"
            "\t\t</CODEBASE>\n"
            "\t</SOFTPKG>\n"
            "\t<SOFTPKG NAME=\"none\">\n"
            "\t</SOFTPKG>\n"
            "</INSTALLATIONEXTENDED>\n");
}

// Names and paths survive as UTF-8 in the "C" locale the tool runs in; the file holds the bytes.
TEST_F(DatabaseTest, SaveThenLoadGivesBackTheTable) {
  // A null second argument only asks for the current locale. In a UTF-8 locale a conversion that
  // depends on the locale could pass unnoticed, so the test stops if this does not hold.
  ASSERT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
  InstalledFileTable table;
  table[W("Pak\xC3\xA9t & <co>")][W("\xE6\x97\xA5\xE6\x9C\xAC.tgz")] = Files({"/opt/\xC3\xBC/\"x\"", "/a b"});
  // A tarball without paths must survive the round trip, unlike a package without tarballs.
  table[W("zeta")][W("z.tgz")] = Files({});
  ASSERT_EQ(manager_.SaveDatabase(Target(), table), 0);
  const std::string text = TempDir::Read(TargetPath());
  EXPECT_NE(text.find("NAME=\"Pak\xC3\xA9t &amp; &lt;co&gt;\""), std::string::npos) << text;
  EXPECT_NE(text.find("<FILEPATH>/opt/\xC3\xBC/\"x\"</FILEPATH>"), std::string::npos) << text;
  EXPECT_EQ(Entries(dir_.Path()), std::vector<std::string>{"installExtendedData.xml"});
  EXPECT_TRUE(Entries(temp_.Path()).empty()) << "the temporary file is gone";
  struct stat st;
  ASSERT_EQ(stat(TargetPath().c_str(), &st), 0);
  // The mask picks the permission bits of group and others: 0600 & 0077 is 0, while 0644 & 0077
  // would leave 0044.
  EXPECT_EQ(st.st_mode & 0077, 0u) << "made from a 0600 temporary file";

  // A manager that has loaded nothing does the reading, so what it returns can come only from the
  // file.
  InstallationExtendedDataManager reader;
  InstalledFileTable loaded;
  ASSERT_EQ(reader.LoadDatabase(Target(), loaded), 0);
  EXPECT_EQ(Dump(loaded), Dump(table));
}

// The reader keeps a package when one of its CODEBASE elements ends, so a package without tarballs
// does not come back; the save does not count that as a file that fails to read back.
TEST_F(DatabaseTest, PackageWithoutTarballsIsSaved) {
  InstalledFileTable table;
  table[L"empty"];
  table[L"full"][L"t"] = Files({"/f"});
  ASSERT_EQ(manager_.SaveDatabase(Target(), table), 0);
  // The file does hold the SOFTPKG element of the empty package; only the load below drops it.
  EXPECT_EQ(TempDir::Read(TargetPath()), FormatDatabase(table));
  InstallationExtendedDataManager reader;
  InstalledFileTable loaded;
  ASSERT_EQ(reader.LoadDatabase(Target(), loaded), 0);
  EXPECT_EQ(Dump(loaded), "[full] <t> /f\n");
}

// Tab, LF and CR inside names and paths are written as references, which a reader keeps as they
// are (it would turn them into blanks in attributes, and CR into LF in text).
TEST_F(DatabaseTest, WhiteSpaceInsideNamesAndPathsReadsBack) {
  InstalledFileTable table;
  table[W("tab\there")][W("line\nfeed\r.tgz")] = Files({"/opt/carriage\rreturn", "/opt/tab\tand\nline"});
  ASSERT_EQ(manager_.SaveDatabase(Target(), table), 0);
  const std::string text = TempDir::Read(TargetPath());
  EXPECT_NE(text.find("<SOFTPKG NAME=\"tab&#9;here\">"), std::string::npos) << text;
  EXPECT_NE(text.find("<CODEBASE FILENAME=\"line&#10;feed&#13;.tgz\">"), std::string::npos) << text;
  EXPECT_NE(text.find("<FILEPATH>/opt/carriage&#13;return</FILEPATH>"), std::string::npos) << text;
  // In element text a parser keeps tab and LF, so they are written raw here; only attribute values
  // need references for them. CR needs its reference in both places.
  EXPECT_NE(text.find("<FILEPATH>/opt/tab\tand\nline</FILEPATH>"), std::string::npos) << text;
  InstallationExtendedDataManager reader;
  InstalledFileTable loaded;
  ASSERT_EQ(reader.LoadDatabase(Target(), loaded), 0);
  EXPECT_EQ(Dump(loaded), Dump(table));
}

// The save's read-back: a copy passes only when the reader's parse gives exactly the written
// records in their order; the reader's own rules (trimming, refused entities) apply.
TEST_F(DatabaseTest, ReadBackRefusesACopyThatDiffers) {
  InstalledFileTable table;
  table[L"Pkg"][L"a.tgz"] = Files({"/a1", "/a2"});
  table[L"Pkg"][L"b.tgz"];
  table[L"none"];
  table[L"zed"][L"t"] = Files({"/z"});
  const std::string written = FormatDatabase(table);
  const std::string zed = "\t\t<CODEBASE FILENAME=\"t\">\n\t\t\t<FILEPATH>/z</FILEPATH>\n\t\t</CODEBASE>\n";
  // Names are compared exactly although table lookups ignore case, so "PKG" for "Pkg" is refused.
  // The comparison also goes record by record: a repeated record would load into an equal table,
  // since a second CODEBASE replaces the first, yet it must fail.
  const struct {
    const char* name;
    std::string from, to;  // one change to the written text
    bool readsBack;
  } rows[] = {
      {"as written", "", "", true},
      {"the package without tarballs left out", "\t<SOFTPKG NAME=\"none\">\n\t</SOFTPKG>\n", "", true},
      {"blanks the reader trims", "<FILEPATH>/a1<", "<FILEPATH>\n /a1\t<", true},
      {"a package name in another case", "NAME=\"Pkg\"", "NAME=\"PKG\"", false},
      {"a tarball name in another case", "\"a.tgz\"", "\"A.tgz\"", false},
      {"a path changed", "/a2<", "/a3<", false},
      {"a path missing", "\t\t\t<FILEPATH>/a2</FILEPATH>\n", "", false},
      {"a path more", "<FILEPATH>/z</FILEPATH>", "<FILEPATH>/z</FILEPATH><FILEPATH>/y</FILEPATH>", false},
      {"a tarball missing", "\t\t<CODEBASE FILENAME=\"b.tgz\">\n\t\t</CODEBASE>\n", "", false},
      {"a record more", zed, zed + "\t\t<CODEBASE FILENAME=\"u\">\n\t\t</CODEBASE>\n", false},
      {"a record repeated", zed, zed + zed, false},
      {"an entity declared", "<INSTALLATIONEXTENDED>",
       "<!DOCTYPE I [<!ENTITY e \"x\">]>\n<INSTALLATIONEXTENDED>", false},
      {"cut short", "</INSTALLATIONEXTENDED>\n", "", false},
  };
  for (const auto& row : rows) {
    std::string text = written;
    // Only the first match is changed. The check below makes a row fail when its text no longer
    // occurs in the written form; otherwise it would test an unchanged copy.
    const size_t at = text.find(row.from);
    ASSERT_NE(at, std::string::npos) << row.name;
    text.replace(at, row.from.size(), row.to);
    const std::string path = dir_.Write("copy.xml", text);
    EXPECT_EQ(InstallationExtendedDataManager::ReadsBack(W(path.c_str()), table), row.readsBack)
        << row.name << "\n" << text;
  }
  // LoadDatabase returns 0 for a missing file, so success of the load alone must not count as a
  // copy that reads back.
  EXPECT_FALSE(InstallationExtendedDataManager::ReadsBack(W((dir_.Path() + "/none.xml").c_str()), table))
      << "no copy";
}

// Text XML has no form for, and paths the reader would trim, are refused before anything is
// written: the earlier database stays, and no temporary file or copy is left.
TEST_F(DatabaseTest, SaveRefusesTextTheFileCannotHold) {
  // Names are wide strings because the table's keys are wide; paths are raw bytes because they are
  // stored as UTF-8. The byte forms decode to the values their rows name: ED A0 80 is U+D800, EF
  // BF BE is U+FFFE, and F4 90 80 80 is 0x110000, one past the last code point.
  const struct {
    const char* name;
    std::wstring package, tarball;
    const char* path;  // UTF-8 bytes as the walk would store them
  } cases[] = {
      {"control in a name", L"p\x01", L"t", "/f"},
      {"U+FFFF in a name", L"p", L"t\xFFFF", "/f"},
      {"surrogate in a name", L"p\xD800", L"t", "/f"},
      {"above U+10FFFF in a name", L"p", L"t\x110000", "/f"},
      {"beyond the codec in a name", L"p", std::wstring(1, static_cast<wchar_t>(0x80000000u)), "/f"},
      {"control in a path", L"p", L"t", "/a\x1F"},
      {"U+FFFE in a path", L"p", L"t", "/a\xEF\xBF\xBE"},
      {"surrogate in a path", L"p", L"t", "/a\xED\xA0\x80"},
      {"above U+10FFFF in a path", L"p", L"t", "/a\xF4\x90\x80\x80"},
      {"five-byte form in a path", L"p", L"t", "/a\xF8\x88\x80\x80\x80"},
      {"leading blank in a path", L"p", L"t", " /a"},
      {"trailing tab in a path", L"p", L"t", "/a\t"},
  };
  for (const auto& c : cases) {
    dir_.Write("installExtendedData.xml", "old");
    InstalledFileTable table;
    // Valid records stand beside the bad one, and "/ok" before the bad path, so the case shows
    // that a single bad text refuses the whole table and not just its own record.
    table[L"good"][L"g"] = Files({"/g"});
    table[WideString(c.package.c_str())][WideString(c.tarball.c_str())] = Files({"/ok", c.path});
    // This code differs from the 0x80004005 of a save that fails on the file system, so a caller
    // can tell text that cannot be stored from a failed write.
    EXPECT_EQ(manager_.SaveDatabase(Target(), table), static_cast<int32_t>(0x80070057u)) << c.name;
    EXPECT_EQ(TempDir::Read(TargetPath()), "old") << c.name;
    EXPECT_EQ(Entries(dir_.Path()), std::vector<std::string>{"installExtendedData.xml"}) << c.name;
    EXPECT_TRUE(Entries(temp_.Path()).empty()) << c.name;
    // FormatDatabase reports the same refusal by throwing, whereas SaveDatabase returns a code.
    EXPECT_THROW(FormatDatabase(table), std::invalid_argument) << c.name;
  }
}

TEST_F(DatabaseTest, SaveReplacesAnExistingTargetAndIgnoresLinksAtTheCopyName) {
  const std::string victim = dir_.Write("victim", "precious");
  // The save puts its copy at the target's name plus ".tmp" before renaming it. The link already
  // occupies that name, so opening it for writing would overwrite the victim.
  ASSERT_EQ(symlink(victim.c_str(), (TargetPath() + ".tmp").c_str()), 0);
  dir_.Write("installExtendedData.xml", "old");
  InstalledFileTable table;
  table[L"p"][L"t"] = Files({"/f"});
  ASSERT_EQ(manager_.SaveDatabase(Target(), table), 0);
  // The two reads must differ. Had the link been followed, the victim would hold the database; had
  // the link itself been renamed over the target, the target would read as "precious".
  EXPECT_EQ(TempDir::Read(TargetPath()), FormatDatabase(table));
  EXPECT_EQ(TempDir::Read(victim), "precious");
}

TEST_F(DatabaseTest, SaveIntoMissingDirectoryFailsAndLeavesNoTemporaryFile) {
  // An empty table is valid and formats without error, so the failure below comes from the missing
  // directory alone.
  InstalledFileTable table;
  EXPECT_EQ(manager_.SaveDatabase(W((dir_.Path() + "/missing/db.xml").c_str()), table),
            static_cast<int32_t>(0x80004005u));
  EXPECT_TRUE(Entries(temp_.Path()).empty());
}

// The return value does not tell a missing file from a loaded one, and entries already in the
// output are kept.
TEST_F(DatabaseTest, MissingFileGivesZeroAndLeavesTheOutput) {
  InstalledFileTable output;
  output[L"kept"][L"t"] = Files({"/x"});
  EXPECT_EQ(manager_.LoadDatabase(Target(), output), 0);
  EXPECT_EQ(Dump(output), "[kept] <t> /x\n");
}

// What a reader accepts and what it makes of it.
TEST_F(DatabaseTest, LoadedDocuments) {
  // Text met before a FILEPATH is joined to that element's own text, so "stray" and "/c" give
  // "stray/c"; trimming touches only the ends and keeps the blank in "/a b". A SOFTPKG without a
  // name leaves the previous one in force, so "/2" lands under "first". The reference &#x65E5;
  // comes back as the UTF-8 bytes E6 97 A5. Element and attribute names match in either case, and
  // the root may have any name.
  const struct {
    const char* name;
    const char* xml;
    const char* table;
  } cases[] = {
      {"trimming and text between elements",
       "<?xml version=\"1.0\"?>\n<INSTALLATIONEXTENDED><SOFTPKG NAME=\"p\"><CODEBASE FILENAME=\"t\">"
       "\n\t<FILEPATH> \t/a b\t </FILEPATH>stray<FILEPATH>/c</FILEPATH>"
       "</CODEBASE></SOFTPKG></INSTALLATIONEXTENDED>",
       "[p] <t> /a b stray/c\n"},
      {"SOFTPKG without attributes keeps the package before it",
       "<INSTALLATIONEXTENDED><SOFTPKG NAME=\"first\"><CODEBASE FILENAME=\"a\"><FILEPATH>/1</FILEPATH>"
       "</CODEBASE></SOFTPKG><SOFTPKG><CODEBASE FILENAME=\"b\"><FILEPATH>/2</FILEPATH></CODEBASE>"
       "</SOFTPKG></INSTALLATIONEXTENDED>",
       "[first] <a> /1 <b> /2\n"},
      {"a second CODEBASE of the same name replaces the first",
       "<INSTALLATIONEXTENDED><softpkg name=\"p\"><CODEBASE FILENAME=\"t\"><FILEPATH>/old</FILEPATH>"
       "</CODEBASE><codebase filename=\"T\" FILENAME=\"t\"><filepath>/new</filepath></codebase>"
       "</softpkg></INSTALLATIONEXTENDED>",
       "[p] <t> /new\n"},
      {"attributes decoded", "<X><SOFTPKG NAME=\"a&amp;b\"><CODEBASE FILENAME=\"&#x65E5;\"></CODEBASE></SOFTPKG></X>",
       "[a&b] <\xE6\x97\xA5>\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string path = dir.Write("db.xml", c.xml);
    // Both are new for each case, because a shared pair would merge the documents.
    InstallationExtendedDataManager manager;
    InstalledFileTable output;
    EXPECT_EQ(manager.LoadDatabase(W(path.c_str()), output), 0) << c.name;
    EXPECT_EQ(Dump(output), c.table) << c.name;
  }
}

TEST_F(DatabaseTest, SecondLoadMergesIntoTheFirst) {
  const std::string one = dir_.Write(
      "one.xml",
      "<I><SOFTPKG NAME=\"Pkg\"><CODEBASE FILENAME=\"a\"><FILEPATH>/a1</FILEPATH></CODEBASE>"
      "<CODEBASE FILENAME=\"b\"><FILEPATH>/b1</FILEPATH></CODEBASE></SOFTPKG></I>");
  const std::string two = dir_.Write(
      "two.xml",
      "<I><SOFTPKG NAME=\"PKG\"><CODEBASE FILENAME=\"B\"><FILEPATH>/b2</FILEPATH></CODEBASE>"
      "</SOFTPKG><SOFTPKG NAME=\"other\"><CODEBASE FILENAME=\"c\"></CODEBASE></SOFTPKG></I>");
  InstalledFileTable output;
  ASSERT_EQ(manager_.LoadDatabase(W(one.c_str()), output), 0);
  ASSERT_EQ(manager_.LoadDatabase(W(two.c_str()), output), 0);
  // "PKG" and "B" find the existing "Pkg" and "b", whose first spelling stays. The list of the
  // second file replaces that of the first, so "/b1" is gone, while "a", which the second file
  // does not name, is kept. The order ignores case too: "other" comes before "Pkg", although 'P'
  // (0x50) is below 'o' (0x6F).
  EXPECT_EQ(Dump(output), "[other] <c>\n[Pkg] <a> /a1 <b> /b2\n");
}

// Refused documents change neither the output nor what a later load merges into.
TEST_F(DatabaseTest, RefusedDocumentsChangeNothing) {
  const std::string good = dir_.Write(
      "good.xml", "<I><SOFTPKG NAME=\"p\"><CODEBASE FILENAME=\"t\"><FILEPATH>/f</FILEPATH></CODEBASE></SOFTPKG></I>");
  // In the second and third documents the package "bad" is complete before the error is met. The
  // reader must therefore hold back what it has parsed until the whole document is accepted.
  const char* refused[] = {
      "<?xml version=\"1.0\"?>\n<!DOCTYPE I [<!ENTITY e \"boom\">]>\n<I><SOFTPKG NAME=\"bad\">"
      "<CODEBASE FILENAME=\"t\"><FILEPATH>&e;</FILEPATH></CODEBASE></SOFTPKG></I>",
      "<I><SOFTPKG NAME=\"bad\"><CODEBASE FILENAME=\"t\"><FILEPATH>/x</FILEPATH></CODEBASE>",
      "<I><SOFTPKG NAME=\"bad\"><CODEBASE FILENAME=\"t\"></CODEBASE></SOFTPKG></I><second/>",
      "",
  };
  InstalledFileTable output;
  ASSERT_EQ(manager_.LoadDatabase(W(good.c_str()), output), 0);
  for (const char* xml : refused) {
    const std::string path = dir_.Write("bad.xml", xml);
    EXPECT_EQ(manager_.LoadDatabase(W(path.c_str()), output), static_cast<int32_t>(0x80004005u))
        << xml;
    EXPECT_EQ(Dump(output), "[p] <t> /f\n") << xml;
  }
  // The link leads to the document that loaded above, so only the link itself can be the reason
  // for the refusal.
  const std::string link = dir_.Path() + "/link.xml";
  ASSERT_EQ(symlink(good.c_str(), link.c_str()), 0);
  EXPECT_EQ(manager_.LoadDatabase(W(link.c_str()), output), static_cast<int32_t>(0x80004005u))
      << "a link is not followed";
  // The table is new but the manager is the one that met the refused documents, so a "bad" package
  // kept inside the manager would appear here.
  InstalledFileTable after;
  ASSERT_EQ(manager_.LoadDatabase(W(good.c_str()), after), 0);
  EXPECT_EQ(Dump(after), "[p] <t> /f\n");
}

}  // namespace
