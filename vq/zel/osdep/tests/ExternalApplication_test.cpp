/*
 * Starts real programs and follows an object from idle through starting and running to finished,
 * and back to idle by Reset. Start or StartCommandLine creates the child, and Wait collects it and
 * makes its exit code available; the last argument of each chooses between an exception and a
 * result of false. A normal exit gives the program's own code, death by a signal gives the negated
 * signal number, and -1 stands for no result or for a child that Wait itself killed. Tests that
 * alter signal handling or the kernel answer put them back for those that follow.
 */
#include "vq/zel/osdep/ExternalApplication.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "vq/zel/exception.h"
#include "vq/zel/osdep/KillProcess.h"
#include "vq/zel/osdep/OSException.h"
#include "vq/zel/osdep/RealTimeKernel.h"
#include "TempDir.h"

namespace vq {
namespace zel {
namespace osdep {
namespace {

using App = ExternalApplication;

std::vector<WideString> Args(std::initializer_list<const wchar_t*> list) {
  std::vector<WideString> out;
  for (const wchar_t* a : list) out.emplace_back(a);
  return out;
}

WideString Wide(const std::string& text) { return WideString(text.c_str()); }

// The program's own name is not in the list, since Start takes it separately.
std::vector<WideString> ShellArgs(const std::string& script) {
  std::vector<WideString> out;
  out.emplace_back(L"-c");
  out.push_back(Wide(script));
  return out;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// True when pid is no child of ours any more (collected), checked without sending any signal.
bool Collected(int32_t pid) {
  int status = 0;
  // A running child gives 0 and so false. A child that has ended but was not collected gives its
  // pid, also false, and is collected by this very call.
  return waitpid(pid, &status, WNOHANG) < 0 && errno == ECHILD;
}

TEST(ExternalApplication, ExitCodesOfRealPrograms) {
  struct Case {
    const wchar_t* program;
    std::vector<WideString> args;
    int32_t exitCode;
  };
  const Case cases[] = {
      {L"/bin/true", {}, 0},
      {L"/bin/false", {}, 1},
      {L"/bin/sh", Args({L"-c", L"exit 7"}), 7},
      {L"/bin/sh", Args({L"-c", L"exit 255"}), 255},
      {L"sh", Args({L"-c", L"exit 3"}), 3},                // looked up on PATH
      {L"/nonexistent/program", {}, 1},                    // exec fails in the child
      {L"/bin/sh", Args({L"-c", L"kill -TERM $$"}), -SIGTERM},
      {L"/bin/sh", Args({L"-c", L"kill -KILL $$"}), -SIGKILL},
  };
  for (const Case& c : cases) {
    App app(App::kFork);
    // Start succeeds even for the program that does not exist: the failure happens in the child
    // after the fork and appears only as exit code 1.
    ASSERT_TRUE(app.Start(c.program, c.args, false));
    EXPECT_EQ(app.GetState(), App::kRunning);
    EXPECT_GT(app.GetPid(), 0);
    EXPECT_TRUE(app.Wait(-1, false, false));
    EXPECT_EQ(app.GetState(), App::kFinished);
    // The sign keeps the two endings apart: exit 255 stays 255, while SIGTERM, number 15, gives
    // -15. The index in the message names the failing case.
    EXPECT_EQ(app.GetExitCode(), c.exitCode) << static_cast<int>(&c - cases);
    // A second wait returns the same result at once.
    EXPECT_TRUE(app.Wait(-1, false, false));
    EXPECT_EQ(app.GetExitCode(), c.exitCode);
  }
}

TEST(ExternalApplication, CommandLineSplitsIntoWordsWithoutQuoting) {
  testing::TempDir dir;
  ASSERT_FALSE(dir.Path().empty());
  const std::string script = dir.Path() + "/args.sh";
  const std::string out = dir.Path() + "/out";
  {
    std::ofstream s(script);
    // The script prints its argument count and then each argument followed by a bar, so empty or
    // joined words would be visible.
    s << "printf '%s|' \"$#\" \"$@\" > '" << out << "'\n";
  }
  App app(App::kVfork);
  // Runs of blanks, tabs and line ends separate words and produce no empty ones. Quotes are
  // ordinary characters, so "c d" becomes two words and the script receives four arguments.
  ASSERT_TRUE(app.StartCommandLine(L"", Wide("/bin/sh  " + script + " a\tb\r\n\"c d\"  "), false));
  ASSERT_TRUE(app.Wait(-1, false, false));
  EXPECT_EQ(app.GetExitCode(), 0);
  EXPECT_EQ(ReadFile(out), "4|a|b|\"c|d\"|");

  // A non-empty program comes first, before the words.
  App withProgram(App::kFork);
  ASSERT_TRUE(withProgram.StartCommandLine(L"/bin/sh", Wide(script + " x"), false));
  ASSERT_TRUE(withProgram.Wait(-1, false, false));
  EXPECT_EQ(ReadFile(out), "1|x|");
}

TEST(ExternalApplication, TimeoutThrowsOrReturnsFalseAndKillsOnRequest) {
  App app(App::kFork);
  ASSERT_TRUE(app.Start(L"sleep", Args({L"30"}), false));
  const int32_t pid = app.GetPid();

  // The arguments are the time-out in milliseconds, whether to kill on time-out, and whether to
  // return false instead of throwing. Without the kill the child runs on and can be waited for
  // again.
  EXPECT_THROW(app.Wait(250, false, false), exception::Timeout);
  // A time-out of 0 only looks at the child and returns at once.
  EXPECT_FALSE(app.Wait(0, false, true));
  EXPECT_EQ(app.GetState(), App::kRunning);
  EXPECT_FALSE(Collected(pid));

  EXPECT_FALSE(app.Wait(120, true, true));
  EXPECT_EQ(app.GetState(), App::kFinished);
  // A kill by Wait is reported as -1, not as the -9 that a SIGKILL from elsewhere would give.
  EXPECT_EQ(app.GetExitCode(), -1);
  EXPECT_TRUE(Collected(pid));  // killed and not left behind as a zombie
  // The object is finished, so even a zero time-out counts as success and nothing is thrown.
  EXPECT_TRUE(app.Wait(0, false, false));

  App thrower(App::kFork);
  ASSERT_TRUE(thrower.Start(L"sleep", Args({L"30"}), false));
  try {
    // The kill comes before the exception: the child is already collected when the handler has
    // run.
    thrower.Wait(0, true, false);
    FAIL() << "no time-out";
  } catch (const exception::Timeout& e) {
    EXPECT_EQ(static_cast<uint32_t>(e.GetCode()), 0x8ABC7003u);
    EXPECT_STREQ(e.what(), "Operation timed out");
  }
  EXPECT_TRUE(Collected(thrower.GetPid()));
}

TEST(ExternalApplication, ChildEndingWithinTheTimeOutIsCollected) {
  App app(App::kFork);
  ASSERT_TRUE(app.Start(L"/bin/sh", Args({L"-c", L"exit 4"}), false));
  // The 30 seconds are only an upper limit; the wait ends when the child does.
  EXPECT_TRUE(app.Wait(30000, true, false));
  EXPECT_EQ(app.GetExitCode(), 4);
}

TEST(ExternalApplication, WaitWithoutAChildReturnsAtOnceAndCollectsNothing) {
  // Another object's child ends first; an idle object's wait must not collect it.
  App other(App::kFork);
  ASSERT_TRUE(other.Start(L"/bin/sh", Args({L"-c", L"exit 9"}), false));

  App idle(App::kFork);
  // Waiting for any child of the process would take the other object's result here, and its code 9
  // would then be lost.
  EXPECT_TRUE(idle.Wait(-1, true, false));
  EXPECT_TRUE(idle.Wait(100, true, false));
  EXPECT_EQ(idle.GetState(), App::kIdle);
  EXPECT_EQ(idle.GetExitCode(), -1);

  ASSERT_TRUE(other.Wait(-1, false, false));
  EXPECT_EQ(other.GetExitCode(), 9);
}

TEST(ExternalApplication, StartRefusedUnlessIdle) {
  App app(App::kFork);
  ASSERT_TRUE(app.Start(L"/bin/true", {}, false));
  EXPECT_THROW(app.Start(L"/bin/true", {}, false), exception::InvalidOperation);
  // The refused second start leaves the running child untouched, as the successful wait below
  // shows.
  EXPECT_FALSE(app.Start(L"/bin/true", {}, true));
  ASSERT_TRUE(app.Wait(-1, false, false));
  EXPECT_FALSE(app.Start(L"/bin/true", {}, true));  // finished is not idle either

  // Reset is what makes a finished object usable again; pid and exit code return to -1, so no
  // result of the first child can be mistaken for the next.
  app.Reset();
  EXPECT_EQ(app.GetState(), App::kIdle);
  EXPECT_EQ(app.GetPid(), -1);
  EXPECT_EQ(app.GetExitCode(), -1);
  ASSERT_TRUE(app.Start(L"/bin/false", {}, false));
  ASSERT_TRUE(app.Wait(-1, false, false));
  EXPECT_EQ(app.GetExitCode(), 1);
}

TEST(ExternalApplication, UnknownSpawnModeFailsAndLeavesTheObjectStarting) {
  // The constructor stores an unknown mode unchecked, so the error appears only at Start.
  App app(5);
  EXPECT_EQ(app.GetSpawnMode(), 5);
  EXPECT_THROW(app.Start(L"/bin/true", {}, false), PosixError);
  EXPECT_EQ(app.GetState(), App::kStarting);
  EXPECT_TRUE(app.Wait(-1, true, false));  // nothing to wait for
  // Refused because of the state, which is still starting. After Reset the same call gets past the
  // state check and fails on the mode, which puts the object back in the starting state.
  EXPECT_FALSE(app.Start(L"/bin/true", {}, true));
  app.Reset();
  EXPECT_FALSE(app.Start(L"/bin/true", {}, true));
  EXPECT_EQ(app.GetState(), App::kStarting);
  EXPECT_EQ(app.GetPid(), -1);
}

TEST(ExternalApplication, DefaultConstructionChoosesVforkAndRefusesRealTimeKernels) {
  ForceRealTimeKernelForTesting(false);
  {
    App app;
    EXPECT_EQ(app.GetSpawnMode(), App::kVfork);
    // kChooseMode passed explicitly takes the same decision as the default constructor.
    EXPECT_EQ(App(App::kChooseMode).GetSpawnMode(), App::kVfork);
  }
  ForceRealTimeKernelForTesting(true);
  try {
    App app;
    FAIL() << "constructed on a real-time kernel";
  } catch (const exception::InitializationFailure& e) {
    EXPECT_EQ(static_cast<uint32_t>(e.GetCode()), 0x8ABC7010u);
    EXPECT_STREQ(e.what(), "Initialization failed");
  }
  EXPECT_EQ(App(App::kFork).GetSpawnMode(), App::kFork);  // an explicit mode does not ask
  ResetRealTimeKernelForTesting();
}

// Makes both hooks observable: the child's leaves a mark in a file, which survives the change of
// program, and the reset hook counts in the parent.
class HookedApp : public ExternalApplication {
 public:
  HookedApp(int32_t mode, int fd) : ExternalApplication(mode), fd_(fd) {}
  int resets = 0;

 protected:
  // Runs in the child before the new program replaces it, so it keeps to write and _exit, which
  // are allowed between fork and exec.
  void OnChildStart() override {
    static const char kMark[] = "child";
    // The size less one leaves out the terminating NUL. A failed write ends the child with 2,
    // which the exit code check reports.
    if (write(fd_, kMark, sizeof kMark - 1) < 0) _exit(2);
  }
  void OnReset() override { ++resets; }

 private:
  int fd_;
};

TEST(ExternalApplication, HooksRunInTheForkedChildAndInReset) {
  testing::TempDir dir;
  ASSERT_FALSE(dir.Path().empty());
  struct Case {
    int32_t mode;
    const char* expected;
  };
  // In vfork mode the hook is not called, so the file stays empty although the program runs
  // equally well.
  for (const Case& c : {Case{App::kFork, "child"}, Case{App::kVfork, ""}}) {
    const std::string path = dir.Path() + "/hook" + std::to_string(c.mode);
    // Close-on-exec does not disturb the hook, because the descriptor is still open until the
    // exec.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    HookedApp app(c.mode, fd);
    // OnReset is virtual but called from the base constructor: the derived override is not yet there.
    EXPECT_EQ(app.resets, 0);
    ASSERT_TRUE(app.Start(L"/bin/true", {}, false));
    ASSERT_TRUE(app.Wait(-1, false, false));
    EXPECT_EQ(app.GetExitCode(), 0);
    close(fd);
    EXPECT_EQ(ReadFile(path), c.expected);
    app.Reset();
    EXPECT_EQ(app.resets, 1);
  }
}

// Finds the value in lines of the form "name:<tab>value". The colon is part of the comparison, so
// a longer name with the same beginning does not match.
std::string StatusField(const std::string& status, const std::string& name) {
  std::istringstream in(status);
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, name.size() + 1, name + ":") == 0) {
      std::string value = line.substr(name.size() + 1);
      value.erase(0, value.find_first_not_of(" \t"));
      return value;
    }
  }
  // Cannot equal a signal mask, so an absent field fails the comparison instead of passing as
  // zero.
  return "missing";
}

TEST(ExternalApplication, ChildStartsWithDefaultSignalsAndNoInheritedDescriptors) {
  testing::TempDir dir;
  ASSERT_FALSE(dir.Path().empty());
  const std::string out = dir.Path() + "/status";

  // This thread blocks SIGUSR1 and SIGTERM, the process ignores SIGUSR2 and SIGHUP, and holds a
  // descriptor opened without close-on-exec.
  sigset_t block, oldMask;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  sigaddset(&block, SIGTERM);
  // Blocked and ignored signals both survive an exec, so a child that did not reset them would
  // show them in its status.
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &block, &oldMask), 0);
  struct sigaction ignore {}, oldUsr2{}, oldHup{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR2, &ignore, &oldUsr2), 0);
  ASSERT_EQ(sigaction(SIGHUP, &ignore, &oldHup), 0);
  int leaked = open("/dev/null", O_RDONLY);
  // The duplicate takes the first free number from 200 upwards and has no close-on-exec either, so
  // both a low and a high descriptor are covered.
  int high = leaked >= 0 ? fcntl(leaked, F_DUPFD, 200) : -1;

  for (int32_t mode : {App::kFork, App::kVfork}) {
    App status(mode);
    // With exec, cat takes over the shell's process, so the status it prints belongs to the
    // process that was started.
    ASSERT_TRUE(status.Start(L"/bin/sh", ShellArgs("exec cat /proc/self/status > " + out), false));
    ASSERT_TRUE(status.Wait(-1, false, false));
    EXPECT_EQ(status.GetExitCode(), 0);
    const std::string text = ReadFile(out);
    EXPECT_EQ(StatusField(text, "SigBlk"), "0000000000000000") << mode;
    EXPECT_EQ(StatusField(text, "SigIgn"), "0000000000000000") << mode;

    App fds(mode);
    // The shell returns 0 if either descriptor exists, so an exit code of 1 means that neither was
    // inherited.
    const std::string check = "test -e /proc/self/fd/" + std::to_string(leaked) +
                              " || test -e /proc/self/fd/" + std::to_string(high);
    ASSERT_TRUE(fds.Start(L"/bin/sh", ShellArgs(check), false));
    ASSERT_TRUE(fds.Wait(-1, false, false));
    EXPECT_EQ(fds.GetExitCode(), 1) << "descriptor inherited, mode " << mode;
  }

  if (high >= 0) close(high);
  if (leaked >= 0) close(leaked);
  sigaction(SIGHUP, &oldHup, nullptr);
  sigaction(SIGUSR2, &oldUsr2, nullptr);
  pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
  // Checked only after the clean-up, because a failed ASSERT leaves the function at once.
  ASSERT_GE(leaked, 0);
  ASSERT_GE(high, 0);
}

TEST(KillProcess, KillsAChildAndToleratesAGoneOne) {
  App app(App::kFork);
  ASSERT_TRUE(app.Start(L"sleep", Args({L"30"}), false));
  // The signal only ends the child; collecting it remains the task of the wait below, which sees
  // an ordinary death by signal.
  KillProcess(app.GetPid());
  ASSERT_TRUE(app.Wait(-1, false, false));
  EXPECT_EQ(app.GetExitCode(), -SIGKILL);
}

TEST(KillProcess, RefusesGroupAddresses) {
  // Checked in a child that leads a session of its own: should the guard ever fail, kill(0) and
  // kill(-pgid) end only that child's group, and the parent sees it die.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Makes the child the leader of its own group, so that its negated pid addresses exactly that
    // group.
    setsid();
    int refused = 0;
    // To kill, 0 means the caller's group and a negative number the group of that id.
    for (int32_t pid : {0, -static_cast<int32_t>(getpid())}) {
      try {
        KillProcess(pid);
      } catch (const PosixError& e) {
        if (e.GetOSError() == EINVAL) ++refused;
      }
    }
    // Reports success only if both were refused with EINVAL. _exit avoids running the parent's
    // exit handlers in this copy of the test program.
    _exit(refused == 2 ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child was signalled";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace osdep
}  // namespace zel
}  // namespace vq
