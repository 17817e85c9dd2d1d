// The exports of the module built against the scripted dns_sd double.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "discovery/dnssd_script/DnssdScript.h"
#include "discovery/zdp/tests/DiscoveryModule.h"

namespace {

namespace ds = dnssd_script;
using zdp_test::DiscoveryModule;
using zdp_test::Handle;
using zdp_test::Record;

constexpr char kType[] = "_vq-sysapi._tcp";
constexpr DNSServiceFlags kAdd = kDNSServiceFlagsAdd;

class ExportsScriptedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ds::Reset();
    // The tests share one loaded module, so handle counts are compared with a base taken in the
    // test, and the results must be disposed in TearDown.
    module_ = &DiscoveryModule::Get();
    ds::SetDefaultQuery(ds::OneRound({ds::ErrorReply(kDNSServiceErr_NoSuchRecord)}));
  }
  void TearDown() override {
    EXPECT_EQ(0, ds::LiveReferences());
    // A test that stops at an ASSERT may leave failures armed; they are switched off before the
    // module is used again.
    module_->Runtime().InjectFailures(0, 0);
    for (auto& r : results_) module_->DisposeRecords(r.first, r.second);
    ds::Reset();
  }

  // A browse that finds these instances on interface 1.
  static void Browsed(const std::vector<std::string>& names) {
    // All names arrive in one wake-up, so each is delivered although no reply has the more-coming
    // flag. An empty list makes a browse that finds nothing.
    ds::Round round;
    for (const std::string& n : names) round.replies.push_back(ds::BrowseReply(n, 1, kAdd));
    ds::Script script;
    script.rounds.push_back(round);
    ds::QueueBrowse(script);
  }
  static void Resolves(const std::string& name, const std::vector<std::string>& txt) {
    ds::QueueResolve(name, ds::OneRound({ds::ResolveReply(name + "._vq-sysapi._tcp.local.", name + ".local.", 80,
                                                          ds::Txt(txt), 1)}));
  }
  static std::vector<std::string> Names(const std::vector<Record>& records) {
    std::vector<std::string> out;
    for (const Record& r : records) out.push_back(r.texts[0]);
    return out;
  }
  // The pointer leads into the vector, and a later call may move its elements. A test must be done
  // with one output before it asks for the next. The stride is 16 for browse records and 32 for
  // resolved ones, and TearDown needs it for disposal.
  Handle* Output(size_t stride) {
    results_.emplace_back(nullptr, stride);
    return &results_.back().first;
  }

  DiscoveryModule* module_ = nullptr;
  std::vector<std::pair<Handle, size_t>> results_;
};

TEST_F(ExportsScriptedTest, Module_ExportsTheThreeFunctionsAndOfTheGlueSetFBRTModuleAlone) {
  for (const char* name : {"zdp_fb_get_adapters_info", "zdp_fb_browse", "zdp_fb_browse_and_resolve", "SetFBRTModule"}) {
    EXPECT_NE(nullptr, module_->Export(name)) << name;
  }
  // The glue's internal functions and the linked dns_sd double must stay hidden inside the module.
  for (const char* name : {"SetFBRTTLSIndex", "SetFBRTModuleHook", "SetFBRTTLSIndexHook", "DSNewHClr",
                           "NumericArrayResize", "DNSServiceBrowse"}) {
    EXPECT_EQ(nullptr, module_->Export(name)) << name;
  }
}

TEST_F(ExportsScriptedTest, FirstResolvesLastTimesOut_ReturnsTimeoutAndKeepsTheFirst) {
  // Instances are resolved in the order of the set, so "First" comes before "Last" and the timeout
  // of "Last" decides the status.
  Browsed({"First", "Last"});
  Resolves("First", {"version=6", "Status=ok"});
  ds::QueueResolve("Last", ds::Script());  // never answers
  Handle* out = Output(32);
  EXPECT_EQ(-7, module_->BrowseAndResolve(kType, "local", 0, 1, nullptr, nullptr, out));
  std::vector<Record> kept = zdp_test::ReadRecords(*out, 32);
  ASSERT_EQ(1u, kept.size());
  EXPECT_EQ("First", kept[0].texts[0]);
  EXPECT_EQ("ok", kept[0].texts[6]);
  // The block has the size for the one record kept, 32 + 36 = 68 bytes, although the browse found
  // two.
  EXPECT_EQ(1 * 32 + 36, module_->Runtime().BlockSize(*out));

  // The status is that of the last instance that passed the interface filter.
  Browsed({"First", "Last"});
  ds::QueueResolve("First", ds::Script());
  Resolves("Last", {});
  // Status 0 therefore does not mean that each instance was resolved. The array of the previous
  // call is reused and now holds "Last" alone.
  EXPECT_EQ(0, module_->BrowseAndResolve(kType, "local", 0, 1, nullptr, nullptr, out));
  EXPECT_EQ((std::vector<std::string>{"Last"}), Names(zdp_test::ReadRecords(*out, 32)));
}

TEST_F(ExportsScriptedTest, ResolveTimeAndNullOutput_NoTrafficWhereNoneIsNeeded) {
  // A null output gives the raw code -65540, not its mapped form -6, and is caught before the
  // library is called.
  EXPECT_EQ(-65540, module_->Browse(kType, "local", 0, nullptr, nullptr));
  EXPECT_EQ(-65540, module_->BrowseAndResolve(kType, "local", 0, 5, nullptr, nullptr, nullptr));
  EXPECT_TRUE(ds::Calls().empty());

  Browsed({"One"});
  Handle* out = Output(32);
  // A resolve time of 0 is rejected with the mapped status, but not before the browse has run and
  // an array with a count of 0 was written.
  EXPECT_EQ(-6, module_->BrowseAndResolve(kType, "local", 0, 0, nullptr, nullptr, out));
  ASSERT_EQ(1u, ds::Calls().size());  // the browse alone
  EXPECT_EQ(0, fbglue::LoadField<int32_t>(fbglue::BlockOf(*out)));

  // A filter that keeps nothing: no resolve, status 0.
  Browsed({"One"});
  // The service is on interface 1, so a filter for 7 drops it. The resolve time of 0 then does no
  // harm, as there is nothing to resolve.
  Handle filter = module_->NewInt32Array({7});
  EXPECT_EQ(0, module_->BrowseAndResolve(kType, "local", 0, 0, filter, nullptr, out));
  module_->Dispose(filter);
}

TEST_F(ExportsScriptedTest, BrowseStartFailure_ReturnsTheMappedStatusWithTheHandleUntouched) {
  ds::Script failing;
  failing.startError = kDNSServiceErr_NoMemory;
  ds::QueueBrowse(failing);
  Handle* out = Output(16);
  // Running out of memory in the library is mapped to -5. A failed allocation of the module's own
  // returns -65539 instead, as the next test shows.
  EXPECT_EQ(-5, module_->Browse(kType, "local", 3, nullptr, out));
  EXPECT_EQ(nullptr, *out);
}

TEST_F(ExportsScriptedTest, AFailedStringHandle_ReturnsNoMemoryWithACountOfWholeRecords) {
  Browsed({"Alpha", "Beta"});
  const size_t base = module_->Runtime().LiveHandles();
  Handle* out = Output(16);
  // Allocation calls: the array, then name, type and domain of each record; the fifth fails.
  module_->Runtime().InjectFailures(4, 1);
  EXPECT_EQ(-65539, module_->Browse(kType, "local", 0, nullptr, out));
  module_->Runtime().InjectFailures(0, 0);
  std::vector<Record> records = zdp_test::ReadRecords(*out, 16);
  ASSERT_EQ(1u, records.size());
  EXPECT_EQ((std::vector<std::string>{"Alpha", kType, "local"}), records[0].texts);
  EXPECT_EQ(base + 1 + 3, module_->Runtime().LiveHandles());

  // The array itself cannot be made: nothing is written.
  Browsed({"Alpha"});
  Handle* fresh = Output(16);
  module_->Runtime().InjectFailures(0, 1);
  EXPECT_EQ(-65539, module_->Browse(kType, "local", 0, nullptr, fresh));
  EXPECT_EQ(nullptr, *fresh);
}

TEST_F(ExportsScriptedTest, ASmallerResult_DisposesTheStringHandlesItDrops) {
  const size_t base = module_->Runtime().LiveHandles();
  Handle* out = Output(32);
  Browsed({"A", "B", "C"});
  for (const char* n : {"A", "B", "C"}) Resolves(n, {"MAC=" + std::string(n)});
  ASSERT_EQ(0, module_->BrowseAndResolve(kType, "local", 0, 1, nullptr, nullptr, out));
  // A resolved record owns seven string handles: 1 + 3 * 7 = 22 with the array.
  EXPECT_EQ(base + 1 + 3 * 7, module_->Runtime().LiveHandles());

  // B is written over A's handles; the handles of the two records beyond are disposed.
  Browsed({"A", "B", "C"});
  Resolves("A", {"Status=x"});
  Resolves("B", {"Status=y"});
  Resolves("C", {"Status=z"});
  Handle filter = module_->NewTxtFilter({{"Status", "y"}});
  ASSERT_EQ(0, module_->BrowseAndResolve(kType, "local", 0, 1, nullptr, filter, out));
  EXPECT_EQ((std::vector<std::string>{"B"}), Names(zdp_test::ReadRecords(*out, 32)));
  // The filter has handles of its own, which must be gone before the count is compared.
  module_->DisposeTxtFilter(filter);
  EXPECT_EQ(base + 1 + 7, module_->Runtime().LiveHandles());

  Browsed({});
  ASSERT_EQ(0, module_->BrowseAndResolve(kType, "local", 0, 1, nullptr, nullptr, out));
  EXPECT_EQ(base + 1, module_->Runtime().LiveHandles());  // the array alone
}

}  // namespace
