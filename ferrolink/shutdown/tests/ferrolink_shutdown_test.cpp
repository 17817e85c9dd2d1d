// ferrolink_shutdown as a real child process: its version line and argument rules, and, under the
// simulated adapter driver in a private network namespace, how far it gets towards setting an
// interface down (the simulation's call log) and whether the interface is down afterwards. The
// simulation presents a veth of that namespace as the adapter's CAN interface; libsocketcan's real
// can_do_stop sets it down over netlink.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/can.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FerrolinkSim.h"
#include "vq/zel/osdep/tests/Namespaces.h"
#include "vq/zel/osdep/tests/TempDir.h"

extern char** environ;

namespace {

using vq::zel::testing::TempDir;

struct Outcome {
  int status = -1;  // exit status, or 1000 + signal
  std::string out;
  std::string err;
};

bool Inherited(const std::string& variable) {
  for (const char* prefix : {"LD_PRELOAD=", "ASAN_OPTIONS=", "FERROLINK_SIM_"}) {
    if (variable.rfind(prefix, 0) == 0) return false;
  }
  return true;
}

// Runs the tool with the arguments; under the simulated driver when `simulated`, with the state and
// log files of `dir`.
Outcome RunTool(const TempDir& dir, const std::vector<std::string>& arguments, bool simulated) {
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    if (Inherited(*e)) environment.push_back(*e);
  }
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::string asanOptions = asan != nullptr ? asan : "";
  if (simulated) {
    environment.push_back(std::string("LD_PRELOAD=") + FERROLINK_SIM_PRELOAD);
    environment.push_back(std::string(ferrolink_sim::kStateVariable) + "=" + dir.File("sim.state"));
    environment.push_back(std::string(ferrolink_sim::kLogVariable) + "=" + dir.File("sim.log"));
    // A sanitized tool accepts the preload ahead of its run time.
    asanOptions += ":verify_asan_link_order=0";
  }
  if (!asanOptions.empty()) environment.push_back("ASAN_OPTIONS=" + asanOptions);

  std::vector<std::string> words = {FERROLINK_SHUTDOWN_BINARY};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv, envp;
  for (std::string& w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);
  for (std::string& e : environment) envp.push_back(&e[0]);
  envp.push_back(nullptr);

  const std::string out = dir.File("out"), err = dir.File("err");
  Outcome outcome;
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (outFd < 0 || errFd < 0 || ::dup2(outFd, 1) < 0 || ::dup2(errFd, 2) < 0) ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  if (pid < 0) return outcome;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  outcome.out = TempDir::Read(out);
  outcome.err = TempDir::Read(err);
  return outcome;
}

// Whether the interface of this network namespace is up ("gone" when it does not exist).
std::string LinkState(const std::string& name) {
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq request{};
  std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
  const bool known = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  if (fd >= 0) ::close(fd);
  if (!known) return "gone";
  return (request.ifr_flags & IFF_UP) != 0 ? "up" : "down";
}

class FerrolinkShutdownTest : public ::testing::Test {
 protected:
  void TearDown() override { ferrolink_sim::Reset(); }
  TempDir dir_;
};

TEST_F(FerrolinkShutdownTest, NoArgumentPrintsVersion) {
  const Outcome o = RunTool(dir_, {}, false);
  EXPECT_EQ(0, o.status);
  EXPECT_EQ("ferrolink_shutdown 1.0.0\n", o.out);
  EXPECT_EQ("", o.err);
}

TEST_F(FerrolinkShutdownTest, WithoutCanSocketsFails) {
  const int probe = ::socket(PF_CAN, SOCK_RAW, CAN_RAW);
  if (probe >= 0) {
    ::close(probe);
    GTEST_SKIP() << "this machine has CAN sockets";
  }
  const Outcome o = RunTool(dir_, {"can0"}, false);
  EXPECT_EQ(255, o.status);
  EXPECT_EQ("", o.out);
  EXPECT_EQ("", o.err);
}

// Each case makes a private network namespace with the veth `veth` up (presented as the adapter's
// CAN interface when `presented`), runs the tool there and reports its exit status, output, the
// simulation's call log and the veth's state afterwards. can_do_stop is called only for a name that
// binds as a CAN interface.
TEST_F(FerrolinkShutdownTest, SetsOnlyAnAdaptersCanInterfaceDown) {
  const std::string opened = "socket: ok\nsetsockopt CAN_RAW_FD_FRAMES: ok\n";
  struct Case {
    std::string veth;
    bool presented;
    std::vector<std::string> arguments;
    int status;
    std::string log;
    std::string after;
  } cases[] = {
      {"fl0", true, {"fl0"}, 0,
       opened + "ioctl SIOCGIFINDEX fl0: ok\nbind fl0: ok\ncan_do_stop fl0: ok\nclose: ok\n", "down"},
      // 15 characters, the longest name an interface can have.
      {"fl_abcdefghijkl", true, {"fl_abcdefghijkl"}, 0,
       opened + "ioctl SIOCGIFINDEX fl_abcdefghijkl: ok\nbind fl_abcdefghijkl: ok\n"
                "can_do_stop fl_abcdefghijkl: ok\nclose: ok\n",
       "down"},
      // 16 characters: refused before the lookup; the socket is left to the exit.
      {"fl0", true, {"fl0abcdefghijklm"}, 255, opened, "up"},
      {"fl0", true, {"fl0abcdefghijklmnopqrstuvwxyz"}, 255, opened, "up"},
      // No such interface.
      {"fl0", true, {"flnosuch"}, 255, opened + "ioctl SIOCGIFINDEX flnosuch: ENODEV\nclose: ok\n", "up"},
      // An interface, but no CAN interface: bind refuses it.
      {"fl0", false, {"fl0"}, 255, opened + "ioctl SIOCGIFINDEX fl0: ok\nbind fl0: ENODEV\nclose: ok\n", "up"},
      // More than one argument: nothing happens, silently.
      {"fl0", true, {"fl0", "fl0"}, 255, "", "up"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.veth + " presented=" + std::to_string(c.presented) + " argument " + c.arguments[0]);
    ferrolink_sim::Reset();
    if (c.presented) {
      ferrolink_sim::AdapterSpec spec;
      spec.serial = "00112233445566778899AABBCCDDEEFF";
      spec.name = "Bench Rig";
      spec.interfaceName = c.veth;
      spec.usbPort = "1-1.4";
      spec.hostInterface = true;
      ferrolink_sim::AddAdapter(spec);
    }
    ASSERT_TRUE(ferrolink_sim::SaveState(dir_.File("sim.state")));
    ::unlink(dir_.File("sim.log").c_str());

    const vq::zel::testing::NamespaceRun run = vq::zel::testing::RunInNamespaces(false, [&] {
      vq::zel::testing::Shell("ip link add " + c.veth + " type veth peer name flpeer");
      vq::zel::testing::Shell("ip link set " + c.veth + " up");
      const Outcome o = RunTool(dir_, c.arguments, true);
      return "status " + std::to_string(o.status) + "\nout: " + o.out + "\nerr: " + o.err + "\n" + c.veth + " " +
             LinkState(c.veth) + "\nlog:\n" + TempDir::Read(dir_.File("sim.log"));
    });
    if (run.skipped) GTEST_SKIP() << "no private network namespace with a veth here: " << run.output;
    EXPECT_EQ("status " + std::to_string(c.status) + "\nout: \nerr: \n" + c.veth + " " + c.after + "\nlog:\n" + c.log,
              run.output);
  }
}

}  // namespace
