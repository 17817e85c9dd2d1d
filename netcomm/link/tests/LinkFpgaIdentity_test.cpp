// The FPGA identity lines: printed at the first creation of the FPGA objects in the process, never
// again (not after a re-creation, not by a later link object). One test per program, since the
// lines are once per process.
#include <gtest/gtest.h>

#include <string>

#include "netcomm/link/tests/LinkTestSupport.h"

namespace {

using fabriclink_sim::Block;
using linktest::ControlPacket;
using linktest::WaitFor;

class LinkFpgaIdentity : public linktest::LinkFixture {};

TEST_F(LinkFpgaIdentity, IdentityLinesAppearOncePerProcess) {
  const uint32_t hardwareGuid[4] = {0x01234567u, 0x89ABCDEFu, 0x0000000Au, 0xFFFFFFFFu};
  fabriclink_sim::SetHardwareGuid(hardwareGuid);
  fabriclink_sim::SetHardwareVersion(0x2023);
  fabriclink_sim::SetHardwareRevision((23u << 20) | (4u << 12) | 0x1Fu);
  fabriclink_sim::SetSoftwareVersion(0x17);
  fabriclink_sim::SetSoftwareRevision((1u << 20) | (2u << 12) | 3u);

  testing::internal::CaptureStdout();
  startLink();
  // Re-created after the FPGA was reloaded.
  fabriclink_sim::InjectCallStatus(Block::kPower, nFPGA::nQMT_2023_23_0_0::kStatusFpgaReloaded, 1);
  ASSERT_TRUE(WaitFor([&] {
    exchange(ControlPacket(1));
    return fabriclink_sim::GetCreateCount(Block::kWatchdog) == 2;
  }));
  stopLink();
  startLink();
  int16_t version = 0;
  int32_t revision = 0;
  link->getFPGAHardwareVersion(&version, &revision);
  stopLink();
  const std::string out = testing::internal::GetCapturedStdout();

  const std::string expected =
      "FPGA Hardware GUID: 0x0123456789ABCDEF0000000AFFFFFFFF\n"
      "FPGA Software GUID: 0x";
  ASSERT_NE(out.find(expected), std::string::npos) << out;
  for (const char* line :
       {"FPGA Hardware Version: 2023\n", "FPGA Software Version: 17\n",
        "FPGA Hardware Revision: 17.4.1F\n", "FPGA Software Revision: 1.2.3\n"}) {
    EXPECT_EQ(out.find(line), out.rfind(line)) << line;
    EXPECT_NE(out.find(line), std::string::npos) << line << out;
  }
  EXPECT_EQ(out.find("FPGA Hardware GUID"), out.rfind("FPGA Hardware GUID"));
  EXPECT_EQ(fabriclink_sim::GetCreateCount(Block::kGlobal), 1u);
  // The second link object keeps what the first creation read.
  EXPECT_EQ(version, 0x2023);
  EXPECT_EQ(revision, static_cast<int32_t>((23u << 20) | (4u << 12) | 0x1Fu));
}

}  // namespace
