// Runs a check that might block for good (an open of a FIFO, say) in a forked child, so a regression
// fails its test at a generous deadline instead of hanging the whole run.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

namespace nFctl {
namespace testing {

constexpr int kChildTimedOut = -1;

// body's result (low eight bits) as the child's exit status, or kChildTimedOut when the child did not
// end within deadline (it is killed and reaped) or did not start or exit normally. The child leaves
// through _exit: no destructors or test-framework hooks run there, so body reports by its result.
inline int RunInChildWithDeadline(const std::function<int()>& body,
                                  std::chrono::seconds deadline = std::chrono::seconds(60)) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body() & 0xFF);
  if (pid < 0) return kChildTimedOut;
  const auto end = std::chrono::steady_clock::now() + deadline;
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : kChildTimedOut;
    if (done < 0 && errno != EINTR) return kChildTimedOut;
    if (std::chrono::steady_clock::now() >= end) {
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return kChildTimedOut;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace testing
}  // namespace nFctl
