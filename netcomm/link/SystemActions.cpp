/*
 * Runs scripts as child processes and supplies the two implementations of the system interface.
 * Both pass runScript to RunScriptAndWait, which blocks its caller until the child ends. The
 * recording one fills in a record, result included, and appends it through add(), the one place
 * that grows the list. The build flag decides which implementation GetDefaultSystemActions hands
 * out.
 */
#include "netcomm/link/SystemActions.h"

#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#ifdef VQ_CONTROLLER_BUILD
#include <sys/reboot.h>
#endif

int RunScriptAndWait(const std::string& path, const std::vector<std::string>& arguments) {
  // "$0" and "$@" hand the path and arguments to the shell as words; nothing in them is parsed.
  std::vector<std::string> words = {"/bin/sh", "-c", "exec \"$0\" \"$@\"", path};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // Pointers are taken only once words is complete, because a growing vector would move its
  // strings and leave them dangling.
  for (std::string& w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);

  // fork rather than posix_spawn: the C library's spawn leaves its internal signals ignored in the
  // child. The child only makes async-signal-safe calls before exec.
  pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    // Ignored signals stay ignored across exec, so they are reset here. The call fails for SIGKILL
    // and SIGSTOP, which cannot be changed, and its result is not needed.
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
    // A blocked mask also survives exec; without this the script would inherit the one of the
    // calling thread.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execv("/bin/sh", argv.data());
    ::_exit(127);
  }

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    // A signal handled during the wait is no failure; giving up on it would leave the child
    // running and never reaped.
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A script ended by SIGKILL gives -9, which keeps it apart from exit statuses.
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return -1;
}

void RecordingSystemActions::reboot() {
  std::printf("System action (not performed on this build): reboot\n");
  Record r;
  r.kind = Record::kReboot;
  add(r);
}

void RecordingSystemActions::add(const Record& record) {
  // add() takes lock_ itself, and std::mutex is not recursive, so callers must have released it.
  std::lock_guard<std::mutex> guard(lock_);
  records_.push_back(record);
}

int RecordingSystemActions::setTimeOfDay(uint32_t seconds, uint32_t microseconds) {
  std::printf("System action (not performed on this build): set the clock to %u.%06u\n", seconds,
              microseconds);
  Record r;
  r.kind = Record::kSetTimeOfDay;
  r.seconds = seconds;
  r.microseconds = microseconds;
  {
    // The inner block releases lock_ before add() takes it again.
    std::lock_guard<std::mutex> guard(lock_);
    r.result = timeOfDayResult_;
  }
  add(r);
  return r.result;
}

int RecordingSystemActions::runScript(const std::string& path,
                                      const std::vector<std::string>& arguments) {
  Record r;
  r.kind = Record::kRunScript;
  r.path = path;
  r.arguments = arguments;
  // Runs without lock_, so a long script does not hold up other threads using this object. Its
  // record appears only after it has ended.
  r.result = RunScriptAndWait(path, arguments);
  add(r);
  return r.result;
}

void RecordingSystemActions::setTimeOfDayResult(int error) {
  std::lock_guard<std::mutex> guard(lock_);
  timeOfDayResult_ = error;
}

std::vector<RecordingSystemActions::Record> RecordingSystemActions::records() {
  std::lock_guard<std::mutex> guard(lock_);
  // Returns a copy made under the lock, which later requests do not change.
  return records_;
}

void RecordingSystemActions::clear() {
  std::lock_guard<std::mutex> guard(lock_);
  // Leaves the answer chosen by setTimeOfDayResult in place.
  records_.clear();
}

#ifdef VQ_CONTROLLER_BUILD
namespace {

class ControllerSystemActions : public SystemActions {
 public:
  // The leading :: is needed: plain reboot would name this member, which takes no argument.
  void reboot() override { ::reboot(RB_AUTOBOOT); }
  int setTimeOfDay(uint32_t seconds, uint32_t microseconds) override {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(seconds);
    tv.tv_usec = static_cast<suseconds_t>(microseconds);
    return settimeofday(&tv, nullptr) == 0 ? 0 : errno;
  }
  int runScript(const std::string& path, const std::vector<std::string>& arguments) override {
    return RunScriptAndWait(path, arguments);
  }
};

}  // namespace

SystemActions& GetDefaultSystemActions() {
  // Built on the first call; the language makes that initialisation happen once even when threads
  // race to it.
  static ControllerSystemActions actions;
  return actions;
}
#else
SystemActions& GetDefaultSystemActions() {
  static RecordingSystemActions actions;
  return actions;
}
#endif
