// The ThreadSanitizer suppressions must not hide a race in our own code. Each program here races
// deliberately in one of our functions where a library is on the stack; run under the project's
// suppression file, the race must still be reported.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <ostream>
#include <string>

namespace {

struct Canary {
  const char* program;
  const char* racingFunction;
};

void PrintTo(const Canary& canary, std::ostream* os) { *os << canary.racingFunction; }

const Canary kCanaries[] = {
    {VQ_THRIFT_WORKER_RACE, "WriteOnThriftWorker"},
    {VQ_DBUS_CALLBACK_RACE, "FreeMessageData"},
};

// Runs `program` with the options the tsan test preset uses; returns its exit code and output.
int RunUnderSuppressions(const std::string& program, std::string& output) {
  const std::string command = "TSAN_OPTIONS='halt_on_error=1:suppressions=" VQ_TSAN_SUPPRESSIONS
                              "' '" + program + "' 2>&1";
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
  const int exitCode = RunUnderSuppressions(GetParam().program, output);
  EXPECT_EQ(exitCode, 66) << output;
  const size_t warning = output.find("WARNING: ThreadSanitizer: data race");
  ASSERT_NE(warning, std::string::npos) << output;
  EXPECT_NE(output.find(GetParam().racingFunction, warning), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(Canaries, TsanSuppressionsTest, ::testing::ValuesIn(kCanaries),
                         [](const ::testing::TestParamInfo<Canary>& info) {
                           return std::string(info.param.racingFunction);
                         });

}  // namespace
