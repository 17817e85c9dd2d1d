/*
 * Moves the process into its own network and mount namespaces, then starts a D-Bus bus,
 * avahi-daemon and publishers there as child processes. Readiness is judged by polling a child's
 * log for a known text, so each child writes to a file under the private /run. The order is fixed:
 * namespaces, mounts, loopback, bus, environment, daemon, then publishers. Failing to get the
 * namespaces or the first mounts is reported to the caller, whereas a failing helper program or a
 * missing ready text aborts the process with the log. A stopped child's pid is set to -1, so that
 * it is not signalled again.
 */
#include "discovery/testsupport/AvahiWorld.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace discovery_test {
namespace {

using Clock = std::chrono::steady_clock;

// Generous: CI machines may be busy, and a daemon probes its names for about a second.
constexpr std::chrono::seconds kStartLimit{60};
// How long a child may take to end after SIGTERM before it gets SIGKILL.
constexpr std::chrono::seconds kStopLimit{15};

// Set once Enter has succeeded, and left set by Shutdown; a later Start returns the same object
// without starting anything.
AvahiWorld* gWorld = nullptr;

// abort runs no destructors, so children still alive are left to their parent-death signal.
[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "AvahiWorld: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

// A file that cannot be opened gives an empty string, which WaitForText treats as text that has
// not arrived yet.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) Die("cannot write " + path);
}

// Starts argv[0] (looked up on PATH) with standard output and error going to log. The child gets an
// empty signal mask, default dispositions, only descriptors 0 to 2, and SIGKILL when the thread that
// started it ends, so it never outlives the test.
pid_t Spawn(const std::vector<std::string>& args, const std::string& log) {
  // Built before fork, because allocating memory is not async-signal-safe in the child. The
  // pointers borrow from args, which stays alive through the call.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (out < 0 || in < 0) Die("cannot open " + log);
  // Taken before fork so that the child has a value to compare its parent with.
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent ended before prctl took effect, no signal would come; a changed parent pid
    // reveals that case.
    if (getppid() != parent) _exit(127);
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    // Ignored signals stay ignored across exec, hence the reset. The calls for SIGKILL and SIGSTOP
    // fail, which does no harm.
    for (int s = 1; s < NSIG; ++s) sigaction(s, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // The copies made by dup2 do not inherit O_CLOEXEC, so they survive exec while the originals
    // do not.
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
#ifdef SYS_close_range
    syscall(SYS_close_range, 3u, ~0u, 0u);
#else
    for (int fd = 3; fd < 4096; ++fd) close(fd);
#endif
    execvp(argv[0], argv.data());
    // Reached when exec fails; the parent then sees a child that ended with status 127.
    _exit(127);
  }
  close(out);
  close(in);
  if (pid < 0) Die("fork failed");
  return pid;
}

// Ends a child of ours: SIGTERM, then SIGKILL when it lingers; reaps it. Only positive pids.
void Stop(pid_t* pid) {
  // To kill, 0 and negative numbers mean process groups or every process, so they must not get
  // through. This also makes a second Stop harmless.
  if (*pid <= 0) return;
  kill(*pid, SIGTERM);
  Clock::time_point deadline = Clock::now() + kStopLimit;
  while (true) {
    pid_t r = waitpid(*pid, nullptr, WNOHANG);
    // 0 means still running. An error other than EINTR means there is no such child left to wait
    // for.
    if (r == *pid || (r < 0 && errno != EINTR)) break;
    if (Clock::now() >= deadline) {
      kill(*pid, SIGKILL);
      while (waitpid(*pid, nullptr, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  *pid = -1;
}

// Waits until the log holds text. A child that exits first, or a time-out, ends the process with the
// log: a fixture that cannot start has no test to run.
void WaitForText(pid_t* pid, const std::string& log, const std::string& text) {
  Clock::time_point deadline = Clock::now() + kStartLimit;
  while (true) {
    // The log is read again from its start each round, so a text written in two pieces is still
    // found.
    std::string content = ReadFile(log);
    if (content.find(text) != std::string::npos) return;
    int status = 0;
    // This call reaps the child, after which its pid may be reused; hence the -1.
    if (waitpid(*pid, &status, WNOHANG) == *pid) {
      *pid = -1;
      Die("child ended before \"" + text + "\"; its log " + log + ":\n" + content);
    }
    if (Clock::now() >= deadline) {
      Stop(pid);
      Die("no \"" + text + "\" in time; log " + log + ":\n" + content);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Runs a command to its end, without a time limit. Death by a signal counts as failure, as does a
// non-zero exit status.
void Run(const std::vector<std::string>& args, const std::string& log) {
  pid_t pid = Spawn(args, log);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Die(args[0] + " failed:\n" + ReadFile(log));
}

// @DIR@ is replaced by the private directory before the file is written. The open policy lets
// avahi-daemon claim its bus name without an installed policy file.
const char kBusConfig[] = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=@DIR@/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
)";

const char kAvahiConfig[] = R"([server]
host-name=vqtesthost
use-ipv4=yes
use-ipv6=no
allow-interfaces=lo
enable-dbus=yes
[wide-area]
enable-wide-area=no
[publish]
publish-addresses=yes
publish-hinfo=no
publish-workstation=no
publish-domain=no
publish-aaaa-on-ipv4=no
publish-a-on-ipv6=no
)";

// The search resumes behind the inserted text, so a replacement that contains the pattern is not
// replaced again. The pattern must not be empty, or the loop would not end.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Gives each publisher its own log, so that one's "Established" is not taken for another's.
int gLogCounter = 0;

}  // namespace

// The source gives up its pid, so one object alone stops the process.
Publication::Publication(Publication&& other) noexcept : pid_(other.pid_), log_(std::move(other.log_)) {
  other.pid_ = -1;
}

Publication& Publication::operator=(Publication&& other) noexcept {
  if (this != &other) {
    // The process held so far is stopped first; overwriting its pid would leave it running with no
    // owner.
    Withdraw();
    pid_ = other.pid_;
    log_ = std::move(other.log_);
    other.pid_ = -1;
  }
  return *this;
}

Publication::~Publication() { Withdraw(); }

void Publication::Withdraw() { Stop(&pid_); }

AvahiWorld* AvahiWorld::Get() { return gWorld; }

AvahiWorld* AvahiWorld::Start(std::string* whyNot) {
  if (gWorld != nullptr) return gWorld;
  auto* world = new AvahiWorld;
  if (!world->Enter(whyNot)) {
    delete world;
    return nullptr;
  }
  gWorld = world;
  return world;
}

bool AvahiWorld::Enter(std::string* whyNot) {
  // Needs privileges the process may lack; this is the usual reason for tests being skipped.
  if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) {
    *whyNot = std::string("cannot make private namespaces: ") + std::strerror(errno);
    return false;
  }
  // Made private first, since a mount under shared propagation would also appear outside this
  // namespace.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("vq-dnssd", "/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0) {
    *whyNot = std::string("cannot make private mounts: ") + std::strerror(errno);
    return false;
  }
  // An empty services directory: the daemon publishes only what the tests publish.
  mount("vq-dnssd", "/etc/avahi/services", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755");
  dir_ = "/run/vq-dnssd";
  mkdir(dir_.c_str(), 0700);
  mkdir("/run/avahi-daemon", 0755);

  Run({"ip", "link", "set", "lo", "up", "multicast", "on"}, dir_ + "/ip.log");
  Run({"ip", "route", "add", "224.0.0.0/4", "dev", "lo"}, dir_ + "/ip.log");

  WriteFile(dir_ + "/bus.conf", Replace(kBusConfig, "@DIR@", dir_));
  WriteFile(dir_ + "/avahi-daemon.conf", kAvahiConfig);
  std::string busLog = dir_ + "/dbus.log";
  bus_ = Spawn({"dbus-daemon", "--config-file=" + dir_ + "/bus.conf", "--nofork", "--nopidfile",
                "--print-address=1"},
               busLog);
  WaitForText(&bus_, busLog, "unix:");
  // Must come before StartDaemon: the daemon inherits the environment and finds the private bus
  // through it.
  setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + dir_ + "/system_bus_socket").c_str(), 1);
  setenv("AVAHI_COMPAT_NOWARN", "1", 1);
  StartDaemon();
  return true;
}

void AvahiWorld::StartDaemon() {
  if (daemon_ > 0) return;
  // A daemon ended by SIGKILL cannot remove its pid file, so a leftover is cleared before the next
  // start.
  unlink("/run/avahi-daemon/pid");
  std::string log = dir_ + "/avahi-daemon." + std::to_string(++daemonRuns_) + ".log";
  daemon_ = Spawn({"avahi-daemon", "-f", dir_ + "/avahi-daemon.conf", "--no-drop-root", "--no-chroot",
                   "--no-rlimits", "--no-proc-title"},
                  log);
  WaitForText(&daemon_, log, "Server startup complete");
}

void AvahiWorld::KillDaemon() {
  if (daemon_ <= 0) return;
  kill(daemon_, SIGKILL);
  while (waitpid(daemon_, nullptr, 0) < 0 && errno == EINTR) {
  }
  daemon_ = -1;
}

// Starts all publishers before waiting for the first, so their name probing overlaps instead of
// adding up.
std::vector<Publication> AvahiWorld::PublishAll(const std::vector<ServiceSpec>& specs) {
  std::vector<Publication> started;
  for (const ServiceSpec& spec : specs) {
    std::vector<std::string> args{"avahi-publish", "-s"};
    if (!spec.host.empty()) {
      args.push_back("-H");
      args.push_back(spec.host);
    }
    args.push_back(spec.name);
    args.push_back(spec.type);
    args.push_back(std::to_string(spec.port));
    args.insert(args.end(), spec.txt.begin(), spec.txt.end());
    std::string log = dir_ + "/publish." + std::to_string(++gLogCounter) + ".log";
    started.emplace_back(Spawn(args, log), log);
  }
  for (Publication& p : started) {
    // A copy is enough, because WaitForText changes the pid only on its way to aborting.
    pid_t pid = p.Pid();
    WaitForText(&pid, p.Log(), "Established");
  }
  return started;
}

Publication AvahiWorld::Publish(const ServiceSpec& spec) {
  std::vector<Publication> one = PublishAll({spec});
  // Moving the element out leaves pid -1 in the vector, whose destruction then does not withdraw
  // the service.
  return std::move(one.front());
}

Publication AvahiWorld::PublishAddress(const std::string& host, const std::string& ipv4) {
  std::string log = dir_ + "/publish." + std::to_string(++gLogCounter) + ".log";
  Publication p(Spawn({"avahi-publish", "-a", "-R", host, ipv4}, log), log);
  pid_t pid = p.Pid();
  WaitForText(&pid, log, "Established");
  return p;
}

uint32_t AvahiWorld::LoopbackIndex() const { return if_nametoindex("lo"); }

void AvahiWorld::Shutdown() {
  // The daemon goes first, as it is a client of the bus. Publications still held end through their
  // own destructors.
  Stop(&daemon_);
  Stop(&bus_);
}

}  // namespace discovery_test
