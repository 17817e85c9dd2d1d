// The command line and main's report, in process against the simulated adapters.
#include <gtest/gtest.h>

#include <initializer_list>

#include "CommandLine.h"
#include "ResultCodes.h"
#include "SimulatedAdapters.h"

namespace nFctl {
namespace {

using testing::SimulatedAdapters;

// Calls fctl's entry function inside the test process, so results, printed text and the requests
// that reached the simulated adapter can be checked directly. SetUp points the environment at the
// simulator, and Run builds the argument vector, captures standard output into output_ and returns
// the result code. Each Run replaces output_, while the adapter keeps its changes and request
// counts from one Run to the next within a test. The help path ends the process and is therefore
// tested apart from Run.
class FctlCommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    adapter_ = sim_.Add(SimulatedAdapters::Serial(7), "Arm");
    env_.sysfsRoot = sim_.SysfsRoot();
    env_.system = &sim_.System();
    // Delays and pauses cost no time here, so options such as --delay can be used freely.
    env_.sleep = [](uint32_t) {};
  }
  int32_t Run(std::initializer_list<const char*> arguments) {
    std::vector<const char*> argv = {"fctl"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ::testing::internal::CaptureStdout();
    int32_t result = RunFctl(static_cast<int>(argv.size()), argv.data(), env_);
    output_ = ::testing::internal::GetCapturedStdout();
    return result;
  }
  static std::string ErrorLines(int32_t code, const std::string& text) {
    return "Error value:" + std::to_string(code) + "\nError Message:\"" + text + "\"\n";
  }
  uint32_t Requests(int service) { return ferrolink_sim::GetAdapter(adapter_).requests[service]; }

  // env_ holds a pointer to this object's system, so it must live at least as long as env_ is in
  // use.
  SimulatedAdapters sim_;
  int adapter_ = 0;
  DeviceEnvironment env_;
  std::string output_;
};

// The order on the command line does not matter: listing beats info, info beats version and
// blinking beats reset.
TEST_F(FctlCommandLine, FirstActionInTheFixedOrderWins) {
  EXPECT_EQ(Run({"--info", "--list", "-d", "Arm"}), 0);
  EXPECT_EQ(output_.substr(0, 10), "Serial Num");
  EXPECT_EQ(Run({"--version", "--info", "-a"}), 0);
  EXPECT_EQ(output_.substr(0, 20), "\tUSB Serial Number: ");
  EXPECT_EQ(Run({"--version"}), 0);
  EXPECT_EQ(output_, "fctl 1.1.0.0\nCommand-line interface for Ferrolink.\nCopyright (c) QELV. All rights reserved.\n"
                     "https://qelv.example/ferrolink\n");
  // Only the presence of the option counts, so even the value false starts the listing.
  EXPECT_EQ(Run({"--list=false"}), 0);
  EXPECT_EQ(output_.substr(0, 10), "Serial Num");
  EXPECT_EQ(Run({"-b", "--reset", "-a", "--payload", "6"}), 0);
  EXPECT_EQ(Requests(0xBD), 1u);
  // 0xBC is the request a reset sends; none may arrive when blinking was chosen.
  EXPECT_EQ(Requests(0xBC), 0u);
  EXPECT_EQ(ferrolink_sim::GetAdapter(adapter_).lastBlinkLength, 6u);
}

TEST_F(FctlCommandLine, DeviceOptionBeatsAny) {
  sim_.Add(SimulatedAdapters::Serial(8), "Leg");
  // The temporary serial string lives until the end of this full expression, which is long enough
  // for Run to read it.
  EXPECT_EQ(Run({"-a", "-d", SimulatedAdapters::Serial(8).c_str(), "-b"}), 0);
  EXPECT_EQ(ferrolink_sim::GetAdapter(1).blinks, 1u);
  EXPECT_EQ(ferrolink_sim::GetAdapter(0).blinks, 0u);
  EXPECT_EQ(Run({"-b"}), -102);  // no selector at all: an empty one matches nothing
}

TEST_F(FctlCommandLine, ValuesReachTheAction) {
  // The spaces around the name are stripped before it is stored, as the check for "Elbow" below
  // shows.
  EXPECT_EQ(Run({"-a", "-n", " Elbow "}), 0);
  EXPECT_EQ(Run({"-a", "-r", "--count", "2", "--delay", "5"}), 0);
  EXPECT_EQ(ferrolink_sim::GetAdapter(adapter_).spec.name, "Elbow");
  EXPECT_EQ(Requests(0xBC), 2u);
  EXPECT_EQ(Run({"-d", "Elbow", "--sd", "r"}), 0);
  EXPECT_EQ(output_, "\tUSB Short Circuit Det:        0\n");
  EXPECT_EQ(Run({"-a", "--phyen", "0"}), 0);
  EXPECT_FALSE(ferrolink_sim::GetAdapter(adapter_).status.canEnabled);
  // Runs until the first failure: the adapter is away re-enumerating when the second run starts.
  ferrolink_sim::ModifyAdapter(adapter_, [](ferrolink_sim::Adapter& a) { a.reenumerationPolls = 2; });
  EXPECT_EQ(Run({"-a", "--count", "-1", "--enterbl"}), -102);
  // The first run got through and sent its request. The second could not open the adapter, and its
  // -102 became the result of the whole command.
  EXPECT_EQ(Requests(0xB9), 1u);
}

TEST_F(FctlCommandLine, ErrorsPrintTwoLines) {
  struct Case {
    std::vector<const char*> arguments;
    int32_t result;
    std::string output;
  } cases[] = {
      {{"-v"}, -125, "No Action specified.\n" + ErrorLines(-125, "Feature not supported")},
      {{"-d", "X"}, -125, "No Action specified.\n" + ErrorLines(-125, "Feature not supported")},
      {{"--count", "abc", "-l"}, -2,
       "Could not parse inputs: Argument \xE2\x80\x98" "abc\xE2\x80\x99 failed to parse\n" + ErrorLines(-2, "Invalid input")},
      {{"-l", "--name"}, -2,
       "Could not parse inputs: Option \xE2\x80\x98name\xE2\x80\x99 is missing an argument\n" + ErrorLines(-2, "Invalid input")},
      {{"--termination"}, -2,
       "Could not parse inputs: Option \xE2\x80\x98termination\xE2\x80\x99 is missing an argument\n" +
           ErrorLines(-2, "Invalid input")},
      {{"-d", "Nobody", "-i"}, -102, ErrorLines(-102, "Could not open device")},
      {{"-a", "-n", "\xC3\x28"}, -2, ErrorLines(-2, "Invalid input")},  // invalid UTF-8: no abort
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = {"fctl"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(RunFctl(static_cast<int>(argv.size()), argv.data(), env_), c.result) << c.arguments[0];
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.output) << c.arguments[0];
  }
  EXPECT_EQ(Requests(0xC6), 0u);
}

TEST_F(FctlCommandLine, HelpEndsTheProcessWithStatusZero) {
  for (std::vector<const char*> argv : {std::vector<const char*>{"fctl"}, {"fctl", "--bogus", "word"}, {"fctl", "-h", "-r", "-a"}}) {
    // RunFctl calls exit here, so the check runs it in a child process. The empty pattern accepts
    // whatever the child writes to standard error.
    EXPECT_EXIT(RunFctl(static_cast<int>(argv.size()), argv.data(), env_), ::testing::ExitedWithCode(0), "");
  }
  EXPECT_EQ(Requests(0xBC), 0u);
}

TEST_F(FctlCommandLine, HelpCanBeShownWithoutEndingTheProcess) {
  struct Case {
    std::vector<const char*> argv;
    bool help;
    int32_t result;
  } cases[] = {
      {{"fctl"}, true, 0},
      {{"fctl", "--bogus", "word"}, true, 0},
      {{"fctl", "-h", "-r", "-a"}, true, 0},
      {{"fctl", "--version"}, false, 0},
      {{"fctl", "-v"}, false, -125},
  };
  for (const Case& c : cases) {
    // Starts as the opposite of what is expected, so the function has to set it in both cases;
    // leaving it untouched would fail.
    bool helpShown = !c.help;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(RunCommandLineUpToHelp(static_cast<int>(c.argv.size()), c.argv.data(), env_, helpShown), c.result);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(helpShown, c.help) << c.argv.back();
    EXPECT_EQ(out.find("Action options:") != std::string::npos, c.help) << c.argv.back();
  }
  // The -h row also asks for a reset, and none may have been sent.
  EXPECT_EQ(Requests(0xBC), 0u);
}

// Negative codes and positive device codes share one lookup. A code without a text, such as 34 or
// -1018, gives "Unknown Error" with its number and sign.
TEST(FctlResultCodes, TextsAndUnknownCodes) {
  struct Case {
    int32_t code;
    const char* text;
  } cases[] = {
      {-2, "Invalid input"},
      {-125, "Feature not supported"},
      {-1016, "Invalid valid status"},
      {3, "CAN Device: Command not supported.  Is firmware up to date?"},
      {120, "CAN Device: Device Response Is Pending."},
      {-206, "PKF could not be read"},
      {-1010, "USB: Invalid Frame Response"},
      {-1, "Unknown Error(-1)"},
      {34, "Unknown Error(34)"},
      {-1018, "Unknown Error(-1018)"},
  };
  for (const Case& c : cases) EXPECT_EQ(ResultCodeText(c.code), c.text) << c.code;
}

}  // namespace
}  // namespace nFctl
