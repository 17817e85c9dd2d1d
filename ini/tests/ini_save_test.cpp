// Saving to a file: the safe save's temporary file, mode and owner, failures that must leave the
// target as it was (write errors, a full disk), and readers during saves.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "ini/tests/IniTestSupport.h"

using namespace initest;

namespace {

Doc Sample(int variant = 0) {
  Doc d = Full();
  IniSetValue(d.get(), "General", "name", ("variant " + std::to_string(variant)).c_str(), 0);
  for (int i = 0; i < 50 + variant * 30; ++i) {
    IniSetInt(d.get(), "Numbers", ("key" + std::to_string(i)).c_str(), i * (variant + 1));
  }
  return d;
}

std::string Bytes(IniDocument* d, int* rc = nullptr) { return Written(d, rc); }

mode_t ModeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(IniSave, NewFile) {
  TempDir dir;
  Doc d = Sample();
  const std::string path = dir / "new.ini";
  EXPECT_EQ(IniSaveFile(d.get(), nullptr), INI_E_INVALID);
  EXPECT_EQ(IniSaveFile(d.get(), ""), INI_E_INVALID);
  ASSERT_EQ(IniSaveFile(d.get(), path.c_str()), 0);
  EXPECT_EQ(ReadFile(path), Bytes(d.get()));
  EXPECT_EQ(ModeOf(path), 0644u);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"new.ini"});
  // The saved file is remembered.
  EXPECT_EQ(IniFileChanged(d.get()), 0);
  Doc back = Full();
  ASSERT_EQ(IniLoadFile(back.get(), path.c_str()), 0);
  EXPECT_EQ(Dump(back.get()), Dump(d.get()));
}

TEST(IniSave, KeepsModeAndOwnerOfTheTarget) {
  TempDir dir;
  const std::string path = dir / "private.ini";
  WriteFile(path, "[Old]\nk = v\n");
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
  }
  Doc d = Sample();
  ASSERT_EQ(IniSaveFile(d.get(), path.c_str()), 0);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  if (root) {
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
  }
  EXPECT_EQ(ReadFile(path), Bytes(d.get()));
}

// Names and modes of files created in dir while fn runs.
struct Created {
  std::vector<std::string> names;
  std::vector<mode_t> modes;
};

template <class Fn>
Created WatchCreations(const std::string& dir, Fn fn) {
  Created created;
  int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  inotify_add_watch(fd, dir.c_str(), IN_CREATE | IN_MODIFY);
  std::atomic<bool> done{false};
  std::thread watcher([&] {
    alignas(inotify_event) char buf[4096];
    for (;;) {
      // inotify queues events during the calls themselves: once fn() is done, drain what is left,
      // however late this thread gets to run.
      const bool finish = done.load();
      ssize_t n = read(fd, buf, sizeof buf);
      if (finish && n <= 0) break;
      for (ssize_t at = 0; n > 0 && at < n;) {
        auto* e = reinterpret_cast<inotify_event*>(buf + at);
        if (e->len > 0) {
          // The mode as seen right after creation or a write; 0 when the file has gone already.
          struct stat st;
          created.names.push_back(e->name);
          created.modes.push_back(stat((dir + "/" + e->name).c_str(), &st) == 0 ? st.st_mode & 0777
                                                                                : 0);
        }
        at += sizeof(inotify_event) + e->len;
      }
    }
  });
  fn();
  done = true;
  watcher.join();
  close(fd);
  return created;
}

TEST(IniSave, TemporaryFileBesideTheTargetWithTheTargetsModeFromTheStart) {
  TempDir dir;
  const std::string path = dir / "private.ini";
  WriteFile(path, "[Old]\nk = v\n");
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  Doc d = Sample();
  Created created = WatchCreations(dir.path(), [&] {
    for (int i = 0; i < 20; ++i) ASSERT_EQ(IniSaveFile(d.get(), path.c_str()), 0);
  });
  ASSERT_FALSE(created.names.empty());
  for (size_t i = 0; i < created.names.size(); ++i) {
    const std::string& name = created.names[i];
    if (name == "private.ini") continue;
    EXPECT_EQ(name.rfind("ini$$.TMP", 0), 0u) << name;
    EXPECT_EQ(name.size(), strlen("ini$$.TMP") + 6) << name;
    EXPECT_EQ(created.modes[i] & 077, 0u) << name << " was readable by others";
  }
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"private.ini"});
}

TEST(IniSave, NamedTemporaryFile) {
  TempDir dir;
  Doc d = Sample();
  IniSetOutputFormat(d.get(), 80, 0, INI_DEFAULT_OUTPUT_FLAGS & ~INI_OUT_MKSTEMP);
  struct Case {
    const char* target;
    const char* temporary;
  } cases[] = {
      {"a.ini", "a.TMP"},
      {"b.TMP", "b.TMP.TMP"},
      {"noext", "noext.TMP"},
      {"c.d.e", "c.d.TMP"},
  };
  for (const Case& c : cases) {
    // A stale temporary file is replaced, and the save leaves none behind.
    WriteFile(dir / c.temporary, "stale");
    Created created = WatchCreations(
        dir.path(), [&] { ASSERT_EQ(IniSaveFile(d.get(), (dir / c.target).c_str()), 0); });
    EXPECT_EQ(created.names.at(0), c.temporary);
    EXPECT_EQ(ReadFile(dir / c.target), Bytes(d.get()));
    struct stat st;
    EXPECT_NE(stat((dir / c.temporary).c_str(), &st), 0) << c.temporary;
  }
  // Without a directory part the extension stays: a.ini -> a.ini.TMP in the working directory.
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  Created created =
      WatchCreations(dir.path(), [&] { EXPECT_EQ(IniSaveFile(d.get(), "rel.ini"), 0); });
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_EQ(created.names.at(0), "rel.ini.TMP");
  EXPECT_EQ(ReadFile(dir / "rel.ini"), Bytes(d.get()));
}

TEST(IniSave, FailuresLeaveTheTargetAndNoTemporaryFile) {
  TempDir dir;
  const std::string path = dir / "target.ini";
  const std::string old = "[Old]\nkeep = me\n";
  WriteFile(path, old);
  // Writing stops with an error of the writer.
  Doc d = Sample();
  IniSetValue(d.get(), "Numbers", "long", std::string(200, 'x').c_str(), 0);
  IniSetOutputFormat(d.get(), 10, 0, INI_DEFAULT_OUTPUT_FLAGS);
  EXPECT_EQ(IniSaveFile(d.get(), path.c_str()), INI_E_LINE_WIDTH);
  EXPECT_EQ(ReadFile(path), old);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"target.ini"});
  // The named temporary file cannot be created.
  IniSetOutputFormat(d.get(), 80, 0, INI_DEFAULT_OUTPUT_FLAGS & ~INI_OUT_MKSTEMP);
  ASSERT_EQ(mkdir((dir / "target.TMP").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((dir / "target.TMP/x").c_str(), 0700), 0);
  EXPECT_EQ(IniSaveFile(d.get(), path.c_str()), INI_E_OPEN_WRITE);
  EXPECT_EQ(ReadFile(path), old);
  // The target is a directory.
  IniSetOutputFormat(d.get(), 80, 0, INI_DEFAULT_OUTPUT_FLAGS);
  EXPECT_EQ(IniSaveFile(d.get(), (dir / "target.TMP").c_str()), INI_E_ACCESS);
  // The target's directory does not exist.
  EXPECT_EQ(IniSaveFile(d.get(), (dir / "none/x.ini").c_str()), INI_E_ACCESS);
  std::set<std::string> names;
  for (const std::string& n : dir.Names()) names.insert(n);
  EXPECT_EQ(names, (std::set<std::string>{"target.ini", "target.TMP"}));
}

// Runs a save in a child whose file size limit is below the new file's size, as on a full disk.
int SaveWithFileSizeLimit(IniDocument* d, const std::string& path, rlim_t limit) {
  int fds[2];
  if (pipe(fds) != 0) return -1000;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl = {limit, limit};
    setrlimit(RLIMIT_FSIZE, &rl);
    int rc = IniSaveFile(d, path.c_str());
    if (write(fds[1], &rc, sizeof rc) != sizeof rc) _exit(2);
    _exit(0);
  }
  close(fds[1]);
  int rc = -1000;
  if (read(fds[0], &rc, sizeof rc) != sizeof rc) rc = -1001;
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return rc;
}

TEST(IniSave, FullDiskKeepsTheTargetByteIdentical) {
  TempDir dir;
  const std::string path = dir / "big.ini";
  Doc bigger = Sample(3);
  IniSetValue(bigger.get(), "General", "padding", std::string(8000, 'p').c_str(), 0);
  ASSERT_GT(Bytes(bigger.get()).size(), 8000u);
  std::string old = std::string(10000, ';') + "\n[Old]\nk = v\n";
  WriteFile(path, old);
  for (unsigned flags : {INI_DEFAULT_OUTPUT_FLAGS, INI_DEFAULT_OUTPUT_FLAGS & ~INI_OUT_SYNC,
                         INI_DEFAULT_OUTPUT_FLAGS & ~INI_OUT_MKSTEMP}) {
    IniSetOutputFormat(bigger.get(), 80, 0, flags);
    for (rlim_t limit : {0, 100, 4096, 5000}) {
      int rc = SaveWithFileSizeLimit(bigger.get(), path, limit);
      EXPECT_LT(rc, 0) << "limit " << limit;
      EXPECT_EQ(rc, INI_E_WRITE) << "limit " << limit;
      EXPECT_EQ(ReadFile(path), old);
      EXPECT_EQ(dir.Names(), std::vector<std::string>{"big.ini"});
    }
  }
  EXPECT_EQ(SaveWithFileSizeLimit(bigger.get(), path, 1 << 20), 0);
  EXPECT_EQ(ReadFile(path), Bytes(bigger.get()));
}

TEST(IniSave, ReadersNeverSeeAPartialFile) {
  TempDir dir;
  const std::string path = dir / "busy.ini";
  Doc a = Sample(1);
  Doc b = Sample(2);
  const std::string bytesA = Bytes(a.get());
  const std::string bytesB = Bytes(b.get());
  ASSERT_EQ(IniSaveFile(a.get(), path.c_str()), 0);
  std::atomic<bool> done{false};
  std::atomic<int> reads{0};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    while (!done.load()) {
      std::string now = ReadFile(path);
      if (now != bytesA && now != bytesB) ++bad;
      ++reads;
    }
  });
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(IniSaveFile((i % 2 ? a : b).get(), path.c_str()), 0);
  }
  done = true;
  reader.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"busy.ini"});
}

// The file writer takes a short cut for lines within the width; the file must hold exactly what
// the stream writer gives, whatever the line: at the width or one over it (split into pieces),
// quoted, empty, with or without spaces around '=', no width or one no line fits, and lines that
// meet the end of the writer's 1 MiB buffer.
TEST(IniSave, FileHoldsExactlyTheStreamWritersBytes) {
  TempDir dir;
  const std::string path = dir / "same.ini";
  Doc d = Full();
  IniSetValue(d.get(), "Widths", "k", std::string(76, 'a').c_str(), 0);    // "k = " + 76: width 80
  IniSetValue(d.get(), "Widths", "l", std::string(77, 'b').c_str(), 0);    // one over: pieces
  IniSetValue(d.get(), "Widths", "q", std::string(74, 'c').c_str(), '"');  // 80 with its quotes
  IniSetValue(d.get(), "Widths", "r", std::string(75, 'd').c_str(), '"');  // one over
  IniSetValue(d.get(), "Widths", "empty", "", 0);
  IniSetValue(d.get(), "Widths", "spaced out", "a value with blanks, split where it can be", 0);
  IniSetValue(d.get(), "Widths", "long", std::string(300, 'e').c_str(), 0);
  for (int i = 0; i < 12000; ++i) {  // past 1 MiB: lines cross the buffer's end
    IniSetValue(d.get(), "Bulk", ("key" + std::to_string(i)).c_str(),
                std::string(60 + i % 37, static_cast<char>('a' + i % 26)).c_str(), i % 5 == 0);
  }
  const struct {
    int width;
    unsigned flags;
  } formats[] = {
      {80, INI_DEFAULT_OUTPUT_FLAGS}, {80, INI_DEFAULT_OUTPUT_FLAGS & ~INI_OUT_SPACED},
      {-1, INI_DEFAULT_OUTPUT_FLAGS}, {100, INI_OUT_SPACED},  // written in place, no temporary file
      {5, INI_DEFAULT_OUTPUT_FLAGS},  {-7, INI_DEFAULT_OUTPUT_FLAGS}};
  for (const auto& format : formats) {
    IniSetOutputFormat(d.get(), format.width, ',', format.flags);
    int streamResult = 0;
    const std::string expected = Bytes(d.get(), &streamResult);
    const int saveResult = IniSaveFile(d.get(), path.c_str());
    EXPECT_EQ(saveResult, streamResult < 0 ? streamResult : 0) << "width " << format.width;
    if (saveResult == 0) {
      EXPECT_TRUE(ReadFile(path) == expected)
          << "width " << format.width << ", flags " << format.flags;
    }
  }
}

TEST(IniSave, DirectWriteWithoutSafeSave) {
  TempDir dir;
  const std::string path = dir / "direct.ini";
  WriteFile(path, "old old old old old old old old old old\n");
  Doc d = Sample();
  IniSetOutputFormat(d.get(), 80, 0, INI_OUT_SPACED);
  ASSERT_EQ(IniSaveFile(d.get(), path.c_str()), 0);
  EXPECT_EQ(ReadFile(path), Bytes(d.get()));
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"direct.ini"});
}

}  // namespace
