// The ThreadSanitizer suppressions must not hide a race in our own code. Each program here races
// deliberately in one of our functions where a library is on the stack; run under the project's
// suppression file, the race must still be reported, with the library's frame under our function.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <ostream>
#include <string>

namespace {

struct Canary {
  const char* program;
  const char* argument;
  const char* racingFunction;
  // The library's frame under it in the report: its function, or its module where the frame has
  // no name.
  const char* libraryFrame;
};

void PrintTo(const Canary& canary, std::ostream* os) { *os << canary.racingFunction; }

const Canary kCanaries[] = {
    {VQ_THRIFT_WORKER_RACE, "", "WriteOnThriftWorker", "ThreadManager::Worker::run"},
    {VQ_THRIFT_SERVE_RACE, "preServe", "RaceInPreServe", "TServerFramework::serve"},
    {VQ_THRIFT_SERVE_RACE, "getProtocol", "RaceInGetProtocol", "TServerFramework::serve"},
    {VQ_THRIFT_SERVE_RACE, "socketDestructor", "RaceInSocketDestructor", "TServerFramework::serve"},
    {VQ_DBUS_CALLBACK_RACE, "", "FreeMessageData", "libdbus-1.so"},
};

// Runs the canary with the options the tsan test preset uses; returns its exit code and output.
int RunUnderSuppressions(const Canary& canary, std::string& output) {
  const std::string options = "halt_on_error=1:suppressions=" VQ_TSAN_SUPPRESSIONS;
  const std::string command =
      "TSAN_OPTIONS='" + options + "' '" + canary.program + "' " + canary.argument + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class TsanSuppressionsTest : public ::testing::TestWithParam<Canary> {};

TEST_P(TsanSuppressionsTest, RaceInOurCodeIsReported) {
  std::string output;
  const int exitCode = RunUnderSuppressions(GetParam(), output);
  EXPECT_EQ(exitCode, 66) << output;
  const size_t warning = output.find("WARNING: ThreadSanitizer: data race");
  ASSERT_NE(warning, std::string::npos) << output;
  const size_t racing = output.find(GetParam().racingFunction, warning);
  ASSERT_NE(racing, std::string::npos) << output;
  EXPECT_NE(output.find(GetParam().libraryFrame, racing), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(Canaries, TsanSuppressionsTest, ::testing::ValuesIn(kCanaries),
                         [](const ::testing::TestParamInfo<Canary>& info) {
                           return std::string(info.param.racingFunction);
                         });

}  // namespace
