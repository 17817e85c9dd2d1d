// The simulated layer's own behaviour: what the driver's tests rely on it to catch.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "VqhoskSim.h"

namespace {

// Checks that the simulated layer catches the faults driver tests count on it for: writes to a
// locked control block, copies outside a buffer, leaks, double frees and double unregistrations,
// plus the timing of waits, bounded formatting and halts. A typical test calls the layer as a
// driver would and then reads the outcome through the test controls. The layer's state is
// process-wide, so the fixture resets it before and after each test.
class VqhoskSimTest : public ::testing::Test {
 protected:
  void SetUp() override { vqhosk_sim::Reset(); }
  void TearDown() override { vqhosk_sim::Reset(); }
};

TEST_F(VqhoskSimTest, LockedControlBlockDropsWritesUntilUnlocked) {
  vqhosk_sim::SetControlBlockLocked(true);
  auto* block = static_cast<uint8_t*>(
      nVQHOSK100_mapPhysicalToKernel(vqhosk_sim::kControlBlockBase, vqhosk_sim::kControlBlockSize));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(nVQHOSK100_memoryRead32(block + 0x00C), 1u);
  // Dropped, as the block is still locked, yet logged with ignored set.
  nVQHOSK100_memoryWrite32(block + 0x12C, 0x30000);
  nVQHOSK100_memoryWrite32(block + 0x008, vqhosk_sim::kUnlockKey);
  EXPECT_EQ(nVQHOSK100_memoryRead32(block + 0x00C), 0u);
  nVQHOSK100_memoryWrite32(block + 0x12C, 0x30000);
  nVQHOSK100_unmapPhysicalFromKernel(block, vqhosk_sim::kControlBlockSize);

  EXPECT_EQ(vqhosk_sim::ControlRegister(0x12C), 0x30000u);
  auto log = vqhosk_sim::BusLog();
  // Two reads and three writes in call order; entry 1 is the dropped write and entry 4 the one
  // that took effect. ControlRegister must not add to the log.
  ASSERT_EQ(log.size(), 5u);
  EXPECT_TRUE(log[1].write && log[1].ignored);
  EXPECT_TRUE(log[4].write && !log[4].ignored);
  EXPECT_EQ(vqhosk_sim::LiveKernelMaps(), 0u);
  EXPECT_EQ(nVQHOSK100_mapPhysicalToKernel(0xE0008000u, 4096), nullptr);
  vqhosk_sim::FailNthKernelMap(1);
  EXPECT_EQ(nVQHOSK100_mapPhysicalToKernel(vqhosk_sim::kControlBlockBase, 16), nullptr);
  EXPECT_TRUE(vqhosk_sim::Errors().empty());
}

TEST_F(VqhoskSimTest, CopiesFaultOutsideOneBuffer) {
  uint32_t a = vqhosk_sim::UserAlloc(8);
  // After the reset a is 0x10000000 and b is 0x10002000, with a guard page between them.
  uint32_t b = vqhosk_sim::UserAlloc(8);
  uint8_t bytes[16] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(nVQHOSK100_replicateOutboundIOControlBuffer(a, bytes, 8), 0);
  EXPECT_EQ(nVQHOSK100_replicateOutboundIOControlBuffer(a, bytes, 9), -51009);
  EXPECT_EQ(nVQHOSK100_replicateInboundIOControlBuffer(bytes, a + 4, 5), -51009);
  // b - 1 falls in the guard page; the nearest region below is a, which ends long before it.
  EXPECT_EQ(nVQHOSK100_replicateInboundIOControlBuffer(bytes, b - 1, 2), -51009);
  EXPECT_EQ(nVQHOSK100_replicateInboundIOControlBuffer(bytes, 0xFFFFFFF0u, 4), -51009);
  vqhosk_sim::SetCopyFaultCode(-51405);
  // Address 0 lies below every region; the fault now carries the code just set.
  EXPECT_EQ(nVQHOSK100_replicateInboundIOControlBuffer(bytes, 0, 4), -51405);
  EXPECT_EQ(nVQHOSK100_replicateInboundIOControlBuffer(bytes + 8, a, 8), 0);
  EXPECT_EQ(bytes[15], 8);
  vqhosk_sim::UserFree(a);
  EXPECT_FALSE(vqhosk_sim::UserRead(a, bytes, 1));
}

TEST_F(VqhoskSimTest, FailNthAndLeakAccounting) {
  vqhosk_sim::FailNthAllocation(2);
  void* first = nVQHOSK100_malloc(4);
  // Only the second call fails; the injection is then spent and the third succeeds.
  EXPECT_EQ(nVQHOSK100_malloc(4), nullptr);
  void* third = nVQHOSK100_malloc(4);
  EXPECT_NE(first, nullptr);
  EXPECT_NE(third, nullptr);
  EXPECT_EQ(vqhosk_sim::LiveAllocations(), 2u);
  nVQHOSK100_free(first);
  nVQHOSK100_free(third);
  // Already erased from the live set, so this is recorded as an error and never reaches std::free.
  nVQHOSK100_free(third);
  EXPECT_EQ(vqhosk_sim::LiveAllocations(), 0u);
  EXPECT_EQ(vqhosk_sim::Errors().size(), 1u);
}

TEST_F(VqhoskSimTest, DoubleUnregistrationIsReported) {
  int value = 7;
  auto handle = nVQHOSK200_registerProperty(0, nullptr, "p", &value, 4);
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(vqhosk_sim::Properties().size(), 1u);
  // The int 7 as four bytes, lowest first on a little-endian host.
  EXPECT_EQ(vqhosk_sim::Properties()[0].value, (std::vector<uint8_t>{7, 0, 0, 0}));
  nVQHOSK200_unregisterProperty(nullptr);
  nVQHOSK200_unregisterProperty(handle);
  EXPECT_TRUE(vqhosk_sim::Errors().empty());
  nVQHOSK200_unregisterProperty(handle);
  EXPECT_EQ(vqhosk_sim::Errors().size(), 1u);
}

struct ExpiryProbe {
  nVQHOSK100_tSingleUseEvent* event;
  std::atomic<int> calls{0};
};

void ReleaseOnExpiry(void* context) {
  auto* probe = static_cast<ExpiryProbe*>(context);
  // Counted before the release, so the count is in place once the waiter wakes.
  ++probe->calls;
  nVQHOSK100_releaseSingleUseEvent(probe->event);
}

TEST_F(VqhoskSimTest, TimedWaitExpiresOnTheVirtualClockOnly) {
  nVQHOSK100_tSingleUseEvent event;
  nVQHOSK100_initializeSingleUseEvent(&event);
  ExpiryProbe probe;
  probe.event = &event;
  nVQHOSK100_tTimeoutCallback onExpiry{ReleaseOnExpiry, &probe};
  std::thread waiter([&] { nVQHOSK100_waitForSingleUseEventTimeout(&event, 100, &onExpiry); });
  // Without this the clock could move before the wait starts, and the deadline would shift.
  vqhosk_sim::WaitForBlockedWaits(1);
  // 99 counts leave the 100-count wait one short; the next count makes it due.
  vqhosk_sim::AdvanceClock(99);
  EXPECT_EQ(probe.calls, 0);
  vqhosk_sim::AdvanceClock(1);
  waiter.join();
  EXPECT_EQ(probe.calls, 1);
  EXPECT_EQ(vqhosk_sim::BlockedWaits(), 0u);
}

TEST_F(VqhoskSimTest, ReleasedTimedWaitNeverCallsBackAndSignalsEndInterruptibleWaits) {
  nVQHOSK100_tSingleUseEvent event;
  nVQHOSK100_initializeSingleUseEvent(&event);
  ExpiryProbe probe;
  probe.event = &event;
  nVQHOSK100_tTimeoutCallback onExpiry{ReleaseOnExpiry, &probe};
  std::thread waiter([&] { nVQHOSK100_waitForSingleUseEventTimeout(&event, 10, &onExpiry); });
  vqhosk_sim::WaitForBlockedWaits(1);
  nVQHOSK100_releaseSingleUseEvent(&event);
  waiter.join();
  vqhosk_sim::AdvanceClock(1000);
  EXPECT_EQ(probe.calls, 0);

  nVQHOSK100_tSingleUseEvent other;
  nVQHOSK100_initializeSingleUseEvent(&other);
  int32_t result = 0;
  std::thread interrupted([&] { result = nVQHOSK100_waitForSingleUseEventInterruptible(&other); });
  vqhosk_sim::WaitForBlockedWaits(1);
  EXPECT_EQ(vqhosk_sim::SignalWaiters(), 1u);
  // result is written on the other thread and may be read only after the join.
  interrupted.join();
  EXPECT_LT(result, 0);
}

TEST_F(VqhoskSimTest, BoundedFormattingReportsWhatDidNotFit) {
  auto format = [](char* buffer, uint32_t size, const char* fmt, ...) {
    __builtin_va_list args;
    __builtin_va_start(args, fmt);
    int32_t n = nVQHOSK100_vsnPrintf(buffer, size, fmt, args);
    __builtin_va_end(args);
    return n;
  };
  char buffer[8];
  // Seven digits and the terminator fill the 8 bytes exactly; an eighth digit no longer fits.
  EXPECT_EQ(format(buffer, sizeof buffer, "%d", 1234567), 7);
  EXPECT_EQ(format(buffer, sizeof buffer, "%d", 12345678), -1);
  EXPECT_STREQ(buffer, "1234567");
}

TEST_F(VqhoskSimTest, HaltThrowsForTestsOrAbortsForDeathTests) {
  try {
    nVQHOSK250_halt("comp", "file.cpp", 12, "text");
    FAIL();
  } catch (const vqhosk_sim::Halted& halted) {
    EXPECT_EQ(halted.component, "comp");
    EXPECT_EQ(halted.line, 12u);
  }
  // The statement runs in a child process, so the abort setting does not reach this one.
  EXPECT_DEATH(
      {
        vqhosk_sim::SetHaltAborts(true);
        nVQHOSK250_halt("comp", "file.cpp", 12, "stopped");
      },
      "halt: comp file.cpp:12 stopped");
}

}  // namespace
