// ferrolink_shutdown as a real child process: its version line, its argument rules and how far it gets
// towards setting an interface down, seen through the CAN socket preload's log.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/can.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Outcome {
  int exit_status = -1;
  std::string out;
  std::string err;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class FerrolinkShutdownTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/ferrolink_shutdown_test.XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(dir));
    dir_ = dir;
  }
  void TearDown() override {
    for (const char* f : {"/out", "/err", "/shim.log"}) ::unlink((dir_ + f).c_str());
    ::rmdir(dir_.c_str());
  }

  // Runs the tool with the arguments; with the preload when `shim` is set.
  Outcome Run(const std::vector<std::string>& args, bool shim) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string var = *e;
      if (var.rfind("LD_PRELOAD=", 0) != 0 && var.rfind("ASAN_OPTIONS=", 0) != 0) env.push_back(var);
    }
    if (shim) {
      env.push_back(std::string("LD_PRELOAD=") + FERROLINK_CAN_SOCKET_SHIM);
      env.push_back("FERROLINK_SHIM_LOG=" + dir_ + "/shim.log");
      // A sanitized tool accepts the preload ahead of its run time.
      const char* asan = std::getenv("ASAN_OPTIONS");
      env.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0");
    } else if (const char* asan = std::getenv("ASAN_OPTIONS")) {
      env.push_back(std::string("ASAN_OPTIONS=") + asan);
    }
    std::vector<std::string> argv_strings{FERROLINK_SHUTDOWN_BINARY};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (std::string& a : argv_strings) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = dir_ + "/out", err = dir_ + "/err";
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    Outcome o;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(0, rc);
    if (rc != 0) return o;
    int status = 0;
    EXPECT_EQ(pid, ::waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFEXITED(status));
    o.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    o.out = ReadFile(dir_ + "/out");
    o.err = ReadFile(dir_ + "/err");
    return o;
  }

  std::string ShimLog() const { return ReadFile(dir_ + "/shim.log"); }

  std::string dir_;
};

TEST_F(FerrolinkShutdownTest, NoArgumentPrintsVersion) {
  const Outcome o = Run({}, false);
  EXPECT_EQ(0, o.exit_status);
  EXPECT_EQ("ferrolink_shutdown 1.0.0\n", o.out);
  EXPECT_EQ("", o.err);
}

TEST_F(FerrolinkShutdownTest, TwoArgumentsFailSilentlyBeforeAnySocket) {
  const Outcome o = Run({"can0", "can1"}, true);
  EXPECT_EQ(255, o.exit_status);
  EXPECT_EQ("", o.out);
  EXPECT_EQ("", o.err);
  EXPECT_EQ("", ShimLog());
}

TEST_F(FerrolinkShutdownTest, WithoutCanSocketsFails) {
  const int probe = ::socket(PF_CAN, SOCK_RAW, CAN_RAW);
  if (probe >= 0) {
    ::close(probe);
    GTEST_SKIP() << "this machine has CAN sockets";
  }
  const Outcome o = Run({"can0"}, false);
  EXPECT_EQ(255, o.exit_status);
  EXPECT_EQ("", o.out);
  EXPECT_EQ("", o.err);
}

// How far the tool gets for each name: it never calls can_do_stop unless the name is a CAN interface.
TEST_F(FerrolinkShutdownTest, NameDecidesHowFarTheToolGets) {
  struct Case {
    std::string name;
    std::string log;
  } cases[] = {
      {"abcdefghijklmno", "socket\nfd_frames\nifindex abcdefghijklmno\n"},  // 15: looked up, unknown
      {"abcdefghijklmnop", "socket\nfd_frames\n"},                          // 16: refused
      {"abcdefghijklmnopqrstuvwxyz", "socket\nfd_frames\n"},
      {"lo", "socket\nfd_frames\nifindex lo\nbind\n"},  // exists, but no CAN interface
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink((dir_ + "/shim.log").c_str());
    const Outcome o = Run({c.name}, true);
    EXPECT_EQ(255, o.exit_status);
    EXPECT_EQ("", o.out);
    EXPECT_EQ("", o.err);
    EXPECT_EQ(c.log, ShimLog());
  }
}

}  // namespace
