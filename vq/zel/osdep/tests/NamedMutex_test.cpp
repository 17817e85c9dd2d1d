// Named mutexes across threads and real processes: this test program starts copies of itself as
// child processes (the environment variable VQ_NAMED_MUTEX_CHILD selects what a copy does).
#include "vq/zel/osdep/NamedMutex.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "vq/zel/exception.h"
#include "vq/zel/osdep/OSException.h"
#include "vq/zel/osdep/tests/PathTestSupport.h"
#include "vq/zel/osdep/tests/TempDir.h"

extern char** environ;

namespace vq {
namespace zel {
namespace osdep {
namespace {

using testing::Exists;
using testing::Mode;
using testing::ScopedEnv;
using testing::ScopedUmask;
using testing::TempDir;
using testing::W;

// ---- the child processes ----

// Reads, increments and writes back a decimal counter; the gap between read and write makes lost
// updates likely when the lock does not exclude.
void IncrementCounter(const char* path) {
  const int fd = open(path, O_RDWR | O_CREAT, 0600);
  if (fd < 0) _exit(20);
  char text[32] = {};
  const ssize_t n = pread(fd, text, sizeof text - 1, 0);
  if (n < 0) _exit(21);
  const long value = std::atol(text);
  sched_yield();
  const std::string next = std::to_string(value + 1);
  if (ftruncate(fd, 0) != 0 || pwrite(fd, next.data(), next.size(), 0) != static_cast<ssize_t>(next.size())) {
    _exit(22);
  }
  close(fd);
}

int RunChild(const std::string& mode) {
  const char* name = std::getenv("VQ_NM_NAME");
  if (name == nullptr) return 30;
  try {
    NamedMutex mutex(W(name));
    if (mode == "count") {
      const int rounds = std::atoi(std::getenv("VQ_NM_ROUNDS"));
      for (int i = 0; i < rounds; ++i) {
        mutex.Lock();
        IncrementCounter(std::getenv("VQ_NM_COUNTER"));
        mutex.Unlock();
      }
      return 0;
    }
    if (mode == "hold") {
      mutex.Lock();
      const char locked = 'L';
      if (write(3, &locked, 1) != 1) return 31;
      for (;;) pause();  // until the parent kills this process
    }
    if (mode == "trylock") {
      if (mutex.TryLock() != 1) return 1;
      mutex.Unlock();  // a mutex destroyed while held is a fault of its own
      return 0;
    }
  } catch (...) {
    return 32;
  }
  return 33;
}

const int kChildMode = [] {
  if (const char* mode = std::getenv("VQ_NAMED_MUTEX_CHILD")) _exit(RunChild(mode));
  return 0;
}();

// Starts a copy of this program in the given mode with extra environment entries; the write end of
// `pipeFd` (when given) becomes the child's descriptor 3.
pid_t StartChild(const std::string& mode, const std::vector<std::string>& extra, int pipeFd = -1) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
  env.push_back("VQ_NAMED_MUTEX_CHILD=" + mode);
  env.insert(env.end(), extra.begin(), extra.end());
  std::vector<char*> envp;
  for (std::string& s : env) envp.push_back(&s[0]);
  envp.push_back(nullptr);
  char program[] = "/proc/self/exe";
  char* argv[] = {program, nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (pipeFd >= 0) posix_spawn_file_actions_adddup2(&actions, pipeFd, 3);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program, &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

int WaitExit(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Whether another open file description could take the lock file now (without waiting).
bool FileLockFree(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR);
  if (fd < 0) return false;
  const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return free;
}

class NamedMutexTest : public ::testing::Test {
 protected:
  NamedMutexTest() : base_("VQZELTMPSHAREDFILEDIR", dir_.Path().c_str()) {}
  std::string LockFile(const std::string& name) const { return dir_.Path() + "/mutex/" + name; }
  std::vector<std::string> ChildEnv(const std::string& name) const {
    return {"VQ_NM_NAME=" + name, "VQZELTMPSHAREDFILEDIR=" + dir_.Path()};
  }

  TempDir dir_;
  ScopedEnv base_;
};

TEST_F(NamedMutexTest, LockFileAndPermissions) {
  ScopedUmask mask(077);
  NamedMutex mutex(W("db"));
  EXPECT_TRUE(Exists(LockFile("db")));
  EXPECT_EQ(Mode(LockFile("db")), 0666);
  EXPECT_EQ(Mode(dir_.Path() + "/mutex"), 0777);
}

TEST_F(NamedMutexTest, NamesCannotLeaveTheLockDirectory) {
  for (const char* name : {"", ".", "..", "../escape", "a/b"}) {
    EXPECT_THROW(NamedMutex{W(name)}, exception::InvalidArgument) << name;
  }
  EXPECT_FALSE(Exists(dir_.File("escape")));
}

TEST_F(NamedMutexTest, PlantedLinkIsNeverOpened) {
  dir_.Write("victim", "secret");
  ASSERT_EQ(chmod(dir_.File("victim").c_str(), 0600), 0);
  { NamedMutex first(W("other")); }  // creates the lock directory
  ASSERT_EQ(symlink(dir_.File("victim").c_str(), LockFile("planted").c_str()), 0);
  EXPECT_THROW(NamedMutex{W("planted")}, PosixError);
  EXPECT_EQ(Mode(dir_.File("victim")), 0600);
  EXPECT_EQ(TempDir::Read(dir_.File("victim")), "secret");
}

TEST_F(NamedMutexTest, NestedLocksKeepTheFileLockedUntilTheLastUnlock) {
  NamedMutex mutex(W("nest"));
  mutex.Lock();
  EXPECT_EQ(mutex.TryLock(), 1);
  EXPECT_FALSE(FileLockFree(LockFile("nest")));
  EXPECT_EQ(mutex.Unlock(), 0);
  EXPECT_FALSE(FileLockFree(LockFile("nest")));
  EXPECT_EQ(mutex.Unlock(), 0);
  EXPECT_TRUE(FileLockFree(LockFile("nest")));
  EXPECT_EQ(mutex.Unlock(), EPERM);  // not held any more
}

// Nested locking through a second object of the same name in the same thread does not wait on the
// first object's file lock, and the last Unlock releases it whichever object it goes through.
TEST_F(NamedMutexTest, NestingThroughTwoObjectsOfOneName) {
  NamedMutex a(W("pair"));
  NamedMutex b(W("PAIR"));  // another case: the same in-process mutex
  NamedMutex c(W("pair"));
  a.Lock();
  c.Lock();
  EXPECT_EQ(a.Unlock(), 0);
  EXPECT_FALSE(FileLockFree(LockFile("pair")));
  EXPECT_EQ(c.Unlock(), 0);
  EXPECT_TRUE(FileLockFree(LockFile("pair")));
  EXPECT_EQ(b.TryLock(), 1);
  EXPECT_EQ(b.Unlock(), 0);
}

TEST_F(NamedMutexTest, ThreadsExcludeEachOther) {
  NamedMutex first(W("threads"));
  NamedMutex second(W("threads"));
  first.Lock();
  std::atomic<bool> acquired{false};
  std::atomic<int> tryResult{-1};
  std::thread other([&] {
    tryResult = second.TryLock();
    second.Lock();
    acquired = true;
    second.Unlock();
  });
  while (tryResult == -1) std::this_thread::yield();
  EXPECT_EQ(tryResult.load(), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(acquired.load());
  first.Unlock();
  other.join();
  EXPECT_TRUE(acquired.load());
}

// Only the holder's Unlock releases the mutex.
TEST_F(NamedMutexTest, UnlockByAnotherThreadChangesNothing) {
  NamedMutex mutex(W("owner"));
  mutex.Lock();
  int result = 0;
  std::thread intruder([&] { result = mutex.Unlock(); });
  intruder.join();
  EXPECT_EQ(result, EPERM);
  EXPECT_FALSE(FileLockFree(LockFile("owner")));
  NamedMutex probe(W("owner"));
  std::thread contender([&] { result = probe.TryLock(); });
  contender.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(mutex.Unlock(), 0);
  EXPECT_TRUE(FileLockFree(LockFile("owner")));
}

// N processes x M increments under the named mutex give exactly N x M.
TEST_F(NamedMutexTest, ProcessesCountExactly) {
  constexpr int kProcesses = 4;
  constexpr int kRounds = 250;
  const std::string counter = dir_.File("counter");
  std::vector<std::string> env = ChildEnv("counter");
  env.push_back("VQ_NM_COUNTER=" + counter);
  env.push_back("VQ_NM_ROUNDS=" + std::to_string(kRounds));
  std::vector<pid_t> children;
  for (int i = 0; i < kProcesses; ++i) {
    const pid_t pid = StartChild("count", env);
    ASSERT_GT(pid, 0);
    children.push_back(pid);
  }
  for (pid_t pid : children) EXPECT_EQ(WaitExit(pid), 0);
  EXPECT_EQ(TempDir::Read(counter), std::to_string(kProcesses * kRounds));
}

// While another process holds the mutex, TryLock gives 0 and Lock waits; killing the holder (a
// child this test started) releases it.
TEST_F(NamedMutexTest, KilledHolderReleasesTheLock) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  const pid_t holder = StartChild("hold", ChildEnv("held"), fds[1]);
  close(fds[1]);
  ASSERT_GT(holder, 0);
  pollfd ready{fds[0], POLLIN, 0};
  ASSERT_EQ(poll(&ready, 1, 30000), 1) << "the holder did not report its lock";
  char byte = 0;
  ASSERT_EQ(read(fds[0], &byte, 1), 1);
  close(fds[0]);

  NamedMutex mutex(W("held"));
  EXPECT_EQ(mutex.TryLock(), 0);
  std::atomic<bool> acquired{false};
  std::atomic<bool> release{false};
  std::thread waiter([&] {
    mutex.Lock();
    acquired = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    mutex.Unlock();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(acquired.load());
  ASSERT_EQ(kill(holder, SIGKILL), 0);
  EXPECT_EQ(WaitExit(holder), 128 + SIGKILL);
  while (!acquired) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Held by this process now: another process cannot take it.
  const pid_t tryer = StartChild("trylock", ChildEnv("held"));
  EXPECT_GT(tryer, 0);
  EXPECT_EQ(WaitExit(tryer), 1);
  release = true;
  waiter.join();
  const pid_t again = StartChild("trylock", ChildEnv("held"));
  ASSERT_GT(again, 0);
  EXPECT_EQ(WaitExit(again), 0);
}

}  // namespace
}  // namespace osdep
}  // namespace zel
}  // namespace vq
