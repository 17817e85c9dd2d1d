// The standard directories: current, temporary and the user's application data.
#include "vq/zel/osdep/pathStandardDirectories.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <string>

#include "vq/zel/osdep/OSException.h"
#include "vq/zel/osdep/pathText.h"
#include "vq/zel/osdep/tests/PathTestSupport.h"
#include "vq/zel/osdep/tests/TempDir.h"

namespace vq {
namespace zel {
namespace osdep {
namespace {

using testing::ScopedEnv;
using testing::W;

// Copies by stored length, so text after an embedded null would count in a comparison too.
std::wstring S(const WideString& w) { return std::wstring(w.Data(), w.Length()); }

TEST(StandardDirectoriesTest, TempDirectoryFollowsTmpdir) {
  {
    // This directory need not exist: the value is expected back just as it was set.
    ScopedEnv env("TMPDIR", "/some/where");
    EXPECT_EQ(S(TempDirectory()), L"/some/where");
  }
  ScopedEnv env("TMPDIR", nullptr);
  EXPECT_EQ(S(TempDirectory()), L"/tmp");
}

TEST(StandardDirectoriesTest, UserAppDataDirectory) {
  ScopedEnv home("HOME", "/home/robot");
  {
    ScopedEnv app("VQUSRAPPDATADIR", "/data/app");
    EXPECT_EQ(S(GetUserAppDataDirectory()), L"/data/app");
  }
  {
    // A relative value is ignored rather than resolved, and the result falls back to HOME with
    // vqsys appended.
    ScopedEnv app("VQUSRAPPDATADIR", "relative/app");
    EXPECT_EQ(S(GetUserAppDataDirectory()), L"/home/robot/vqsys");
  }
  ScopedEnv app("VQUSRAPPDATADIR", nullptr);
  // Set on top of the earlier HOME value; locals are destroyed in reverse order, so this one goes
  // first.
  ScopedEnv noHome("HOME", nullptr);
  // With neither variable to go by, the home directory in the password database for the real user
  // ID is the expected base.
  const passwd* pw = getpwuid(getuid());
  ASSERT_NE(pw, nullptr);
  EXPECT_EQ(S(GetUserAppDataDirectory()), S(JoinPath(W(pw->pw_dir), L"vqsys")));
}

TEST(StandardDirectoriesTest, ChangeCurrentDirectory) {
  testing::TempDir dir;
  // The current directory belongs to the whole process, so it is kept here and restored at the
  // end, before dir is destroyed.
  const WideString original = CurrentDirectory();
  const WideString previous = ChangeCurrentDirectory(W(dir.Path()));
  EXPECT_EQ(S(previous), S(original));
  char buffer[4096];
  ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
  // getcwd reports a path without symbolic links, so this equality needs dir.Path() to contain
  // none.
  EXPECT_EQ(std::string(buffer), dir.Path());
  EXPECT_THROW(ChangeCurrentDirectory(W(dir.Path() + "/missing")), PosixError);
  EXPECT_EQ(S(CurrentDirectory()), S(W(dir.Path())));  // unchanged by the failure
  ChangeCurrentDirectory(original);
}

}  // namespace
}  // namespace osdep
}  // namespace zel
}  // namespace vq
