// The time-zone link: names from the network are checked, the target must be a regular zone file
// inside the zoneinfo root, and the link is replaced by a rename.
#include "netcomm/link/TimeZoneLink.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "netcomm/link/tests/LinkTestSupport.h"

using linktest::TempTree;
using nTimeZoneLink::Result;

namespace {

// Each test starts from the same tree: a zoneinfo root holding zones and links, and /etc/localtime
// pointing at UTC. A refused call can therefore be recognised by the link still naming UTC
// afterwards.
class TimeZoneLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // TZif is the magic at the start of real zone files; no zone data follows it here.
    tree.write("/zoneinfo/UTC", "TZif");
    tree.write("/zoneinfo/America/New_York", "TZif");
    tree.write("/zoneinfo/Etc/GMT+5", "TZif");
    // Lies beside the root, not in it. The link Escape points here, so its name looks harmless
    // while its target is outside.
    tree.write("/outside/secret", "x");
    ::symlink(tree.path("/outside/secret").c_str(), tree.path("/zoneinfo/Escape").c_str());
    ::symlink("America/New_York", tree.path("/zoneinfo/US_Eastern").c_str());
    tree.makeDirs("/etc");
    ::symlink(tree.path("/zoneinfo/UTC").c_str(), link().c_str());
  }

  std::string link() const { return tree.path("/etc/localtime"); }
  std::string root() const { return tree.path("/zoneinfo"); }
  // Gives the text stored in the link, not the file it resolves to. It is empty when readlink
  // fails, as for a missing path or a regular file.
  std::string target() const {
    char buffer[4096];
    ssize_t n = ::readlink(link().c_str(), buffer, sizeof buffer);
    // readlink writes no terminating zero, so the string is built from the returned length.
    return n < 0 ? std::string() : std::string(buffer, static_cast<size_t>(n));
  }
  // Leaves out the entries "." and ".."; a leftover such as ".tmp" would still be counted.
  size_t entriesInEtc() const {
    size_t n = 0;
    DIR* d = ::opendir(tree.path("/etc").c_str());
    while (dirent* e = ::readdir(d))
      n += e->d_name[0] == '.' && (e->d_name[1] == '\0' || e->d_name[1] == '.') ? 0 : 1;
    ::closedir(d);
    return n;
  }

  TempTree tree;
};

TEST_F(TimeZoneLinkTest, NamesAreCheckedAgainstTheZoneNameCharacters) {
  struct Case {
    const char* name;
    bool allowed;
  };
  const Case cases[] = {
      {"UTC", true},
      {"America/New_York", true},
      {"Etc/GMT+5", true},
      {"Etc/GMT-14", true},
      {"", false},
      {"/etc/passwd", false},
      {"../etc", false},
      {"America/../UTC", false},
      {"America//New_York", false},
      {"America/", false},
      {"A B", false},
      {"UTC\n", false},
      {"Zone;rm -rf", false},
      {".hidden", false},
  };
  for (const Case& c : cases) EXPECT_EQ(nTimeZoneLink::IsAllowedName(c.name), c.allowed) << c.name;
  // 'A' is a permitted character, so one character over the limit leaves the length as the only
  // ground for refusal.
  EXPECT_FALSE(nTimeZoneLink::IsAllowedName(std::string(nTimeZoneLink::kMaxNameLength + 1, 'A')));
}

TEST_F(TimeZoneLinkTest, ValidZoneReplacesTheLinkAtomically) {
  // The fixture's link names UTC, so this first call has something to change.
  EXPECT_EQ(nTimeZoneLink::Apply("America/New_York", root(), link()), Result::kChanged);
  EXPECT_EQ(target(), root() + "/America/New_York");
  EXPECT_EQ(entriesInEtc(), 1u);  // no temporary link left behind
  // The link already names this zone from the call above, so the same request now reports no
  // change.
  EXPECT_EQ(nTimeZoneLink::Apply("America/New_York", root(), link()), Result::kUnchanged);
  // A link inside the root that resolves inside the root is a zone like any other.
  EXPECT_EQ(nTimeZoneLink::Apply("US_Eastern", root(), link()), Result::kChanged);
}

TEST_F(TimeZoneLinkTest, TargetsThatAreNotZoneFilesInsideTheRootAreRefused) {
  // Each name fails in its own way: no such file, a directory, a link leading out of the root, and
  // a name containing "..".
  for (const char* name : {"Nowhere", "America", "Escape", "../outside/secret"}) {
    EXPECT_EQ(nTimeZoneLink::Apply(name, root(), link()), Result::kRefused) << name;
    EXPECT_EQ(target(), root() + "/UTC") << name;
  }
}

TEST_F(TimeZoneLinkTest, OnlyAnExistingSymbolicLinkIsReplaced) {
  ::unlink(link().c_str());
  // With the link gone, Apply must not create one; the access check below confirms that the path
  // is still missing.
  EXPECT_EQ(nTimeZoneLink::Apply("UTC", root(), link()), Result::kRefused);
  EXPECT_NE(::access(link().c_str(), F_OK), 0);
  tree.write("/etc/localtime", "a regular file");
  // A regular file at the link path is refused too, and its content must survive.
  EXPECT_EQ(nTimeZoneLink::Apply("UTC", root(), link()), Result::kRefused);
  EXPECT_EQ(tree.read("/etc/localtime"), "a regular file");
}

}  // namespace
