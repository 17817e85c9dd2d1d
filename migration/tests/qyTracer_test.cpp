/*
 * Drives the static tracer through Initialize, Trace or TraceObject and Shutdown, and compares
 * what reaches standard output, standard error and the log file with the expected text. The
 * tracer's state belongs to the process, so the fixture clears the mask and shuts the tracer down
 * around each test. Tests that initialise more than once call Shutdown in between, since a later
 * Initialize would otherwise only change settings and keep the old log path.
 */
#include "migration/qyTracer.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <vector>
#include <string>

#include "migration/tests/PrivateMounts.h"
#include "vq/zel/osdep/tests/TempDir.h"

namespace {

using vqmig_testing::Failures;
using vqmig_testing::MountSpace;

// The trace lock's file goes to a shared directory of the test's own.
class TracerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qyTracer::gs_traceMask = 0;
    setenv("VQZELTMPSHAREDFILEDIR", shared_.Path().c_str(), 1);
  }
  // Runs before shared_ is destroyed, so the shared directory still exists while the tracer shuts
  // down.
  void TearDown() override {
    qyTracer::Shutdown();
    qyTracer::gs_traceMask = 0;
    unsetenv("VQZELTMPSHAREDFILEDIR");
  }

  vq::zel::testing::TempDir shared_;
};

// Matches one whole context line, such as "  Thread = 0x7F3A, Time = 20240105 093015.250" with its
// newline. The values differ on every run, so only the shape can be checked.
const std::regex kContextLine("  Thread = 0x[0-9A-F]+, Time = [0-9]{8} [0-9]{6}\\.[0-9]{3}\n");

TEST_F(TracerTest, NothingIsWrittenBeforeInitialize) {
  // With every mask bit set, silence can only come from the missing Initialize and not from the
  // mask.
  qyTracer::gs_traceMask = 0xFFFFFFFFu;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  qyTracer::Trace(' ', "InstallationExtendedDataManager::SaveDatabase()", true);
  qyTracer::TraceObject(qyTracer0('E', "Save"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(qyTracer::IsInitialized());
}

TEST_F(TracerTest, FlagsSixWithoutDirectoryWriteBothStandardStreamsOnly) {
  qyTracer::Initialize(0x32, qyTracer::kSinkStdout | qyTracer::kSinkStderr, nullptr, 0);
  EXPECT_EQ(qyTracer::gs_traceMask, 0x32u);
  EXPECT_EQ(qyTracer::LogFilePath(), "");
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  qyTracer::Trace('D', "detail", false);
  qyTracer::TraceObject(qyTracerX(' ', "Copy").Argument("/a").Argument(int64_t{-5}));
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(err, out);
  // Trace with false as its last argument adds no context line, while the traced object ends with
  // one. The fixed text is therefore compared exactly and the remainder must be a single context
  // line.
  const std::string lines = "D detail\n  Func: Copy Args: /a, -5\n";
  ASSERT_EQ(err.compare(0, lines.size(), lines), 0) << err;
  EXPECT_TRUE(std::regex_match(err.substr(lines.size()), kContextLine)) << err;
}

TEST_F(TracerTest, LogFileNameAndDirectorySeparators) {
  const std::regex name("[0-9]{8}_[0-9]{6}-qyTracer-[0-9A-F]{8}\\.log");
  char pid[16];
  // Eight upper-case digits padded with zeros, as in the file name: process 4660 gives 00001234.
  std::snprintf(pid, sizeof pid, "%08lX", static_cast<unsigned long>(getpid()));
  struct Case {
    const wchar_t* directory;
    std::string expectedDirectory;
  } cases[] = {
      {L"/var/log/traces\\", "/var/log/traces\\"},
      {L"/var/log/traces/", "/var/log/traces/"},
      {L"/var/log/traces", "/var/log/traces/"},
  };
  // A trailing slash or backslash is kept and a '/' is added only when both are missing. No line
  // is traced here, so these directories need not exist.
  for (const Case& c : cases) {
    qyTracer::Initialize(0x10, qyTracer::kSinkLogFile, c.directory, 0);
    const std::string path = qyTracer::LogFilePath();
    ASSERT_EQ(path.compare(0, c.expectedDirectory.size(), c.expectedDirectory), 0) << path;
    const std::string file = path.substr(c.expectedDirectory.size());
    EXPECT_TRUE(std::regex_match(file, name)) << file;
    EXPECT_NE(file.find(pid), std::string::npos) << file;
    // A second call only changes the settings.
    qyTracer::Initialize(0x20, qyTracer::kSinkLogFile, L"/elsewhere", 0);
    EXPECT_EQ(qyTracer::LogFilePath(), path);
    EXPECT_EQ(qyTracer::gs_traceMask, 0x20u);
    qyTracer::Shutdown();  // the next Initialize is a first call again
  }
}

// A directory, or a log file path, beyond the length kept would be cut into another name (the cut
// directory is a sibling file of its own parent): no log file then, and nothing written anywhere.
TEST_F(TracerTest, TooLongLogDirectoryGetsNoLogFile) {
  vq::zel::testing::TempDir dir;
  // The first directory is over the limit by itself. The second fits with 20 characters to spare,
  // but the file name takes 37: 15 for date and time, 10 for the tracer's name and its hyphens, 8
  // for the process and 4 for the extension.
  const struct {
    const char* name;
    size_t directoryLength;  // with the trailing '/'
  } cases[] = {
      {"directory too long", qyTracer::kMaxPathLength + 45},
      {"file path too long", qyTracer::kMaxPathLength - 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string parent = dir.Path() + "/" + c.name;
    vqmig_testing::MakeDirectories(parent);
    // Leaves room for at least one separator and one character below the parent.
    ASSERT_LT(parent.size() + 2, c.directoryLength);
    // Components of at most 100 characters, so that the whole path has the wanted length.
    std::string directory = parent;
    // Stops one short of the wanted length, which counts the trailing '/'. From 50 characters
    // towards 300 the path grows to 151, 252 and then 299.
    while (directory.size() + 1 < c.directoryLength) {
      directory += "/" + std::string(std::min<size_t>(100, c.directoryLength - directory.size() - 2), 'd');
    }
    vqmig_testing::MakeDirectories(directory);
    // Widens each char by itself, which is right only for ASCII paths.
    const std::wstring wide(directory.begin(), directory.end());
    ::testing::internal::CaptureStderr();
    qyTracer::Initialize(0x02, qyTracer::kSinkLogFile | qyTracer::kSinkStderr, wide.c_str(), 0);
    EXPECT_EQ(qyTracer::LogFilePath(), "");
    qyTracer::Trace('E', "line", false);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "E line\n") << "other sinks still traced";
    qyTracer::Shutdown();
    // Nothing but the directories themselves anywhere on the way.
    for (std::string level = directory; level.size() >= parent.size(); level.resize(level.rfind('/'))) {
      const std::vector<std::string> found = vqmig_testing::Entries(level);
      // The deepest directory must be empty and each level above must hold just the next
      // directory. A log file created under a shortened name would show up as an extra entry.
      EXPECT_EQ(found.size(), level == directory ? 0u : 1u) << level;
      if (level == parent) break;
    }
  }
}

TEST_F(TracerTest, LogFileCollectsLinesAppendedInOrder) {
  vq::zel::testing::TempDir dir;
  const std::wstring directory(dir.Path().begin(), dir.Path().end());
  qyTracer::Initialize(0x02, qyTracer::kSinkLogFile, directory.c_str(), 0);
  const std::string path = qyTracer::LogFilePath();
  struct stat st;
  EXPECT_NE(stat(path.c_str(), &st), 0) << "the file is opened on the first line";
  qyTracer::Trace('E', "first", false);
  qyTracer::Trace('E', "second", true);
  const std::string text = vq::zel::testing::TempDir::Read(path);
  // The two lines take 8 and 9 characters, so the context line starts at offset 17.
  ASSERT_EQ(text.compare(0, 17, "E first\nE second\n"), 0) << text;
  EXPECT_TRUE(std::regex_match(text.substr(17), kContextLine)) << text;
  qyTracer::Shutdown();
  unlink(path.c_str());
}

// The minimum free space is checked against a small tmpfs: above what it holds, the file is never
// created; once the file system fills past the minimum, the file ends with the notice and is closed
// for good, while standard error gets every line.
TEST_F(TracerTest, LowDiskSpaceAbandonsTheLogFile) {
  VQMIG_EXPECT_WITH_PRIVATE_MOUNTS([](MountSpace& space) {
    // Checks are gathered here and handed back as text by the return statement, instead of using
    // the EXPECT macros.
    Failures f;
    const std::string small = space.Stage() + "/small";
    vqmig_testing::MakeDirectories(small);
    space.Tmpfs(small, "size=1m");
    const std::string err = space.Stage() + "/stderr";
    const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // Standard error stays on this file through both Initialize rounds, so the final comparison
    // covers the lines of both.
    dup2(errFd, 2);
    const std::wstring directory(small.begin(), small.end());

    // A minimum of 2 MiB can't be met by a 1 MiB file system, even an empty one.
    qyTracer::Initialize(0x02, qyTracer::kSinkLogFile | qyTracer::kSinkStderr, directory.c_str(),
                         2 * 1024 * 1024);
    qyTracer::Trace('E', "never in the file", false);
    f.Expect(!vqmig_testing::Exists(qyTracer::LogFilePath()), "file created despite low space");
    qyTracer::Shutdown();

    // The empty file system meets 512 KiB. The 700 KiB filler then leaves at most 324 KiB, which
    // is below it.
    qyTracer::Initialize(0x02, qyTracer::kSinkLogFile | qyTracer::kSinkStderr, directory.c_str(),
                         512 * 1024);
    qyTracer::Trace('E', "kept", false);
    vqmig_testing::WriteFile(small + "/filler", std::string(700 * 1024, 'x'));
    // The line that finds too little space is replaced by the notice, on standard error as well,
    // so its text is expected in neither output.
    qyTracer::Trace('E', "dropped", false);
    qyTracer::Trace('E', "after", false);
    const std::string logged = vqmig_testing::ReadFile(qyTracer::LogFilePath());
    f.ExpectEq(logged, std::string("E kept\n") + qyTracer::kLowSpaceNotice + "\n",
               vqmig_testing::Found("log file", logged));
    qyTracer::Shutdown();
    const std::string printed = vqmig_testing::ReadFile(err);
    f.ExpectEq(printed,
               std::string("E never in the file\nE kept\n") + qyTracer::kLowSpaceNotice +
                   "\nE after\n",
               vqmig_testing::Found("standard error", printed));
    return f.Text();
  });
}

TEST_F(TracerTest, EnsureStartedCallsTheCallbackUntilInitialised) {
  // Static, so that the lambda can count without a capture; the reset below keeps repeated runs in
  // one process independent.
  static int calls = 0;
  static uint32_t mask = 0x12;
  calls = 0;
  qyTracer::SetStartCallback([](void* context) {
    ++calls;
    qyTracer::Initialize(*static_cast<uint32_t*>(context), 0, nullptr, 0);
  }, &mask);
  EXPECT_EQ(qyTracer::EnsureStarted(), 0x12u);
  // The first call initialised the tracer through the callback, so this one only returns the mask.
  EXPECT_EQ(qyTracer::EnsureStarted(), 0x12u);
  EXPECT_EQ(calls, 1);
  // TearDown does not remove the callback, so it has to go here or later tests would inherit it.
  qyTracer::SetStartCallback(nullptr);
}

}  // namespace
