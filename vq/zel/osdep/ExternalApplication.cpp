#include "vq/zel/osdep/ExternalApplication.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "vq/zel/ThrowSites.h"
#include "vq/zel/Tokenizer.h"
#include "vq/zel/exception.h"
#include "vq/zel/osdep/KillProcess.h"
#include "vq/zel/osdep/OSException.h"
#include "vq/zel/osdep/RealTimeKernel.h"
#include "vq/zel/osdep/RetryOnInterrupt.h"
#include "vq/zel/osdep/Sleep.h"

#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

namespace vq {
namespace zel {
namespace osdep {

namespace {

constexpr int32_t kPollStepMs = 100;

// Everything below runs in the child between fork and exec, where another thread of the parent may
// have held any lock at the time of the fork: async-signal-safe calls only.

// Handlers are reset by exec anyway, but ignored signals and the mask are inherited; a daemon that
// blocks or ignores signals for its own threads must not pass that on to the programs it runs.
// Dispositions go first so that no pending signal reaches a parent handler once unblocked.
void ResetChildSignals() noexcept {
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig == SIGKILL || sig == SIGSTOP) continue;
    sigaction(sig, &dfl, nullptr);  // the C library's reserved signals refuse; that is fine
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

// The daemon's sockets and files are not the program's business: every descriptor above the standard
// three is closed by exec. Marked rather than closed, so that the hook may still use them.
void MarkDescriptorsCloseOnExec() noexcept {
#ifdef SYS_close_range
  if (syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
#endif
  struct rlimit limit;
  rlim_t last = 65536;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    last = std::min<rlim_t>(limit.rlim_cur, 1 << 20);
  }
  for (rlim_t fd = 3; fd < last; ++fd) {
    int flags = fcntl(static_cast<int>(fd), F_GETFD);
    if (flags >= 0 && (flags & FD_CLOEXEC) == 0) {
      fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
    }
  }
}

}  // namespace

ExternalApplication::ExternalApplication(int32_t spawnMode) : spawnMode_(spawnMode) {
  Initialize();
}

ExternalApplication::ExternalApplication() {
  if (IsRealTimeKernel()) {
    exception::Throw<exception::InitializationFailure>(sites::kExternalApplicationRealTimeKernel);
  }
  Initialize();
}

ExternalApplication::~ExternalApplication() = default;

void ExternalApplication::Initialize() {
  if (spawnMode_ == kChooseMode) spawnMode_ = kVfork;
  Reset();
}

void ExternalApplication::Reset() {
  MutexGuard guard(lock_);
  OnReset();
  pid_ = -1;
  state_ = kIdle;
  exitCode_ = -1;
}

void ExternalApplication::OnChildStart() {}
void ExternalApplication::OnReset() {}

bool ExternalApplication::Start(const WideString& program, const std::vector<WideString>& arguments,
                                bool noThrow) {
  MutexGuard guard(lock_);
  if (state_ != kIdle) {
    if (noThrow) return false;
    exception::Throw<exception::InvalidOperation>(sites::kExternalApplicationStartState);
  }
  state_ = kStarting;

  // Built completely in the parent: the child must not allocate.
  std::vector<std::string> words;
  std::vector<char*> argv;
  auto narrow = [&words](const WideString& text) {
    NarrowString converted(text);
    words.emplace_back(converted.Data(), converted.Length());
  };
  try {
    words.reserve(arguments.size() + 1);
    if (program.Length() != 0) narrow(program);
    for (const WideString& argument : arguments) narrow(argument);
    argv.reserve(words.size() + 1);
    for (std::string& word : words) argv.push_back(&word[0]);
    argv.push_back(nullptr);
  } catch (const exception::Exception&) {
    if (noThrow) return false;
    throw;
  }

  // Both modes fork: the child resets signals and descriptors before exec, which a vfork child,
  // sharing the parent's memory and stack, cannot do safely. The vfork mode keeps its one visible
  // difference, that the hook does not run.
  pid_t pid = -1;
  int error = EINVAL;
  if (spawnMode_ == kFork || spawnMode_ == kVfork) {
    pid = fork();
    error = errno;
  }
  if (pid == 0) {
    ResetChildSignals();
    MarkDescriptorsCloseOnExec();
    if (spawnMode_ == kFork) OnChildStart();
    if (argv[0] != nullptr) execvp(argv[0], argv.data());
    _exit(1);
  }
  if (pid < 0) {
    if (noThrow) return false;
    exception::Throw<PosixError>(sites::kExternalApplicationSpawn, static_cast<int32_t>(error));
  }
  pid_ = pid;
  state_ = kRunning;
  return true;
}

bool ExternalApplication::StartCommandLine(const WideString& program, const WideString& commandLine,
                                           bool noThrow) {
  std::vector<WideString> words;
  Tokenizer<WideString> tokenizer(commandLine, WideString(L" \t\n\r"));
  while (tokenizer.HasMoreTokens()) words.push_back(tokenizer.NextToken());
  return Start(program, words, noThrow);
}

bool ExternalApplication::Wait(int32_t timeoutMs, bool killOnTimeout, bool noThrow) {
  MutexGuard guard(lock_);
  // Only a running child is waited for. An idle object has pid -1, and waitpid(-1) would collect
  // any child of the process.
  if (state_ != kRunning || pid_ <= 0) return true;
  const pid_t pid = pid_;  // read under the lock: the retried calls below run in lambdas

  for (;;) {
    int status = 0;
    const int options = timeoutMs >= 0 ? WNOHANG : 0;
    const pid_t result = RetryOnInterrupt([&] { return waitpid(pid, &status, options); });
    if (result < 0) {
      if (noThrow) return false;
      exception::Throw<PosixError>(sites::kExternalApplicationWaitPid, static_cast<int32_t>(errno));
    }
    if (result == pid_ && (WIFEXITED(status) || WIFSIGNALED(status))) {
      exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
      state_ = kFinished;
      return true;
    }
    if (timeoutMs <= 0) break;
    int32_t step = std::min(timeoutMs, kPollStepMs);
    SleepMilliseconds(static_cast<uint32_t>(step));
    timeoutMs -= step;
  }

  if (killOnTimeout) {
    try {
      KillProcess(pid_);
    } catch (const exception::Exception&) {
      if (noThrow) return false;
      throw;
    }
    // Collected here so that a killed child does not stay behind as a zombie.
    int status = 0;
    RetryOnInterrupt([&] { return waitpid(pid, &status, 0); });
    state_ = kFinished;
  }
  if (noThrow) return false;
  exception::Throw<exception::Timeout>(sites::kExternalApplicationTimeout);
}

// Through a member pointer, so that one locked read serves the four getters.
int32_t ExternalApplication::ReadLocked(int32_t ExternalApplication::*field) {
  MutexGuard guard(lock_);
  return this->*field;
}

int32_t ExternalApplication::GetPid() { return ReadLocked(&ExternalApplication::pid_); }
int32_t ExternalApplication::GetState() { return ReadLocked(&ExternalApplication::state_); }
int32_t ExternalApplication::GetExitCode() { return ReadLocked(&ExternalApplication::exitCode_); }
int32_t ExternalApplication::GetSpawnMode() { return ReadLocked(&ExternalApplication::spawnMode_); }

}  // namespace osdep
}  // namespace zel
}  // namespace vq
