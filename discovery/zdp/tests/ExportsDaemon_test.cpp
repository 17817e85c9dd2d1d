// The discovery exports against a real DNS-SD daemon in a private network namespace.
#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "discovery/testsupport/AvahiEnvironment.h"
#include "discovery/testsupport/MinimalDiscovery.h"
#include "discovery/zdp/tests/DiscoveryModule.h"
#include "netcomm/testsupport/WaitFor.h"
#include "winapi_sim_adapters.h"

namespace {

using discovery_test::AvahiWorld;
using discovery_test::Publication;
using discovery_test::ServiceSpec;
using zdp_test::DiscoveryModule;
using zdp_test::Handle;
using zdp_test::Record;

constexpr char kType[] = "_vq-sysapi._tcp";
constexpr size_t kBrowsed = 16;
constexpr size_t kResolved = 32;

// Resolved record fields.
enum Field { kName, kMac, kHostname, kConnectionIp, kProdId, kSerialNo, kStatus };

class DiscoveryDaemonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (AvahiWorld::Get() == nullptr) GTEST_SKIP() << "no private DNS-SD world: " << discovery_test::AvahiEnvironment::WhyNot();
    world_ = AvahiWorld::Get();
    module_ = &DiscoveryModule::Get();
  }

  void TearDown() override {
    if (world_ == nullptr) return;
    for (Handle h : results_) module_->DisposeRecords(h, stride_.at(h));
    // Withdraw, and wait until the daemon has forgotten them, so that later tests in this process
    // see only their own controllers.
    publications_.clear();
    std::set<std::string> types;
    for (const std::string& t : publishedTypes_) types.insert(t);
    for (const std::string& t : types) {
      int error = 0;
      for (int round = 0; round < 100; ++round) {
        if (discovery_test::MinimalBrowse(t, 0.2, &error).empty()) break;
      }
    }
  }

  // A controller with an address record for its host (when ip is given).
  void Publish(const std::string& name, const std::string& host, const std::string& ip, std::vector<std::string> txt,
               const std::string& type = kType) {
    specs_.push_back(ServiceSpec{name, type, host, 80, std::move(txt)});
    if (!ip.empty()) addresses_.emplace_back(host, ip);
    publishedTypes_.push_back(type);
  }
  // Starts everything given to Publish at once and waits until it is established.
  void Commit() {
    for (Publication& p : world_->PublishAll(specs_)) publications_.push_back(std::move(p));
    for (const auto& a : addresses_) publications_.push_back(world_->PublishAddress(a.first, a.second));
    specs_.clear();
    addresses_.clear();
  }

  std::vector<Record> Browse(int32_t seconds, Handle filter, int32_t* status, const char* type = kType,
                             Handle* out = nullptr) {
    Handle local = nullptr;
    Handle* h = out != nullptr ? out : &local;
    *status = module_->Browse(type, "local", seconds, filter, h);
    if (out == nullptr) Track(*h, kBrowsed);
    return zdp_test::ReadRecords(*h, kBrowsed);
  }
  // A browse lasts its browse time, and on a loaded machine the daemon's answers can come after it:
  // where a test needs every instance it published, the call is made again (at most ten times) until
  // its result holds `want` records. Returns the last result.
  template <class Call>
  static std::vector<Record> UntilHolds(size_t want, Call call) {
    std::vector<Record> result = call();
    for (int attempt = 1; attempt < 10 && result.size() < want; ++attempt) result = call();
    return result;
  }
  std::vector<Record> Resolve(int32_t browse, int32_t resolve, Handle txtFilter, int32_t* status,
                              Handle* out = nullptr, const char* type = kType) {
    Handle local = nullptr;
    Handle* h = out != nullptr ? out : &local;
    *status = module_->BrowseAndResolve(type, "local", browse, resolve, nullptr, txtFilter, h);
    if (out == nullptr) Track(*h, kResolved);
    return zdp_test::ReadRecords(*h, kResolved);
  }
  void Track(Handle h, size_t stride) {
    if (h == nullptr) return;
    results_.push_back(h);
    stride_[h] = stride;
  }

  static const Record* Named(const std::vector<Record>& records, const std::string& name) {
    for (const Record& r : records) {
      if (r.texts[0] == name) return &r;
    }
    return nullptr;
  }

  AvahiWorld* world_ = nullptr;
  DiscoveryModule* module_ = nullptr;
  std::vector<ServiceSpec> specs_;
  std::vector<std::pair<std::string, std::string>> addresses_;
  std::vector<std::string> publishedTypes_;
  std::vector<Publication> publications_;
  std::vector<Handle> results_;
  std::map<Handle, size_t> stride_;
};

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST_F(DiscoveryDaemonTest, Browse_FindsEachPublishedInstanceOnLoopback) {
  Publish("Browse One", "", "", {});
  Publish("Browse Two", "", "", {"version=6.0"});
  Publish("Browse Three", "", "", {});
  Commit();
  int32_t status = -1;
  auto start = std::chrono::steady_clock::now();
  std::vector<Record> found = UntilHolds(3, [&] { return Browse(0, nullptr, &status); });
  double zero = SecondsSince(start);
  EXPECT_EQ(0, status);
  for (const char* name : {"Browse One", "Browse Two", "Browse Three"}) {
    const Record* r = Named(found, name);
    ASSERT_NE(nullptr, r) << name;
    EXPECT_EQ((std::vector<std::string>{name, kType, "local"}), r->texts);
    EXPECT_EQ(static_cast<int32_t>(world_->LoopbackIndex()), r->index);
  }
  start = std::chrono::steady_clock::now();
  found = UntilHolds(3, [&] { return Browse(3, nullptr, &status); });
  double three = SecondsSince(start);
  EXPECT_EQ(3u, found.size());
  RecordProperty("browse_time_0_seconds", std::to_string(zero));
  RecordProperty("browse_time_3_seconds", std::to_string(three));
  std::printf("browse time 0 took %.3f s, browse time 3 took %.3f s\n", zero, three);

  // Interface filters: lo keeps them, another index drops them, a filter of count 0 filters nothing.
  Handle lo = module_->NewInt32Array({static_cast<int32_t>(world_->LoopbackIndex())});
  Handle other = module_->NewInt32Array({999});
  Handle none = module_->NewInt32Array({});
  EXPECT_EQ(3u, UntilHolds(3, [&] { return Browse(0, lo, &status); }).size());
  EXPECT_EQ(0u, Browse(0, other, &status).size());
  EXPECT_EQ(3u, UntilHolds(3, [&] { return Browse(0, none, &status); }).size());
  for (Handle h : {lo, other, none}) module_->Dispose(h);
}

TEST_F(DiscoveryDaemonTest, VersionRule_DecidesWhetherAddressesAreQueried) {
  struct Case {
    const char* version;  // null: no version item
    bool queried;
  } cases[] = {{"5.0", false}, {"4.9", false}, {"5", false}, {"abc", false},
               {"5.1", true},  {"6", true},    {nullptr, true}};
  int n = 0;
  for (const Case& c : cases) {
    ++n;
    std::string name = "Version " + std::to_string(n);
    std::vector<std::string> txt;
    if (c.version != nullptr) txt.push_back(std::string("version=") + c.version);
    Publish(name, "version-" + std::to_string(n) + ".local", "127.0.0." + std::to_string(10 + n), txt);
  }
  Commit();
  int32_t status = -1;
  std::vector<Record> all = UntilHolds(7, [&] { return Resolve(1, 5, nullptr, &status); });
  EXPECT_EQ(0, status);
  Handle noAddress = module_->NewTxtFilter({{"IPAddr", ""}});
  std::vector<Record> unqueried = UntilHolds(4, [&] { return Resolve(1, 5, noAddress, &status); });
  EXPECT_EQ(0, status);
  n = 0;
  for (const Case& c : cases) {
    ++n;
    std::string name = "Version " + std::to_string(n);
    const Record* r = Named(all, name);
    ASSERT_NE(nullptr, r) << name;
    EXPECT_EQ(c.queried ? "127.0.0." + std::to_string(10 + n) : "", r->texts[kConnectionIp]) << name;
    EXPECT_EQ(!c.queried, Named(unqueried, name) != nullptr) << name;
  }
  EXPECT_EQ(4u, unqueried.size());
  module_->DisposeTxtFilter(noAddress);
}

TEST_F(DiscoveryDaemonTest, TxtItems_UndecodableItemsAreDroppedAndHostnameIsTheRequestedOne) {
  Publish("Txt Items", "txt-items.local", "127.0.0.40",
          {"version=6.1", "MAC=00:80:2F:AA:BB:CC", "ProdId=31330", "SerialNo=03\xC3\xA9" "1",
           "Status=Running \xF0\x9F\x98\x80", "Hostname=\xC3(", "ReqHostname=asked-for-name"});
  Commit();
  int32_t status = -1;
  std::vector<Record> found = UntilHolds(1, [&] { return Resolve(1, 5, nullptr, &status); });
  EXPECT_EQ(0, status);
  const Record* r = Named(found, "Txt Items");
  ASSERT_NE(nullptr, r);
  EXPECT_EQ("00:80:2F:AA:BB:CC", r->texts[kMac]);
  EXPECT_EQ("31330", r->texts[kProdId]);
  EXPECT_EQ("03\xE9" "1", r->texts[kSerialNo]);  // UTF-8 in, the ANSI code page out
  EXPECT_EQ("", r->texts[kStatus]);               // beyond the Basic Multilingual Plane: dropped
  EXPECT_EQ("asked-for-name", r->texts[kHostname]);
  EXPECT_EQ("127.0.0.40", r->texts[kConnectionIp]);
  EXPECT_EQ(static_cast<int32_t>(world_->LoopbackIndex()), r->index);

  // Without "ReqHostname" the host name is the first label of the host.
  Publish("Txt Plain", "plain-host.local", "127.0.0.41", {"version=6.1", "Hostname=ignored"});
  Commit();
  found = UntilHolds(2, [&] { return Resolve(1, 5, nullptr, &status); });
  r = Named(found, "Txt Plain");
  ASSERT_NE(nullptr, r);
  EXPECT_EQ("plain-host", r->texts[kHostname]);
}

TEST_F(DiscoveryDaemonTest, TxtFilter_MatchesCaseInsensitivelyAndAnEmptyValueMatchesAMissingKey) {
  Publish("Filter Running", "filter-a.local", "127.0.0.50", {"Status=Running", "ProdId=7"});
  Publish("Filter Stopped", "filter-b.local", "127.0.0.51", {"Status=Stopped"});
  Commit();
  struct Case {
    std::vector<std::pair<std::string, std::string>> filter;
    std::vector<std::string> kept;
  } cases[] = {
      {{{"Status", "running"}}, {"Filter Running"}},
      {{{"status", "STOPPED"}}, {"Filter Stopped"}},
      {{{"ProdId", ""}}, {"Filter Stopped"}},
      {{{"Status", "running"}, {"prodid", "7"}}, {"Filter Running"}},
      {{{"Status", "Running"}, {"ProdId", "8"}}, {}},
      {{}, {"Filter Running", "Filter Stopped"}},
  };
  for (const Case& c : cases) {
    Handle filter = module_->NewTxtFilter(c.filter);
    int32_t status = -1;
    std::vector<Record> found = UntilHolds(c.kept.size(), [&] { return Resolve(1, 5, filter, &status); });
    EXPECT_EQ(0, status);
    std::vector<std::string> names;
    for (const Record& r : found) names.push_back(r.texts[0]);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(c.kept, names) << (c.filter.empty() ? "(empty filter)" : c.filter[0].first + "=" + c.filter[0].second);
    module_->DisposeTxtFilter(filter);
  }
}

TEST_F(DiscoveryDaemonTest, EdgeStatuses_ResolveTimeZeroNullOutputAndEmptyResults) {
  Publish("Edge One", "edge-one.local", "127.0.0.60", {});
  Commit();
  int32_t status = 0;
  Handle h = nullptr;
  EXPECT_EQ(0u, Resolve(0, 0, nullptr, &status, &h).size());
  EXPECT_EQ(-6, status);
  EXPECT_EQ(36, module_->Runtime().BlockSize(h));
  Track(h, kResolved);

  EXPECT_EQ(-65540, module_->Browse(kType, "local", 0, nullptr, nullptr));
  EXPECT_EQ(-65540, module_->BrowseAndResolve(kType, "local", 0, 5, nullptr, nullptr, nullptr));
  EXPECT_EQ(-65540, module_->Adapters(nullptr));

  // A type nobody publishes: an empty result of one spare record, and resolve time 0 is not used.
  Handle browsed = nullptr;
  EXPECT_EQ(0, module_->Browse("_vq-nobody._tcp", "local", 0, nullptr, &browsed));
  EXPECT_EQ(20, module_->Runtime().BlockSize(browsed));
  EXPECT_EQ(0, fbglue::LoadField<int32_t>(fbglue::BlockOf(browsed)));
  Track(browsed, kBrowsed);
  Handle resolved = nullptr;
  EXPECT_EQ(0, module_->BrowseAndResolve("_vq-nobody._tcp", "local", 0, 0, nullptr, nullptr, &resolved));
  EXPECT_EQ(36, module_->Runtime().BlockSize(resolved));
  Track(resolved, kResolved);
}

TEST_F(DiscoveryDaemonTest, Records_HaveStrides8_16_32WithFourByteHandles) {
  Publish("Stride One", "stride-one.local", "127.0.0.70", {"MAC=m1", "Status=s1"});
  Publish("Stride Two", "stride-two.local", "127.0.0.71", {"MAC=m2", "Status=s2"});
  Commit();
  fbrt_sim::Runtime& rt = module_->Runtime();
  auto checkHandles = [&](Handle array, size_t stride) {
    int32_t n = fbglue::LoadField<int32_t>(fbglue::BlockOf(array));
    for (int32_t k = 0; k < n; ++k) {
      for (size_t offset = 0; offset + 4 < stride; offset += 4) {
        Handle s = fbglue::LoadHandleField(fbglue::BlockOf(array) + 4 + stride * static_cast<size_t>(k) + offset);
        EXPECT_GE(rt.BlockSize(s), 4) << "record " << k << " field " << offset;
      }
    }
    return n;
  };

  winapi_sim::AdapterSpec eth;
  eth.description = "Wired adapter";
  eth.index = 4;
  winapi_sim::AdapterSpec wlan = eth;
  wlan.description = "Wireless adapter";
  wlan.index = 9;
  wlan.type = IF_TYPE_IEEE80211;
  winapi_sim::SetAdapterTable({eth, wlan});
  Handle adapters = nullptr;
  EXPECT_EQ(0, module_->Adapters(&adapters));
  winapi_sim::ClearAdapterTable();
  Track(adapters, 8);
  EXPECT_EQ(2 * 8 + 4, rt.BlockSize(adapters));
  EXPECT_EQ(2, checkHandles(adapters, 8));
  std::vector<Record> a = zdp_test::ReadRecords(adapters, 8);
  EXPECT_EQ("Wired adapter", a[0].texts[0]);
  EXPECT_EQ(4, a[0].index);
  EXPECT_EQ("Wireless adapter", a[1].texts[0]);
  EXPECT_EQ(9, a[1].index);

  int32_t status = -1;
  Handle browsed = nullptr;
  UntilHolds(2, [&] { return Browse(0, nullptr, &status, kType, &browsed); });
  ASSERT_EQ(0, status);
  Track(browsed, kBrowsed);
  EXPECT_EQ(2 * 16 + 20, rt.BlockSize(browsed));
  EXPECT_EQ(2, checkHandles(browsed, kBrowsed));

  Handle resolved = nullptr;
  std::vector<Record> r = UntilHolds(2, [&] { return Resolve(1, 5, nullptr, &status, &resolved); });
  Track(resolved, kResolved);
  EXPECT_EQ(0, status);
  EXPECT_EQ(2 * 32 + 36, rt.BlockSize(resolved));
  EXPECT_EQ(2, checkHandles(resolved, kResolved));
  const Record* two = Named(r, "Stride Two");
  ASSERT_NE(nullptr, two);
  EXPECT_EQ("m2", two->texts[kMac]);
  EXPECT_EQ("s2", two->texts[kStatus]);

  // A second call into the same handles reuses them.
  uint64_t before = rt.LiveHandles();
  UntilHolds(2, [&] { return Resolve(0, 5, nullptr, &status, &resolved); });
  ASSERT_EQ(0, status);
  EXPECT_EQ(before, rt.LiveHandles());
}

TEST_F(DiscoveryDaemonTest, Adapters_FailuresOfTheSystemList) {
  Handle h = nullptr;
  winapi_sim::SetAdapterTable({});
  EXPECT_EQ(-65537, module_->Adapters(&h));
  winapi_sim::SetAdaptersInfoFailure(ERROR_INVALID_PARAMETER);
  EXPECT_EQ(-65537, module_->Adapters(&h));
  winapi_sim::ClearAdapterTable();
  EXPECT_EQ(nullptr, h);
}

TEST_F(DiscoveryDaemonTest, NoDaemon_BothExportsReturnMinus3AndLeaveTheHandle) {
  world_->KillDaemon();
  Handle h = nullptr;
  EXPECT_EQ(-3, module_->Browse(kType, "local", 0, nullptr, &h));
  EXPECT_EQ(-3, module_->BrowseAndResolve(kType, "local", 0, 1, nullptr, nullptr, &h));
  EXPECT_EQ(nullptr, h);
  world_->StartDaemon();
}

// The entries of a /proc directory of this process (its descriptors, its threads).
size_t Count(const char* dir) {
  size_t n = 0;
  if (DIR* d = opendir(dir)) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

// The ids of this process's threads.
std::set<long> Threads() {
  std::set<long> ids;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') ids.insert(std::stol(e->d_name));
    }
    closedir(d);
  }
  return ids;
}

// The threads now that are not among `before`.
size_t ThreadsSince(const std::set<long>& before) {
  size_t n = 0;
  for (long id : Threads()) n += before.count(id) == 0;
  return n;
}

// Whether the thread is blocked in select now (the browse loop's wait; the library's own waits use
// poll).
bool InSelect(long tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long number = -1;
  in >> number;
#ifdef SYS_select
  if (number == SYS_select) return true;
#endif
  return number == SYS_pselect6;
}

TEST_F(DiscoveryDaemonTest, DaemonKilledMidBrowse_ReturnsWithinBrowseAndResolveTime) {
  Publish("Killed One", "killed-one.local", "127.0.0.80", {});
  Commit();
  std::atomic<long> tid{0};
  std::atomic<bool> done{false};
  int32_t status = 1;
  Handle h = nullptr;
  auto start = std::chrono::steady_clock::now();
  std::thread call([&] {
    tid = syscall(SYS_gettid);
    status = module_->BrowseAndResolve(kType, "local", 3, 2, nullptr, nullptr, &h);
    done = true;
  });
  // Mid-browse: the calling thread waits in the browse loop's select.
  bool browsing = false;
  while (!browsing && !done) {
    browsing = tid != 0 && InSelect(tid);
    if (!browsing) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  world_->KillDaemon();
  call.join();
  double took = SecondsSince(start);
  std::printf("the call returned after %.3f s (status %d)\n", took, status);
  EXPECT_TRUE(browsing);
  EXPECT_LT(took, 3.0 + 2.0 + 2.0);  // browse plus resolve time, with room for a busy machine
  EXPECT_TRUE(status == 0 || status == -3 || status == -7) << status;
  Track(h, kResolved);
  world_->StartDaemon();
}

TEST_F(DiscoveryDaemonTest, ConcurrentBrowses_FourThreadsEachGetTheirOwnControllers) {
  for (int g = 0; g < 4; ++g) {
    for (int i = 0; i < 2; ++i) {
      std::string id = std::to_string(g) + std::to_string(i);
      Publish("Group " + id, "group-" + id + ".local", "127.0.1." + std::to_string(10 * g + i + 1),
              {"Group=" + std::to_string(g)});
    }
  }
  Commit();
  std::vector<std::vector<std::string>> names(4);
  std::vector<int32_t> statuses(4, 1);
  std::vector<Handle> filters;
  for (int g = 0; g < 4; ++g) filters.push_back(module_->NewTxtFilter({{"Group", std::to_string(g)}}));
  std::vector<Handle> outputs(4, nullptr);
  // One browse on this thread first: libdbus sets up its global locks on first use behind a check
  // the sanitizer cannot see, so a first use on four threads at once is reported inside libdbus.
  int32_t firstStatus = 1;
  Browse(1, nullptr, &firstStatus);
  std::vector<std::thread> threads;
  for (int g = 0; g < 4; ++g) {
    threads.emplace_back([&, g] {
      // A browse lasts its browse time; on a loaded machine the daemon may answer after it, so a
      // thread browses again (a bounded number of times) until it has seen its own controllers.
      for (int attempt = 0; attempt < 5 && names[g].size() < 2; ++attempt) {
        statuses[g] = module_->BrowseAndResolve(kType, "local", 1, 5, nullptr, filters[g], &outputs[g]);
        names[g].clear();
        for (const Record& r : zdp_test::ReadRecords(outputs[g], kResolved)) names[g].push_back(r.texts[0]);
        std::sort(names[g].begin(), names[g].end());
      }
    });
  }
  for (auto& t : threads) t.join();
  for (int g = 0; g < 4; ++g) {
    EXPECT_EQ(0, statuses[g]) << g;
    std::string id = std::to_string(g);
    EXPECT_EQ((std::vector<std::string>{"Group " + id + "0", "Group " + id + "1"}), names[g]);
    Track(outputs[g], kResolved);
    module_->DisposeTxtFilter(filters[g]);
  }
}

TEST_F(DiscoveryDaemonTest, HundredServices_AllListedAndNothingLeftBehind) {
  for (int i = 0; i < 100; ++i) Publish("Many " + std::to_string(i), "", "", {});
  Commit();
  int32_t status = -1;
  Browse(0, nullptr, &status);  // the first call sets up what stays for the process
  const size_t fds = Count("/proc/self/fd");
  // By id, not by number: a thread joined by the first call can still be in the system's list for
  // a moment, and whether it has left by now must not matter.
  const std::set<long> threads = Threads();
  std::vector<Record> found = UntilHolds(100, [&] { return Browse(2, nullptr, &status); });
  EXPECT_EQ(0, status);
  std::set<std::string> names;
  for (const Record& r : found) names.insert(r.texts[0]);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(1u, names.count("Many " + std::to_string(i))) << i;
  EXPECT_EQ(fds, Count("/proc/self/fd"));
  // The browses' threads are joined, and leave the list a moment later.
  EXPECT_TRUE(nettest::WaitFor([&] { return ThreadsSince(threads) == 0; }))
      << ThreadsSince(threads) << " threads started by the browses are still there";
}

}  // namespace
