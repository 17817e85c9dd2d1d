/*
 * Checks the host-backed answers of libvq_emb against a counter file and a temporary directory
 * that the fixture makes for each test. The in-process settings and three environment variables
 * are cleared before each test body, so a case starts from the defaults. The load case takes a
 * baseline, rewrites the file and compares the next sample with hand-worked figures, while the
 * disk case compares with a direct statvfs call on the same directory.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>

#include "vq_emb.h"
#include "vq_emb_sim.h"

namespace {

class VqEmbTest : public ::testing::Test {
 protected:
  // TearDown leaves the environment alone, so a variable set by one test, or by the calling shell,
  // is removed here.
  void SetUp() override {
    unsetenv("VQ_EMB_TARGET_ID");
    unsetenv("VQ_EMB_PROC_STAT");
    unsetenv("VQ_EMB_DISK_ROOT");
    vq_emb_sim::Reset();
    ASSERT_NE(mkdtemp(dir_), nullptr);
  }
  // rmdir removes just an empty directory, so the counter file has to go first.
  void TearDown() override {
    std::remove(StatPath().c_str());
    rmdir(dir_);
    vq_emb_sim::Reset();
  }
  std::string StatPath() const { return std::string(dir_) + "/stat"; }
  void WriteStat(const std::string& text) {
    std::ofstream out(StatPath());
    out << text;
  }

  // mkdtemp replaces the six X characters in place, so this must be a writable array.
  char dir_[32] = "/tmp/vq_emb_testXXXXXX";
};

TEST_F(VqEmbTest, TargetId_DefaultThenEnvironmentThenInProcessOverride) {
  uint8_t reserved = 0;
  EXPECT_EQ(GetTargetID(&reserved), VQ_EMB_DEFAULT_TARGET_ID);
  setenv("VQ_EMB_TARGET_ID", "0x12AB", 1);
  EXPECT_EQ(GetTargetID(&reserved), 0x12AB);
  setenv("VQ_EMB_TARGET_ID", "junk", 1);  // unusable values are ignored
  EXPECT_EQ(GetTargetID(&reserved), VQ_EMB_DEFAULT_TARGET_ID);
  setenv("VQ_EMB_TARGET_ID", "0x12AB", 1);
  vq_emb_sim::SetTargetID(0x0007);
  EXPECT_EQ(GetTargetID(&reserved), 0x0007);
  vq_emb_sim::ClearTargetID();
  EXPECT_EQ(GetTargetID(&reserved), 0x12AB);
  EXPECT_EQ(reserved, 0);
}

TEST_F(VqEmbTest, CpuLoad_IsTheShareOfEachCounterSinceThePreviousSample) {
  // The summary line has a space after "cpu", so two lines count as CPUs.
  WriteStat(
      "cpu  1 1 1 1 1 1 1 1 0 0\n"
      "cpu0 100 0 100 700 0 0 0 0 0 0\n"
      "cpu1 0 0 0 1000 0 0 0 0 0 0\n"
      "intr 12345\n");
  vq_emb_sim::SetProcStatPath(StatPath());
  EXPECT_EQ(GetNumCPUs(), 2);
  ASSERT_EQ(CPULoadMonitorInit(0), 0);
  // Over the interval: cpu0 user 30, nice 10, system 20, idle 20, iowait 5, irq 5, softirq 5, steal 5.
  WriteStat(
      "cpu  1 1 1 1 1 1 1 1 0 0\n"
      "cpu0 130 10 120 720 5 5 5 5 0 0\n"
      "cpu1 0 0 0 1000 0 0 0 0 0 0\n");
  VqEmbCpuLoad loads[2];
  static_assert(sizeof(VqEmbCpuLoad) == 72, "record layout");
  ASSERT_EQ(GetCPULoad(loads, 2), 0);
  EXPECT_EQ(loads[0].cpuIndex, 0u);
  // The eight differences add up to 100, so each share equals its difference; hard and soft
  // interrupts merge into 5 + 5 = 10 ahead of idle.
  const double want[7] = {30, 10, 20, 10, 20, 5, 5};
  for (int i = 0; i < 7; ++i) EXPECT_DOUBLE_EQ(loads[0].percent[i], want[i]) << i;
  for (int i = 0; i < 7; ++i) EXPECT_DOUBLE_EQ(loads[1].percent[i], 0.0) << i;  // no time passed
  EXPECT_EQ(loads[1].cpuIndex, 1u);
  EXPECT_TRUE(vq_emb_sim::MonitorInitialized());
}

TEST_F(VqEmbTest, CpuLoad_RefusesBadArgumentsAndUnreadableCounters) {
  WriteStat("cpu0 1 2 3 4 5 6 7 8\n");
  vq_emb_sim::SetProcStatPath(StatPath());
  VqEmbCpuLoad loads[2];
  EXPECT_EQ(GetCPULoad(nullptr, 1), -1);
  EXPECT_EQ(GetCPULoad(loads, 0), -1);
  EXPECT_EQ(GetCPULoad(loads, 2), -1);  // more records than CPUs
  EXPECT_EQ(GetCPULoad(loads, 1), 0);
  vq_emb_sim::SetProcStatPath(StatPath() + ".missing");
  EXPECT_EQ(GetCPULoad(loads, 1), -2);
  // The path still names the missing file, so this is the fallback count.
  EXPECT_EQ(GetNumCPUs(), 1);
  // The host's own counters work without any setting.
  vq_emb_sim::SetProcStatPath("");
  EXPECT_GE(GetNumCPUs(), 1);
  EXPECT_EQ(GetCPULoad(loads, 1), 0);
}

TEST_F(VqEmbTest, DiskSpace_MapsTheUserPartitionToItsRoot) {
  vq_emb_sim::SetDiskRoot(dir_);
  uint64_t total = 0, free = 0;
  ASSERT_EQ(GetRTDiskSpaceInfo("/c", &total, &free), 0);
  struct statvfs st{};
  ASSERT_EQ(statvfs(dir_, &st), 0);
  EXPECT_EQ(total, static_cast<uint64_t>(st.f_blocks) * st.f_frsize);
  EXPECT_GT(total, 0u);
  EXPECT_LE(free, total);

  uint64_t untouched = 42;
  EXPECT_EQ(GetRTDiskSpaceInfo("/c/no/such/dir", &untouched, &untouched), -ENOENT);
  EXPECT_EQ(untouched, 42u);
  EXPECT_EQ(GetRTDiskSpaceInfo(nullptr, &total, &free), -EINVAL);
  setenv("VQ_EMB_DISK_ROOT", "/no/such/root", 1);
  // With the in-process root empty the variable takes over; the default "/" would have succeeded
  // here.
  vq_emb_sim::SetDiskRoot("");
  EXPECT_EQ(GetRTDiskSpaceInfo("/c", &total, &free), -ENOENT);
}

}  // namespace
