/*
 * Checks how an adapter index becomes a name such as "eth3" or "wlan11", and how often such
 * lookups read the system's adapter list. The tests fill a simulated adapter table, look names up
 * through the fixture and compare the simulation's call counter before and after. Cache, table and
 * counter outlive a single test, so the fixture resets them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "discovery/zdp/AdapterCache.h"
#include "winapi_sim_adapters.h"

namespace zdp {
namespace {

// The last address byte is the low byte of the index, so index 140 ends in 0x8C and the adapters
// of one table differ.
winapi_sim::AdapterSpec Adapter(const std::string& name, DWORD index, UINT type) {
  winapi_sim::AdapterSpec a;
  a.name = name;
  a.description = name + " network connection";
  a.address = {0x00, 0x80, 0x2F, 0x00, 0x00, static_cast<uint8_t>(index)};
  a.index = index;
  a.type = type;
  return a;
}

class AdapterCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetAdapterCacheForTest();
    winapi_sim::ClearAdapterTable();
    // Counting restarts at zero here, which lets a test expect an exact number of reads.
    winapi_sim::ResetAdaptersInfoCalls();
  }
  void TearDown() override {
    winapi_sim::ClearAdapterTable();
    ResetAdapterCacheForTest();
  }

  static std::string NameOf(uint32_t index, int32_t* result) {
    // A marker that survives only if the lookup does not write the name, so a miss can be told
    // from an empty result.
    NarrowString name("untouched");
    *result = GetAdapterNameByIndex(index, name);
    return std::string(name.Data(), name.Length());
  }
};

TEST(AdapterName, WirelessIsWlanEverythingElseEth) {
  EXPECT_STREQ("wlan7", AdapterName(kAdapterWireless, 7).Data());
  EXPECT_STREQ("eth7", AdapterName(kAdapterEthernet, 7).Data());
  // The largest index shows that the number is printed as unsigned; as a signed value it would
  // read "eth-1".
  EXPECT_STREQ("eth4294967295", AdapterName(kAdapterOther, 0xFFFFFFFFu).Data());
}

TEST_F(AdapterCacheTest, NamesFollowTheAdapterType) {
  // The system names carry other numbers than the indexes, so "eth3" for "eth0" proves that the
  // name is built from type and index.
  winapi_sim::SetAdapterTable({Adapter("eth0", 3, MIB_IF_TYPE_ETHERNET), Adapter("wlan0", 11, IF_TYPE_IEEE80211),
                               Adapter("tun0", 12, IF_TYPE_TUNNEL), Adapter("ppp0", 13, MIB_IF_TYPE_PPP)});
  struct Case {
    uint32_t index;
    const char* name;
  } cases[] = {{3, "eth3"}, {11, "wlan11"}, {12, "eth12"}, {13, "eth13"}};
  for (const Case& c : cases) {
    int32_t result = -1;
    EXPECT_EQ(c.name, NameOf(c.index, &result)) << c.index;
    EXPECT_EQ(0, result);
  }
}

TEST_F(AdapterCacheTest, RepeatedLookupsReadTheSystemOnce) {
  winapi_sim::SetAdapterTable({Adapter("eth0", 3, MIB_IF_TYPE_ETHERNET), Adapter("wlan0", 11, IF_TYPE_IEEE80211)});
  int32_t result = -1;
  NameOf(3, &result);
  // Taken as the baseline because one load may need more than one system call.
  uint64_t first = winapi_sim::AdaptersInfoCalls();
  EXPECT_GE(first, 1u);
  for (int i = 0; i < 5; ++i) {
    NameOf(3, &result);
    NameOf(11, &result);
  }
  EXPECT_EQ(first, winapi_sim::AdaptersInfoCalls());
}

TEST_F(AdapterCacheTest, AMissRebuildsOncePerLookupAndLeavesTheNameUntouched) {
  winapi_sim::SetAdapterTable({Adapter("eth0", 3, MIB_IF_TYPE_ETHERNET)});
  int32_t result = 0;
  NameOf(3, &result);
  // Read after a successful lookup, so the initial load is not counted as part of the first miss.
  uint64_t loaded = winapi_sim::AdaptersInfoCalls();
  EXPECT_EQ("untouched", NameOf(99, &result));
  EXPECT_EQ(kHresultFail, result);
  uint64_t perRebuild = winapi_sim::AdaptersInfoCalls() - loaded;
  EXPECT_GE(perRebuild, 1u);
  NameOf(99, &result);
  // The second miss costs as much as the first, so a failed lookup is not remembered: with loaded
  // at 1 and one call per rebuild, the counter ends at 3.
  EXPECT_EQ(loaded + 2 * perRebuild, winapi_sim::AdaptersInfoCalls());

  // An adapter that appears later is found by the rebuild its first lookup causes.
  winapi_sim::SetAdapterTable({Adapter("eth0", 3, MIB_IF_TYPE_ETHERNET), Adapter("wlan1", 99, IF_TYPE_IEEE80211)});
  EXPECT_EQ("wlan99", NameOf(99, &result));
  EXPECT_EQ(0, result);
}

TEST_F(AdapterCacheTest, AListLargerThanTheFirstBufferYieldsEveryAdapter) {
  std::vector<winapi_sim::AdapterSpec> many;
  for (DWORD i = 1; i <= 40; ++i) many.push_back(Adapter("eth" + std::to_string(i), 100 + i, MIB_IF_TYPE_ETHERNET));
  // Only the last entry, index 140, is wireless, so "wlan140" below shows that the list was read
  // to its end.
  many.back().type = IF_TYPE_IEEE80211;
  winapi_sim::SetAdapterTable(many);
  int32_t result = -1;
  EXPECT_EQ("eth101", NameOf(101, &result));
  uint64_t calls = winapi_sim::AdaptersInfoCalls();
  EXPECT_EQ(2u, calls);  // too small, then with the size the system asked for
  EXPECT_EQ("wlan140", NameOf(140, &result));
  EXPECT_EQ(0, result);
  EXPECT_EQ(calls, winapi_sim::AdaptersInfoCalls());
}

TEST_F(AdapterCacheTest, AFailedReadCountsAsLoadedAndEveryLookupTriesAgain) {
  winapi_sim::SetAdapterTable({Adapter("eth0", 3, MIB_IF_TYPE_ETHERNET)});
  winapi_sim::SetAdaptersInfoFailure(ERROR_NO_DATA);
  int32_t result = 0;
  EXPECT_EQ("untouched", NameOf(3, &result));
  EXPECT_EQ(kHresultFail, result);
  // The table has not changed; only the failure is lifted, so the next success must come from a
  // fresh read.
  winapi_sim::SetAdaptersInfoFailure(ERROR_SUCCESS);
  EXPECT_EQ("eth3", NameOf(3, &result));  // the miss forces a rebuild
  EXPECT_EQ(0, result);
}

}  // namespace
}  // namespace zdp
