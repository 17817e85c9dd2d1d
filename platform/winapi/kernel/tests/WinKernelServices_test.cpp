// Last error, task and local memory, clocks, system messages, the debugger and security
// descriptors of the Windows-API stand-in.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include "winapi_memory.h"
#include "winapi_messages.h"
#include "winapi_security.h"
#include "winapi_sim_kernel.h"
#include "winapi_threads.h"

namespace {

// Runs the thread-local error, memory counts, clocks, message texts, debugger and security
// descriptors through their public calls, and uses the winapi_sim functions to inject failures,
// set values and read records. These services keep process-wide state, so the fixture calls
// ResetKernel after each test. The memory and message tests also compare live-block counts with a
// value taken at their start, and so do not depend on what ran earlier.
class WinKernelServices : public ::testing::Test {
 protected:
  void TearDown() override { winapi_sim::ResetKernel(); }
};

TEST_F(WinKernelServices, LastError_BelongsToTheThread) {
  SetLastError(5);
  // A new thread starts with no error, whatever this one has set, and its own error does not come
  // back here.
  std::thread other([] {
    EXPECT_EQ(0u, GetLastError());
    SetLastError(6);
  });
  other.join();
  EXPECT_EQ(5u, GetLastError());
}

TEST_F(WinKernelServices, TaskMemory_CountsBlocksAndFailsOnRequest) {
  const int64_t live = winapi_sim::LiveTaskMemoryBlocks();
  // Even an empty request gives a real block, which has to be freed.
  void* block = CoTaskMemAlloc(0);
  ASSERT_NE(nullptr, block);
  block = CoTaskMemRealloc(block, 64);
  ASSERT_NE(nullptr, block);
  // Resizing may move the block but adds none, so the count is one above the start.
  EXPECT_EQ(live + 1, winapi_sim::LiveTaskMemoryBlocks());
  // Fails one call only, which the resize to 128 uses up.
  winapi_sim::FailCalls(winapi_sim::Call::kTaskMemory, 1, ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(nullptr, CoTaskMemRealloc(block, 128));  // the block stays valid
  // A size of zero frees and returns null, so null here is no failure; the count below tells the
  // two apart.
  EXPECT_EQ(nullptr, CoTaskMemRealloc(block, 0));    // frees it
  EXPECT_EQ(live, winapi_sim::LiveTaskMemoryBlocks());
  CoTaskMemFree(nullptr);
  EXPECT_EQ(live, winapi_sim::LiveTaskMemoryBlocks());
}

TEST_F(WinKernelServices, SystemTime_ComesFromTheClockOrTheTest) {
  FILETIME t;
  GetSystemTimeAsFileTime(&t);
  // The two halves form one 64-bit number of 100-nanosecond ticks.
  const uint64_t ticks = (uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime;
  // One second is 10,000,000 ticks, added to the tick value of the Unix epoch.
  const uint64_t now = winapi_sim::kFileTimeTicksAtUnixEpoch +
                       static_cast<uint64_t>(std::time(nullptr)) * 10000000u;
  // The smaller value is taken from the larger because an unsigned difference would wrap. The
  // slack of 20,000,000 ticks is needed as std::time drops the fraction of a second.
  EXPECT_LT(ticks > now ? ticks - now : now - ticks, 20000000u);  // within two seconds
  // Every hex digit differs from its neighbours, so swapped halves would show.
  winapi_sim::SetSystemTime(0x0123456789ABCDEFull);
  GetSystemTimeAsFileTime(&t);
  EXPECT_EQ(0x01234567u, t.dwHighDateTime);
  EXPECT_EQ(0x89ABCDEFu, t.dwLowDateTime);
  const ULONGLONG a = GetTickCount64();
  Sleep(2);
  // Only a lower bound is checked, as a sleep may last longer than asked.
  EXPECT_GE(GetTickCount64(), a + 2);
}

TEST_F(WinKernelServices, FormatMessage_GivesSystemTextsEndingInALineBreak) {
  LPSTR text = nullptr;
  const int64_t live = winapi_sim::LiveLocalBlocks();
  const DWORD flags =
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM;
  // The address of text is passed in place of a buffer, and the call stores the new block there.
  // The 19 characters include the line break but not the NUL.
  ASSERT_EQ(19u, FormatMessageA(flags, nullptr, ERROR_ACCESS_DENIED, 0,
                                reinterpret_cast<LPSTR>(&text), 0, nullptr));
  EXPECT_STREQ("Access is denied.\r\n", text);
  EXPECT_EQ(live + 1, winapi_sim::LiveLocalBlocks());
  EXPECT_EQ(nullptr, LocalFree(text));
  EXPECT_EQ(live, winapi_sim::LiveLocalBlocks());

  winapi_sim::SetSystemMessage(4242, "no line break");
  // Too short for the 13 characters and NUL of the text just added.
  char buffer[8];
  EXPECT_EQ(0u, FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 4242, 0, buffer, 8, nullptr));
  EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, GetLastError());
  // The number next to the added one has no text, so the lookup itself fails.
  EXPECT_EQ(0u, FormatMessageA(flags, nullptr, 4243, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr));
  EXPECT_EQ(ERROR_MR_MID_NOT_FOUND, GetLastError());
}

TEST_F(WinKernelServices, Debugger_RecordsRaisedExceptionsOnlyWhenAttached) {
  EXPECT_FALSE(IsDebuggerPresent());
  // Has to come before the raise, which would otherwise abort the test process.
  winapi_sim::SetDebuggerPresent(true);
  const ULONG_PTR words[2] = {1, 2};
  RaiseException(0x406D1388u, 0, 2, words);
  const auto raised = winapi_sim::RaisedExceptions();
  ASSERT_EQ(1u, raised.size());
  EXPECT_EQ(0x406D1388u, raised[0].code);
  EXPECT_EQ((std::vector<ULONG_PTR>{1, 2}), raised[0].arguments);
  EXPECT_EQ(GetCurrentThreadId(), raised[0].threadId);
}

TEST_F(WinKernelServices, SecurityDescriptors_RecordWhatTheyAreGiven) {
  SECURITY_DESCRIPTOR absolute;
  ASSERT_TRUE(InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION));
  // A DACL that is present but null, which must stay distinct from an absent one through the
  // conversion below.
  ASSERT_TRUE(SetSecurityDescriptorDacl(&absolute, TRUE, nullptr, FALSE));
  PSECURITY_DESCRIPTOR converted = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA("D:P(A;;GA;;;WD)S:(ML;;NW;;;LW)",
                                                                   SDDL_REVISION_1, &converted,
                                                                   nullptr));
  const auto c = winapi_sim::DescribeSecurityDescriptor(converted);
  EXPECT_TRUE(c.selfRelative);
  EXPECT_EQ("P(A;;GA;;;WD)", c.daclText);
  EXPECT_EQ("(ML;;NW;;;LW)", c.saclText);
  BOOL present = FALSE, defaulted = TRUE;
  PACL sacl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorSacl(converted, &present, &sacl, &defaulted));
  // The SACL still lies inside the converted block, so that block may be freed only after
  // MakeSelfRelativeSD has copied it.
  ASSERT_TRUE(SetSecurityDescriptorSacl(&absolute, present, sacl, FALSE));
  alignas(8) char buffer[64];
  // Too small on purpose: the failed call replaces 8 with the size needed, 16 for the header and
  // 24 for the SACL.
  DWORD size = 8;
  EXPECT_FALSE(MakeSelfRelativeSD(&absolute, buffer, &size));
  EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, GetLastError());
  // Checks that the size reported fits before the same buffer is used for real.
  ASSERT_LE(size, sizeof buffer);
  ASSERT_TRUE(MakeSelfRelativeSD(&absolute, buffer, &size));
  LocalFree(converted);
  const auto d = winapi_sim::DescribeSecurityDescriptor(buffer);
  EXPECT_TRUE(d.valid && d.selfRelative && d.daclPresent && d.daclNull && d.saclPresent);
  EXPECT_EQ("(ML;;NW;;;LW)", d.saclText);  // copied: the converted block is gone

  // No part starts with X, so the text is refused as a whole.
  EXPECT_FALSE(ConvertStringSecurityDescriptorToSecurityDescriptorA("X:junk", SDDL_REVISION_1,
                                                                    &converted, nullptr));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
  // Plain text lacks the marker, so it is reported as not valid.
  EXPECT_FALSE(winapi_sim::DescribeSecurityDescriptor("not one").valid);
}

}  // namespace
