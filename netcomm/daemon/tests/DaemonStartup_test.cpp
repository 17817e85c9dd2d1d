// Start-up pieces of the daemon: the product table and the system actions' child processes.
#include <gtest/gtest.h>

#include <csignal>

#include "netcomm/link/SystemActions.h"
#include "netcomm/daemon/ProductTable.h"
#include "netcomm/link/TargetClass.h"
#include "vq_emb.h"
#include "vq_emb_sim.h"

namespace {

TEST(TargetClassTest, ProductTableRowsKeepTheirClassesInOrder) {
  const uint16_t ids[] = {0x7A10, 0x7A11, 0x7A12, 0x7A13, 0x7A14, 0x7A15, 0x7A20, 0x7A30, 0x7A40};
  const int32_t classes[] = {0x10, 0x10, 0x10, 0x20, 0x20, 0x20, 0x30, 0x40, 0x50};
  for (size_t i = 0; i < 9; ++i) EXPECT_EQ(nLoadOut::TargetClassForProductId(ids[i]), classes[i]);
  // The stand-in's default product is one of the table's controllers.
  EXPECT_NE(nLoadOut::TargetClassForProductId(VQ_EMB_DEFAULT_TARGET_ID), 0);
}

TEST(TargetClassTest, UnknownProductPrintsItsIdAndLeavesTheClassZero) {
  struct Case {
    uint16_t id;
    const char* line;
  };
  for (Case c : {Case{0x12AB, "ERROR: Unknown ProductID: 0x12AB\n"},
                 Case{0x7, "ERROR: Unknown ProductID: 0x0007\n"}}) {
    vq_emb_sim::SetTargetID(c.id);
    ::testing::internal::CaptureStdout();
    DetermineTargetClass();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.line);
    EXPECT_EQ(nLoadOut::getTargetClass(), 0);
  }
  vq_emb_sim::SetTargetID(0x7A40);
  DetermineTargetClass();
  EXPECT_EQ(nLoadOut::getTargetClass(), 0x50);
  vq_emb_sim::Reset();
}

TEST(SystemActionsTest, ScriptsGetTheirArgumentsAsWordsAndAnExitStatus) {
  // The arguments reach the program unparsed; a shell would otherwise run the second one.
  EXPECT_EQ(RunScriptAndWait("/bin/sh", {"-c", "test \"$0\" = 'a b;false'", "a b;false"}), 0);
  EXPECT_EQ(RunScriptAndWait("/bin/sh", {"-c", "exit 7"}), 7);
  EXPECT_EQ(RunScriptAndWait("/bin/sh", {"-c", "kill -TERM $$"}), -SIGTERM);
  EXPECT_EQ(RunScriptAndWait("/nonexistent/script", {}), 127);
}

TEST(SystemActionsTest, ScriptsStartWithDefaultSigpipeAndNoBlockedSignals) {
  // The daemon ignores SIGPIPE and its threads block every signal; neither may reach a script.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction old {};
  ::sigaction(SIGPIPE, &ignore, &old);
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, &previous);
  // The shell execs the reader: while a shell waits for a child it blocks every signal itself.
  int blocked = RunScriptAndWait(
      "/bin/sh", {"-c", "exec grep -q '^SigBlk:\t0000000000000000$' /proc/self/status"});
  int ignored = RunScriptAndWait(
      "/bin/sh", {"-c", "exec grep -q '^SigIgn:\t0000000000000000$' /proc/self/status"});
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  ::sigaction(SIGPIPE, &old, nullptr);
  EXPECT_EQ(blocked, 0);
  EXPECT_EQ(ignored, 0);
}

}  // namespace
