// The real fctl binary under the simulated adapter driver (LD_PRELOAD), in a private mount
// namespace with a tmpfs sysfs tree over /sys/bus/usb/devices and a recording script over
// /usr/bin/ferrolink_setup. Needs root; nothing may reach the host's mounts.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "FerrolinkSim.h"
#include "PkfBuilder.h"
#include "vq/zel/osdep/tests/TempDir.h"

// Runs the fctl program in a child process and checks its exit status, its two output streams and
// what it did to a simulated adapter. The simulator's state lives in this process, so Run saves it
// to a file, starts the runner with that file, the setup script and the fctl command line, and
// loads the file again once the child has ended. Tests can therefore inspect the adapter after Run
// as if fctl had worked on it directly. The flags for closed input and hostile signals have to be
// set before Run. Without root every test is skipped.
extern char** environ;

namespace nFctl {
namespace {

using vq::zel::testing::TempDir;

const char kSerial[] = "00112233445566778899AABBCCDDEEFF";

struct Outcome {
  int status = -1;  // exit status, or 1000 + signal
  std::string out;
  std::string err;
};

class FctlBlackBox : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for the private mount namespace";
    // Kept so that TearDown can compare the mount table; any mount that leaked out of the child's
    // private namespace would differ.
    mountsBefore_ = TempDir::Read("/proc/self/mountinfo");
    setupExisted_ = ::access("/usr/bin/ferrolink_setup", F_OK) == 0;
    // The simulator's state is shared by the whole process, so adapters of an earlier test have to
    // go first.
    ferrolink_sim::Reset();
    ferrolink_sim::AdapterSpec spec;
    spec.serial = kSerial;
    spec.name = "Bench Rig";
    spec.interfaceName = "flsim0";
    spec.usbPort = "1-1.4";
    adapter_ = ferrolink_sim::AddAdapter(spec);
    setupLog_ = dir_.File("setup.log");
    setupScript_ = dir_.Write("setup.sh", "#!/bin/sh\necho \"$#:$1\" >> '" + setupLog_ + "'\nexit 0\n");
    ::chmod(setupScript_.c_str(), 0755);
  }
  void TearDown() override {
    ferrolink_sim::Reset();
    // TearDown also runs after a skip, when SetUp returned before it recorded the mount table and
    // there is nothing to compare.
    if (IsSkipped()) return;
    EXPECT_EQ(TempDir::Read("/proc/self/mountinfo"), mountsBefore_) << "the host's mounts changed";
    EXPECT_EQ(::access("/usr/bin/ferrolink_setup", F_OK) == 0, setupExisted_);
  }

  Outcome Run(const std::vector<std::string>& arguments) {
    const std::string state = dir_.File("sim.state");
    EXPECT_TRUE(ferrolink_sim::SaveState(state));
    // The runner comes first, then its own arguments: state file, setup script and program.
    // Whatever follows belongs to fctl.
    std::vector<std::string> words = {FERROLINK_SIM_RUN, state, setupScript_, FCTL_BINARY};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers refer to the strings inside words, so words must not grow or change from here
    // until execve.
    for (std::string& w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    const std::string out = dir_.File("out"), err = dir_.File("err");
    Outcome outcome;
    // fork and exec rather than posix_spawn, which hands its children the C library's reserved
    // signals as ignored.
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      // Status 126 means that the redirection failed and 127 that execve did, which keeps both
      // apart from the results tested here.
      if (outFd < 0 || errFd < 0 || ::dup2(outFd, 1) < 0 || ::dup2(errFd, 2) < 0) ::_exit(126);
      // If open already returned 1 or 2, dup2 had nothing to move, and closing the descriptor
      // would shut the very stream just set up.
      if (outFd > 2) ::close(outFd);
      if (errFd > 2) ::close(errFd);
      ::close(0);
      // open returns the lowest free number, which is 0 after the close above. With closedStdin_
      // it stays free, and the next descriptor the program opens can be 0.
      if (!closedStdin_ && ::open("/dev/null", O_RDONLY) != 0) ::_exit(126);
      // A blocked mask and ignored signals survive execve, so fctl really starts with SIGUSR1
      // blocked and SIGUSR2 ignored.
      if (hostileSignals_) {
        // fctl may be started with signals blocked or ignored; it must not pass that on.
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGUSR1);
        ::sigprocmask(SIG_BLOCK, &blocked, nullptr);
        ::signal(SIGUSR2, SIG_IGN);
      }
      ::execve(argv[0], argv.data(), environ);
      ::_exit(127);
    }
    // The outcome keeps its status of -1, which no exit status can equal.
    if (pid < 0) {
      ADD_FAILURE() << "fork failed";
      return outcome;
    }
    int status = 0;
    // A signal can interrupt the wait; without the retry the status would be read before the child
    // has ended.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // An exit status lies between 0 and 255, so adding 1000 keeps signals apart: death by signal 9
    // reads as 1009.
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    outcome.out = TempDir::Read(out);
    outcome.err = TempDir::Read(err);
    // Read back what the program did; the state names the namespace's sysfs root, which must not
    // be written from here.
    EXPECT_TRUE(ferrolink_sim::LoadState(state));
    ferrolink_sim::SetSysfsRoot("");
    return outcome;
  }
  static std::string ErrorLines(int32_t code, const std::string& text) {
    return "Error value:" + std::to_string(code) + "\nError Message:\"" + text + "\"\n";
  }

  TempDir dir_;
  bool closedStdin_ = false;
  bool hostileSignals_ = false;
  int adapter_ = 0;
  std::string setupLog_, setupScript_, mountsBefore_;
  bool setupExisted_ = false;
};

TEST_F(FctlBlackBox, InfoOfOneAdapter) {
  Outcome o = Run({"-d", kSerial, "-i"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  // SetUp chose just the serial and the name shown here; the other values are the simulator's
  // defaults, so changing those breaks this text.
  EXPECT_EQ(o.out, std::string("\tUSB Serial Number:            ") + kSerial + "\n"
                   "\tUSB Firmware Vers:            01.0.0\n"
                   "\tUSB Status:                   Application\n"
                   "\tUSB Name:                     Bench Rig\n"
                   "\tUSB Discovery Status:         \n"
                   "\t\n"
                   "\tApplication Firmware:         2.1.0.7\n"
                   "\tBootloader Firmware:          1.3\n"
                   "\tManufacture Date:             Mar 14, 2023\n"
                   "\tManufacture Revision:         1.0\n"
                   "\tESP32 Enable:                 false\n"
                   "\tCAN Bus Termination:          true\n"
                   "\t                              \n"
                   "\tV+ Supply (V):                12\n"
                   "\t5V Supply (V):                5\n"
                   "\tCAN Bus Util (%):             3\n"
                   "\tCAN Bus Enable:               true\n"
                   "\tReset Flags:                  0x0\n");
}

TEST_F(FctlBlackBox, ListOfAdapters) {
  Outcome o = Run({"-l"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  // Columns are padded to a fixed width, 34 for the serial (32 digits and two spaces) and 20 for
  // each of the others, the last one included.
  EXPECT_EQ(o.out,
            "Serial Num                        Name                Status              Application Vers    \n"
            "00112233445566778899AABBCCDDEEFF  Bench Rig           Application         01.0.0              \n");
}

TEST_F(FctlBlackBox, FlashWithProgress) {
  std::vector<testing::PkfSectorSpec> sectors = {{0, testing::SectorData(0, 512)}, {1, testing::SectorData(1, 512)},
                                                 {2, testing::SectorData(2, 512)}, {3, testing::SectorData(3, 512)}};
  std::vector<uint8_t> pkf = testing::BuildPkf(27, "1.2.3", sectors);
  const std::string path = dir_.Write("fw.pkf", std::string(pkf.begin(), pkf.end()));
  Outcome o = Run({"-a", "-f", path, "-v"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  // The percentage is the share already written when a sector starts: with four sectors 0, 25, 50
  // and 75. There is no line for 100; validation follows.
  EXPECT_EQ(o.out,
            "  Opening PKF...\n  Checking PKF...\n  Checking Device...\n  Erasing...\n  Flashing...  0%\n"
            "  Flashing...  25%\n  Flashing...  50%\n  Flashing...  75%\n  Validating...\n  Running Application...\n");
  ferrolink_sim::Adapter a = ferrolink_sim::GetAdapter(adapter_);
  EXPECT_EQ(a.spec.mode, ferrolink_sim::Mode::kApplication);
  EXPECT_EQ(a.flash.erasedSectors, 4u);
  EXPECT_EQ(a.flash.sectorsWritten, 4u);
  // The checksum is compared with one computed from the same sector data, so wrong content is
  // caught even if the number of sectors is right.
  EXPECT_EQ(a.flash.checksum, testing::FlashChecksum(sectors));
  // The adapter re-enumerates twice during the run and ends in application mode.
  EXPECT_EQ(a.reenumerations, 2u);
}

TEST_F(FctlBlackBox, ShortCircuitDetectionRead) {
  Outcome o = Run({"--sd", "r", "-a"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out, "\tUSB Short Circuit Det:        0\n");
  EXPECT_EQ(ferrolink_sim::GetAdapter(adapter_).requests[0xC6], 1u);
}

TEST_F(FctlBlackBox, SetupRunsTheProgramOnTheInterface) {
  // The program records its argument, its blocked and ignored signals and whether it inherited the
  // adapter's socket (an eventfd under the simulated driver). The shell reads its own signal state
  // with built-ins: while it starts a child it blocks every signal for a moment.
  setupScript_ = dir_.Write("setup.sh",
                            "#!/bin/sh\n{ echo \"$#:$1\"\n"
                            "  while IFS= read -r l; do case $l in SigBlk:*|SigIgn:*) echo \"$l\";; esac; done"
                            " < /proc/$$/status\n"
                            "  ls -l /proc/$$/fd | grep -c eventfd; } >> '" + setupLog_ + "'\nexit 0\n");
  hostileSignals_ = true;
  Outcome o = Run({"-s", "-d", "Bench Rig"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out, "");
  // The expected text is one argument, two empty signal masks and a count of 0 eventfds, so
  // neither the caller's signal state nor the socket reached the program.
  EXPECT_EQ(TempDir::Read(setupLog_), "1:flsim0\nSigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n0\n");
}

TEST_F(FctlBlackBox, SocketOnDescriptorZero) {
  closedStdin_ = true;  // the simulated socket gets descriptor 0
  Outcome o = Run({"-a", "-r"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out, "");
  // The reset request arrived, so fctl used descriptor 0 as an ordinary socket.
  EXPECT_EQ(ferrolink_sim::GetAdapter(adapter_).resets, 1u);
}

TEST_F(FctlBlackBox, CommandLineOutcomes) {
  struct Case {
    std::vector<std::string> arguments;
    // The system keeps the low eight bits of a result: -125 becomes 256 - 125 = 131, -2 becomes
    // 254 and -102 becomes 154.
    int status;
    // In the expected text the literal is split before abc because a hex escape would otherwise
    // take those letters as further digits.
    std::string out;
  } cases[] = {
      {{"--version"}, 0,
       "fctl 1.1.0.0\nCommand-line interface for Ferrolink.\nCopyright (c) QELV. All rights reserved.\n"
       "https://qelv.example/ferrolink\n"},
      {{"-v"}, 131, "No Action specified.\n" + ErrorLines(-125, "Feature not supported")},
      {{"--count", "abc"}, 254,
       "Could not parse inputs: Argument \xE2\x80\x98" "abc\xE2\x80\x99 failed to parse\n" + ErrorLines(-2, "Invalid input")},
      {{"-a", "-n", "\xC3\x28"}, 254, ErrorLines(-2, "Invalid input")},
      {{"-d", "Nobody", "-r"}, 154, ErrorLines(-102, "Could not open device")},
  };
  for (const Case& c : cases) {
    Outcome o = Run(c.arguments);
    EXPECT_EQ(o.status, c.status) << c.arguments[0];
    EXPECT_EQ(o.out, c.out) << c.arguments[0];
    // Errors are reported on standard output; standard error stays empty in the failing cases too.
    EXPECT_EQ(o.err, "") << c.arguments[0];
  }
}

TEST_F(FctlBlackBox, HelpForUnrecognisedOptions) {
  // An unknown option is no error: it brings up the help and ends with status 0.
  Outcome o = Run({"--bogus"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  const std::string head = "QELV Ferrolink Command-line Interface\nUsage:\n  fctl [OPTION...]\n";
  EXPECT_EQ(o.out.substr(0, head.size()), head);
  EXPECT_NE(o.out.find("\n Action options:\n"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("  -d, --device arg"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("  -f, --flash arg"), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find("Debug"), std::string::npos) << o.out;
  // Neither the debug group nor --erase may appear in the help text.
  EXPECT_EQ(o.out.find("--erase"), std::string::npos) << o.out;
  // Help comes before any work on a device, so the adapter must not have received a single
  // request.
  EXPECT_TRUE(ferrolink_sim::GetAdapter(adapter_).requests.empty());
}

}  // namespace
}  // namespace nFctl
