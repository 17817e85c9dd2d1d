// WinError: status table and the trimming of system texts (FormatMessageA of the stand-in).
#include <gtest/gtest.h>

#include <string>

#include "discovery/winzel/WinError.h"
#include "winapi_sim_kernel.h"

namespace {

using vq::zel::osdep::WinError;
using vq::zel::osdep::WinErrorStatus;

// Checks how a Windows error number becomes a status code and a readable message, whether the
// number is passed in or taken from the calling thread. Tests first arrange the simulated kernel's
// state, then build the error and compare. That state is shared, so the teardown resets it to keep
// registered texts and injected failures out of the next test.
class WinErrorTest : public ::testing::Test {
 protected:
  void TearDown() override { winapi_sim::ResetKernel(); }
};

TEST_F(WinErrorTest, Status_FollowsTheTable) {
  struct Case {
    uint32_t error;
    int32_t status;
  };
  // The cast on error 5 is required: 0x80070005 does not fit a signed 32-bit field, and brace
  // initialization rejects the narrowing.
  const Case cases[] = {
      {0, 0},    {2, 7},  {3, 7},   {15, 7},  {4, 11},  {5, static_cast<int32_t>(0x80070005u)},
      {6, 1},    {87, 1}, {8, 2},   {14, 2},  {11, 23}, {16, 8},
      {19, 8},   {32, 8}, {33, 8},  {20, 37}, {23, -508}, {38, 4},
      {39, 9},   {80, -98}, {1, 42}, {183, 42}, {0xFFFFFFFFu, 42},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.status, WinErrorStatus(c.error)) << c.error;
    EXPECT_EQ(c.status, WinError(c.error).GetCode()) << c.error;
  }
}

TEST_F(WinErrorTest, Message_EndsBeforeTheCharacterBeforeTheFirstCarriageReturn) {
  winapi_sim::SetSystemMessage(9001, "no carriage return.");
  winapi_sim::SetSystemMessage(9002, "\rstarts with one");
  winapi_sim::SetSystemMessage(9003, "First line.\r\nSecond line.\r\n");
  winapi_sim::SetSystemMessage(9004, "x\r\n");
  struct Case {
    uint32_t error;
    const char* message;
  };
  // In "First line.\r\n" the carriage return has index 11, so the text is cut at 10 and loses its
  // full stop. With "x\r\n" the cut falls at 0.
  const Case cases[] = {
      {5, "Access is denied"},  // the stand-in's system text "Access is denied.\r\n"
      {2, "The system cannot find the file specified"},
      {9001, "no carriage return."},
      {9002, ""},
      {9003, "First line"},
      {9004, ""},
      {9005, "Unknown error"},  // the system has no text
  };
  const int64_t localBlocks = winapi_sim::LiveLocalBlocks();
  for (const Case& c : cases) {
    EXPECT_STREQ(c.message, WinError(c.error).what()) << c.error;
  }
  EXPECT_EQ(localBlocks, winapi_sim::LiveLocalBlocks());  // every system buffer released
  // Armed after the loop, since the single failure would otherwise be used up by the first case.
  winapi_sim::FailCalls(winapi_sim::Call::kFormatMessage, 1, ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_STREQ("Unknown error", WinError(5).what());
}

TEST_F(WinErrorTest, DefaultConstruction_TakesTheThreadsLastError) {
  SetLastError(ERROR_FILE_NOT_FOUND);
  const WinError e;
  EXPECT_EQ(2, e.GetOSError());
  EXPECT_EQ(7, e.GetCode());
  const vq::zel::exception::Exception& base = e;
  EXPECT_STREQ("The system cannot find the file specified", base.what());
}

}  // namespace
