// Whole runs of the real vqmigMigrationTool against the stand-in registry library, each in a child
// with private mounts: tmpfs over "/usr/local/vqsys/share/ZARevu" (the library),
// "/etc/vqsys/share/zarevu" (a seeded registry) and "/var/volatile/tmp" (the output). The tool
// keeps its real paths; the test only decides what lies there.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "migration/DatabaseText.h"
#include "migration/InstallationExtendedDataManager.h"
#include "migration/tests/PrivateMounts.h"

namespace {

using namespace vqmig_testing;

const std::string kLibraryDirectory = "/usr/local/vqsys/share/ZARevu";
const std::string kRegistryRoot = "/etc/vqsys/share/zarevu";
const std::string kOutputDirectory = "/var/volatile/tmp";
const std::string kTarget = kOutputDirectory + "/installExtendedData.xml";
const std::string kBucket = kRegistryRoot + "/vq/software/uninstall";
const std::string kPrefix = "VQMIG Data Migration Tool: ";
const std::string kHeader = "<?xml version=\"1.0\"?>\n<INSTALLATIONEXTENDED>\n";
const std::string kFooter = "</INSTALLATIONEXTENDED>\n";

// Registry contents: paths below the root; a path ending in '/' is a directory, any other a file.
using Seed = std::vector<std::pair<std::string, std::string>>;

const Seed kTwoPackages = {
    {"vq/software/uninstall/pkgA/tar1/fileList@16", "/usr/lib/a.so\n/usr/bin/a\n"},
    {"vq/software/uninstall/pkgA/tar2/fileList@16", ""},
    {"vq/software/uninstall/pkgB/Tb.tgz/fileList@16", "/opt/b\n"},
};
const std::string kTwoPackagesXml = kHeader +
    "\t<SOFTPKG NAME=\"pkgA\">\n"
    "\t\t<CODEBASE FILENAME=\"tar1\">\n"
    "\t\t\t<FILEPATH>/usr/lib/a.so</FILEPATH>\n"
    "\t\t\t<FILEPATH>/usr/bin/a</FILEPATH>\n"
    "\t\t</CODEBASE>\n"
    "\t\t<CODEBASE FILENAME=\"tar2\">\n"
    "\t\t</CODEBASE>\n"
    "\t</SOFTPKG>\n"
    "\t<SOFTPKG NAME=\"pkgB\">\n"
    "\t\t<CODEBASE FILENAME=\"Tb.tgz\">\n"
    "\t\t\t<FILEPATH>/opt/b</FILEPATH>\n"
    "\t\t</CODEBASE>\n"
    "\t</SOFTPKG>\n" + kFooter;

struct RunSetup {
  Seed seed = kTwoPackages;
  std::string faults;
  bool installLibrary = true;
  std::string outputOptions = "size=16m";  // of the tmpfs over the output directory
  std::string oldTarget;                   // an earlier database, when not empty
};

struct Outcome {
  int exitStatus = -1;
  std::string out, err;
  bool written = false;
  std::string output;
  bool bucketKept = false;
  std::string audit;
  std::string calls;
  std::vector<std::string> outputEntries;  // what the output directory holds
};

void Prepare(MountSpace& space, const RunSetup& setup) {
  space.Tmpfs(kLibraryDirectory);
  if (setup.installLibrary) {
    WriteFile(kLibraryDirectory + "/libvqPortableRegistry.so", ReadFile(VQMIG_REGISTRY_LIBRARY), 0755);
  }
  space.Tmpfs(kRegistryRoot);
  MakeDirectories(kRegistryRoot + "/vq");
  for (const auto& entry : setup.seed) {
    const std::string path = kRegistryRoot + "/" + entry.first;
    if (path.back() == '/') {
      MakeDirectories(path.substr(0, path.size() - 1));
    } else {
      MakeDirectories(path.substr(0, path.rfind('/')));
      WriteFile(path, entry.second);
    }
  }
  WriteFile(kRegistryRoot + "/.faults", setup.faults);
  WriteFile(kRegistryRoot + "/.calls", "");
  WriteFile(kRegistryRoot + "/.audit", "");
  space.Tmpfs(kOutputDirectory, setup.outputOptions);
  if (!setup.oldTarget.empty()) WriteFile(kTarget, setup.oldTarget);
  MakeDirectories(space.Stage() + "/tmp");
}

// Starts the tool with its standard streams in stage files and TMPDIR in the stage.
pid_t StartTool(MountSpace& space) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open((space.Stage() + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open((space.Stage() + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(120);
    setenv("TMPDIR", (space.Stage() + "/tmp").c_str(), 1);
    execl(VQMIG_TOOL, VQMIG_TOOL, static_cast<char*>(nullptr));
    _exit(121);
  }
  if (pid < 0) throw Skip("fork failed");
  return pid;
}

Outcome Collect(MountSpace& space, pid_t pid) {
  Outcome o;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  o.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  o.out = ReadFile(space.Stage() + "/out");
  o.err = ReadFile(space.Stage() + "/err");
  o.written = Exists(kTarget);
  o.output = ReadFile(kTarget);
  o.bucketKept = Exists(kBucket);
  o.audit = ReadFile(kRegistryRoot + "/.audit");
  o.calls = ReadFile(kRegistryRoot + "/.calls");
  o.outputEntries = Entries(kOutputDirectory);
  return o;
}

Outcome RunTool(MountSpace& space, const RunSetup& setup) {
  Prepare(space, setup);
  return Collect(space, StartTool(space));
}

// The stand-in's audit at unload: nothing left referenced.
void ExpectNothingReferenced(Failures& f, const Outcome& o, const std::string& row) {
  f.ExpectEq(o.audit, "live objects: 0\n", Found(row + ": audit", o.audit));
}

TEST(MigrationToolTest, BucketAbsentIsNothingToDo) {
  VQMIG_EXPECT_WITH_PRIVATE_MOUNTS([](MountSpace& space) {
    Failures f;
    RunSetup setup;
    setup.seed = {{"vq/software/", ""}};
    const Outcome o = RunTool(space, setup);
    f.Expect(o.exitStatus == 0, "exit status 0");
    f.Expect(o.out.empty() && o.err.empty(), Found("no output", o.out + o.err));
    f.Expect(o.outputEntries.empty(), "nothing written");
    ExpectNothingReferenced(f, o, "absent");
    return f.Text();
  });
}

TEST(MigrationToolTest, EmptyBucketWritesTheThreeLineDatabaseAndDeletesIt) {
  VQMIG_EXPECT_WITH_PRIVATE_MOUNTS([](MountSpace& space) {
    Failures f;
    RunSetup setup;
    setup.seed = {{"vq/software/uninstall/", ""}};
    const Outcome o = RunTool(space, setup);
    f.Expect(o.exitStatus == 0, Found("exit status 0", o.err));
    f.ExpectEq(o.output, kHeader + kFooter, Found("three lines", o.output));
    f.Expect(!o.bucketKept, "bucket deleted");
    f.Expect(Exists(kRegistryRoot + "/vq/software"), "only the bucket deleted");
    f.Expect(o.outputEntries == std::vector<std::string>{"installExtendedData.xml"}, "no leftovers");
    ExpectNothingReferenced(f, o, "empty");
    return f.Text();
  });
}

// The bucket copied byte for byte, then deleted through the whole transaction in order.
TEST(MigrationToolTest, RecordsMoveIntoTheDatabase) {
  VQMIG_EXPECT_WITH_PRIVATE_MOUNTS([](MountSpace& space) {
    Failures f;
    const Outcome o = RunTool(space, RunSetup());
    f.Expect(o.exitStatus == 0, Found("exit status 0", o.err));
    f.Expect(o.out.empty() && o.err.empty(), Found("silent", o.out + o.err));
    f.ExpectEq(o.output, kTwoPackagesXml, Found("database", o.output));
    f.Expect(!o.bucketKept, "bucket deleted");
    ExpectNothingReferenced(f, o, "records");
    const size_t begin = o.calls.find("beginTransaction");
    const size_t enlist = o.calls.find("enlistTransaction", begin);
    const size_t remove = o.calls.find("deleteKey /vq/software/uninstall -> 00000000", enlist);
    const size_t commit = o.calls.find("commitTransaction  -> 00000000", remove);
    const size_t end = o.calls.find("endTransaction  -> 00000000", commit);
    f.Expect(begin != std::string::npos && enlist != std::string::npos && remove != std::string::npos &&
                 commit != std::string::npos && end != std::string::npos,
             Found("transaction calls in order", o.calls));
    struct stat st;
    f.Expect(stat(kTarget.c_str(), &st) == 0 && (st.st_mode & 0077) == 0, "database is private");
    return f.Text();
  });
}

TEST(MigrationToolTest, NamesRoundTripAndCaseTwinsMerge) {
  VQMIG_EXPECT_WITH_PRIVATE_MOUNTS([](MountSpace& space) {
    Failures f;
    RunSetup setup;
    setup.seed = {
        {"vq/software/uninstall/P\xC3\xA4k & <\"q\">/\xE6\x97\xA5\xE6\x9C\xAC.tgz/fileList@16",
         "/opt/\xC3\xBC & <x> \"y\"\n"},
        {"vq/software/uninstall/cases/Tar.tgz/fileList@16", "/first\n"},
        {"vq/software/uninstall/cases/tar.tgz/fileList@16", "/second\n/third\n"},
    };
    const Outcome o = RunTool(space, setup);
    f.Expect(o.exitStatus == 0, Found("exit status 0", o.err));
    const std::string expected = kHeader +
        "\t<SOFTPKG NAME=\"cases\">\n"
        "\t\t<CODEBASE FILENAME=\"Tar.tgz\">\n"
        "\t\t\t<FILEPATH>/second</FILEPATH>\n"
        "\t\t\t<FILEPATH>/third</FILEPATH>\n"
        "\t\t</CODEBASE>\n"
        "\t</SOFTPKG>\n"
        "\t<SOFTPKG NAME=\"P\xC3\xA4k &amp; &lt;&quot;q&quot;&gt;\">\n"
        "\t\t<CODEBASE FILENAME=\"\xE6\x97\xA5\xE6\x9C\xAC.tgz\">\n"
        "\t\t\t<FILEPATH>/opt/\xC3\xBC &amp; &lt;x&gt; \"y\"</FILEPATH>\n"
        "\t\t</CODEBASE>\n"
        "\t</SOFTPKG>\n" + kFooter;
    f.ExpectEq(o.output, expected, Found("database", o.output));
    // Read back, the names are those of the registry.
    vq::migration::InstallationExtendedDataManager reader;
    vq::migration::InstalledFileTable table;
    f.Expect(reader.LoadDatabase(vq::zel::WideString(kTarget.c_str()), table) == 0, "reads back");
    f.ExpectEq(vq::migration::FormatDatabase(table), expected, "same table after reading");
    const vq::zel::Utf8String package(table.rbegin()->first);
    f.ExpectEq(std::string(reinterpret_cast<const char*>(package.Data()), package.Length()),
               "P\xC3\xA4k & <\"q\">", "package name");
    ExpectNothingReferenced(f, o, "names");
    return f.Text();
  });
}

struct FailureRow {
  const char* name;
  std::string faults;
  Seed seed;
  std::string message;
  bool written;  // the database file exists afterwards
};

// Each row's run ends with its message on standard error and exit status 1, with the bucket kept,
// every registry object released, and the database written only where the row says so.
template <size_t N>
void ExpectEachRowEndsTheRun(const FailureRow (&rows)[N]) {
  for (const FailureRow& row : rows) {
    SCOPED_TRACE(row.name);
    VQMIG_EXPECT_WITH_PRIVATE_MOUNTS([&row](MountSpace& space) {
      Failures f;
      RunSetup setup;
      setup.seed = row.seed;
      setup.faults = row.faults + "\n";
      const Outcome o = RunTool(space, setup);
      const std::string name = row.name;
      f.Expect(o.exitStatus == 1, name + ": exit status 1");
      f.ExpectEq(o.err, kPrefix + row.message + "\n", Found(name + ": message", o.err));
      f.Expect(o.out.empty(), name + ": nothing on standard output");
      f.Expect(o.bucketKept, name + ": bucket kept");
      if (row.written) {
        f.ExpectEq(o.output, kTwoPackagesXml, name + ": database written");
      } else {
        f.Expect(o.outputEntries.empty(), name + ": nothing written");
      }
      ExpectNothingReferenced(f, o, name);
      return f.Text();
    });
  }
}

// Every failure of the run: its message, exit status 1, the bucket kept, and no file for failures
// before the save.
TEST(MigrationToolTest, FailuresEndTheRunWithTheirMessage) {
  Seed wrongType = kTwoPackages;
  wrongType[0].first = "vq/software/uninstall/pkgA/tar1/fileList@1";
  Seed noList = kTwoPackages;
  noList[0].first = "vq/software/uninstall/pkgA/tar1/other@16";
  const std::string bucket = "/vq/software/uninstall";
  const FailureRow rows[] = {
      {"open", "fail open", kTwoPackages, "Failed to initialize registry.", false},
      {"exists", "fail keyExists", kTwoPackages,
       "Failed to check the existence of uninstall data bucket.", false},
      {"bucket", "fail openKey " + bucket, kTwoPackages, "Failed to get uninstall data.", false},
      {"package", "fail openKey " + bucket + "/pkgB", kTwoPackages, "Failed to get package descriptor",
       false},
      {"tarball", "fail openKey " + bucket + "/pkgA/tar2", kTwoPackages,
       "Failed to get tarball descriptor", false},
      {"no list", "", noList, "Failed to get file list", false},
      {"list", "fail value " + bucket + "/pkgB/Tb.tgz/fileList", kTwoPackages, "Failed to get file list",
       false},
      {"type", "", wrongType, "Invalid file list type", false},
      {"string", "failstring 1 " + bucket + "/pkgA/tar1/fileList", kTwoPackages,
       "Failed to read string list", false},
      {"first child", "fail firstChild " + bucket, kTwoPackages, "Failed to copy one or more items.",
       false},
      {"next child", "fail nextChild " + bucket, kTwoPackages, "Failed to copy one or more items.",
       false},
      {"package walk", "fail nextChild " + bucket + "/pkgA", kTwoPackages,
       "Failed to copy one or more items.", false},
      // An answer of true that names no key fails the copy: taken as the walk's end, it would let
      // the records not yet read be deleted.
      {"bucket answer without key", "nokey 1 " + bucket, kTwoPackages,
       "Failed to copy one or more items.", false},
      {"package answer without key", "nokey 0 " + bucket + "/pkgA", kTwoPackages,
       "Failed to copy one or more items.", false},
      {"begin", "fail beginTransaction", kTwoPackages,
       "Failed to remove uninstall DB from portable registry", true},
      {"commit", "fail commitTransaction", kTwoPackages,
       "Failed to remove uninstall DB from portable registry", true},
  };
  ExpectEachRowEndsTheRun(rows);
}

// The registry library may throw: its std::exception ends the run with the exception's line, after
// every object is released and before the library is unloaded (the exception and its what() may
// live in the library's code); a null what() prints "<NULL>". A throw after the save leaves the
// transaction rolled back.
TEST(MigrationToolTest, ExceptionsFromTheRegistryEndTheRun) {
  const std::string bucket = "/vq/software/uninstall";
  const std::string list = bucket + "/pkgA/tar1/fileList";
  const FailureRow rows[] = {
      {"string with text", "throw stringAt " + list, kTwoPackages,
       "Unexpected std::exception: injected exception in stringAt " + list, false},
      {"string with null what", "thrownull stringAt " + list, kTwoPackages,
       "Unexpected std::exception: <NULL>", false},
      {"exists with text", "throw keyExists", kTwoPackages,
       "Unexpected std::exception: injected exception in keyExists " + bucket, false},
      {"package walk with null what", "thrownull nextChild " + bucket + "/pkgA", kTwoPackages,
       "Unexpected std::exception: <NULL>", false},
      {"commit with null what", "thrownull commitTransaction", kTwoPackages,
       "Unexpected std::exception: <NULL>", true},
  };
  ExpectEachRowEndsTheRun(rows);
}

// A run that fails before the rename: exit status 1 with its message, the earlier database as it
// was with nothing beside it, no temporary file, the bucket kept and every registry object released.
void ExpectOldDatabaseKept(Failures& f, const Outcome& o, MountSpace& space, const std::string& message,
                           const std::string& name) {
  f.Expect(o.exitStatus == 1, name + ": exit status 1");
  f.ExpectEq(o.err, kPrefix + message + "\n", Found(name + ": message", o.err));
  f.ExpectEq(o.output, "old database\n", name + ": old database untouched");
  f.Expect(o.outputEntries == std::vector<std::string>{"installExtendedData.xml"}, name + ": no copy");
  f.Expect(Entries(space.Stage() + "/tmp").empty(), name + ": no temporary file");
  f.Expect(o.bucketKept, name + ": bucket kept");
  ExpectNothingReferenced(f, o, name);
}

// Registry text the database cannot hold: a file holding it would not read back (one bad name makes
// every record unreadable), so the walk refuses it and nothing changes.
TEST(MigrationToolTest, TextTheDatabaseCannotHoldKeepsEverything) {
  const std::string bucket = "vq/software/uninstall/";
  const struct {
    const char* name;
    std::string file;  // below the bucket
    std::string list;
  } rows[] = {
      {"control in a package name", "p\x01/t/fileList@16", "/f\n"},
      {"control in a tarball name", "p/t\x1B.tgz/fileList@16", "/f\n"},
      {"control in a path", "p/t/fileList@16", "/f\x0B\n"},
      {"U+FFFE in a package name", "p\xEF\xBF\xBE/t/fileList@16", "/f\n"},
      {"U+FFFF in a path", "p/t/fileList@16", "/f\xEF\xBF\xBF\n"},
      {"lone surrogate in a tarball name", "p/t\xED\xA0\x80/fileList@16", "/f\n"},
      {"lone surrogate in a path", "p/t/fileList@16", "/ok\n/f\xED\xBF\xBF\n"},
      {"above U+10FFFF in a package name", "p\xF4\x90\x80\x80/t/fileList@16", "/f\n"},
      {"above U+10FFFF in a path", "p/t/fileList@16", "/f\xF8\x88\x80\x80\x80\n"},
      {"blank the reader would trim", "p/t/fileList@16", "/f \n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    VQMIG_EXPECT_WITH_PRIVATE_MOUNTS([&](MountSpace& space) {
      Failures f;
      RunSetup setup;
      setup.seed.push_back({bucket + row.file, row.list});
      setup.oldTarget = "old database\n";
      const Outcome o = RunTool(space, setup);
      const std::string name = row.name;
      ExpectOldDatabaseKept(f, o, space, "Failed to copy one or more items.", name);
      f.Expect(Exists(kRegistryRoot + "/" + bucket + row.file), name + ": bucket intact");
      return f.Text();
    });
  }
}

// The database's reader refuses files over its bound, so the writer must not produce one: entities
// make 14 MB of registry text into more than 64 MiB of XML. The output file system has room for it.
TEST(MigrationToolTest, DatabaseOverTheReadersBoundKeepsEverything) {
  VQMIG_EXPECT_WITH_PRIVATE_MOUNTS([](MountSpace& space) {
    Failures f;
    RunSetup setup;
    setup.outputOptions = "size=256m";
    setup.oldTarget = "old database\n";
    const std::string path = "/" + std::string(4000, '&') + "\n";
    std::string many;
    for (int i = 0; i < 3500; ++i) many += path;
    setup.seed.push_back({"vq/software/uninstall/big/t/fileList@16", many});
    const Outcome o = RunTool(space, setup);
    ExpectOldDatabaseKept(f, o, space, "Failed to save the database into xml file.", "big");
    return f.Text();
  });
}

TEST(MigrationToolTest, MissingLibraryIsReported) {
  VQMIG_EXPECT_WITH_PRIVATE_MOUNTS([](MountSpace& space) {
    Failures f;
    RunSetup setup;
    setup.installLibrary = false;
    const Outcome o = RunTool(space, setup);
    f.Expect(o.exitStatus == 1, "exit status 1");
    f.ExpectEq(o.err, kPrefix + "Failed to load portable registry library.\n", Found("message", o.err));
    f.Expect(o.bucketKept && o.outputEntries.empty(), "nothing changed");
    return f.Text();
  });
}

// The output file system has no room for the new database: the earlier one stays as it was.
TEST(MigrationToolTest, FullOutputFileSystemKeepsTheOldDatabaseAndTheBucket) {
  VQMIG_EXPECT_WITH_PRIVATE_MOUNTS([](MountSpace& space) {
    Failures f;
    RunSetup setup;
    setup.outputOptions = "size=8k";
    setup.oldTarget = "old database\n";
    std::string many;
    for (int i = 0; i < 2000; ++i) many += "/usr/share/some/long/path/number/" + std::to_string(i) + "\n";
    setup.seed.push_back({"vq/software/uninstall/big/t/fileList@16", many});
    const Outcome o = RunTool(space, setup);
    ExpectOldDatabaseKept(f, o, space, "Failed to save the database into xml file.", "full");
    return f.Text();
  });
}

TEST(MigrationToolTest, LinksPlantedAtTheCopyNameAreNotFollowed) {
  VQMIG_EXPECT_WITH_PRIVATE_MOUNTS([](MountSpace& space) {
    Failures f;
    RunSetup setup;
    Prepare(space, setup);
    const std::string victim = space.Stage() + "/victim";
    WriteFile(victim, "victim");
    if (symlink(victim.c_str(), (kTarget + ".tmp").c_str()) != 0) throw Skip("symlink");
    // Links with the temporary files' prefix: mkstemp never takes an existing name.
    for (const char* name : {"vqmig", "vqmigXXXXXX", "vqmig000000"}) {
      if (symlink(victim.c_str(), (space.Stage() + "/tmp/" + name).c_str()) != 0) throw Skip("symlink");
    }
    const Outcome o = Collect(space, StartTool(space));
    f.Expect(o.exitStatus == 0, Found("exit status 0", o.err));
    f.ExpectEq(ReadFile(victim), "victim", "victim untouched");
    f.ExpectEq(o.output, kTwoPackagesXml, "database written");
    f.Expect(o.outputEntries == std::vector<std::string>{"installExtendedData.xml"}, "link replaced");
    return f.Text();
  });
}

// The tool is killed at each step of the save, when the step's file appears: the target is always
// the old database or the complete new one, and the bucket goes only with a complete new one.
TEST(MigrationToolTest, KilledDuringTheSaveLeavesOldOrNewDatabase) {
  const struct {
    const char* name;
    bool inTemporaryDirectory;
    const char* file;  // prefix of the name whose event kills the tool
    uint32_t event;
  } points[] = {
      {"temporary file created", true, "vqmig", IN_CREATE},
      {"copy beside the target created", false, "installExtendedData.xml.tmp", IN_CREATE},
      {"copy renamed over the target", false, "installExtendedData.xml", IN_MOVED_TO},
  };
  for (const auto& point : points) {
    SCOPED_TRACE(point.name);
    VQMIG_EXPECT_WITH_PRIVATE_MOUNTS([&point](MountSpace& space) {
      Failures f;
      RunSetup setup;
      setup.oldTarget = "old database\n";
      std::string many;
      for (int i = 0; i < 20000; ++i) many += "/usr/lib/vq/module" + std::to_string(i) + ".so\n";
      setup.seed = {{"vq/software/uninstall/big/t.tgz/fileList@16", many}};
      Prepare(space, setup);
      const std::string watched = point.inTemporaryDirectory ? space.Stage() + "/tmp" : kOutputDirectory;
      const int events = inotify_init1(IN_CLOEXEC);
      if (events < 0 || inotify_add_watch(events, watched.c_str(), point.event) < 0) {
        throw Skip("inotify");
      }
      const pid_t pid = StartTool(space);
      const int process = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
      bool killed = false;
      // Waits for the event, or for the tool to end without it.
      for (bool done = false; !done;) {
        pollfd fds[2] = {{events, POLLIN, 0}, {process, POLLIN, 0}};
        if (poll(fds, process >= 0 ? 2 : 1, -1) < 0 && errno != EINTR) break;
        if ((fds[0].revents & POLLIN) != 0) {
          alignas(inotify_event) char buffer[4096];
          const ssize_t n = read(events, buffer, sizeof buffer);
          for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            const std::string name = e->len > 0 ? e->name : "";
            if (name.compare(0, std::strlen(point.file), point.file) == 0 &&
                (std::strcmp(point.file, "installExtendedData.xml") != 0 || name == point.file)) {
              kill(pid, SIGKILL);
              killed = done = true;
            }
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
          }
        }
        if ((fds[1].revents & POLLIN) != 0) done = true;
      }
      close(events);
      if (process >= 0) close(process);
      const Outcome o = Collect(space, pid);
      f.Expect(killed, Found("the step was reached", o.err));
      std::string expected = kHeader + "\t<SOFTPKG NAME=\"big\">\n\t\t<CODEBASE FILENAME=\"t.tgz\">\n";
      for (int i = 0; i < 20000; ++i) {
        expected += "\t\t\t<FILEPATH>/usr/lib/vq/module" + std::to_string(i) + ".so</FILEPATH>\n";
      }
      expected += "\t\t</CODEBASE>\n\t</SOFTPKG>\n" + kFooter;
      f.Expect(o.output == "old database\n" || o.output == expected,
               Found("old or new database", o.output.substr(0, 200)));
      f.Expect(o.bucketKept || o.output == expected, "bucket deleted only after the new database");
      return f.Text();
    });
  }
}

}  // namespace
