// The fixture every driver test starts from: a fresh simulated layer, and at the end the checks that
// catch what a kernel would not forgive (faults the layer recorded, leaked memory or locks).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VqhoskSim.h"

namespace vqembcan_test {

class SimFixture : public ::testing::Test {
 protected:
  void SetUp() override { vqhosk_sim::Reset(); }
  void TearDown() override {
    EXPECT_EQ(vqhosk_sim::Errors(), std::vector<std::string>());
    EXPECT_EQ(vqhosk_sim::LiveAllocations(), 0u);
    EXPECT_EQ(vqhosk_sim::LiveSpinLocks(), 0u);
    EXPECT_EQ(vqhosk_sim::LiveMutexes(), 0u);
    EXPECT_EQ(vqhosk_sim::LiveKernelMaps(), 0u);
    vqhosk_sim::Reset();
  }
};

// Everything the debugger received, as one text.
inline std::string DebuggerText() {
  std::string all;
  for (const auto& text : vqhosk_sim::DebuggerOutput()) all += text;
  return all;
}

}  // namespace vqembcan_test
