// The engine in-process against the scripted dns_sd double: replies, codes and wake-ups that a real
// daemon cannot be made to send.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "discovery/dnssd_script/DnssdScript.h"
#include "discovery/zdp/AdapterCache.h"
#include "discovery/zdp/BrowseDataThread.h"
#include "discovery/zdp/BrowseEngine.h"
#include "discovery/zdp/ComObject.h"
#include "discovery/zdp/DiscoveryStatus.h"
#include "discovery/zdp/EventHandlers.h"
#include "discovery/zdp/ResolveEngine.h"
#include "winapi_sim_adapters.h"

namespace zdp {
namespace {

namespace ds = dnssd_script;

constexpr DNSServiceFlags kAdd = kDNSServiceFlagsAdd;
constexpr DNSServiceFlags kMore = kDNSServiceFlagsMoreComing;

std::string Text(const NarrowString& s) { return std::string(s.Data(), s.Length()); }
std::string Text(const WideString& s) { return Text(NarrowString(s)); }

// Shared state of the double, the adapter cache and the simulated adapter table is reset around
// each test, so scripts and adapters do not carry over. The table starts empty, which is why
// interface 1 is called "eth1" unless a test supplies an adapter.
class ScriptedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ds::Reset();
    ResetAdapterCacheForTest();
    winapi_sim::SetAdapterTable({});
  }
  void TearDown() override {
    // These checks run after each test of the fixture and before the reset, while the double still
    // has its records: no reference may be left open, and no call may have passed flags or asked
    // for the local-only interface.
    EXPECT_EQ(0, ds::LiveReferences());
    for (const ds::Call& c : ds::Calls()) {
      EXPECT_EQ(0u, c.flags) << c.name;
      EXPECT_NE(kDNSServiceInterfaceIndexLocalOnly, c.interfaceIndex) << c.name;
    }
    ds::Reset();
    winapi_sim::ClearAdapterTable();
    ResetAdapterCacheForTest();
  }

  // Resolves one instance of type on interface 1 and returns the code; the map in values_.
  DNSServiceErrorType ResolveOne(const char* name, const char* type = kSystemServiceType, int32_t seconds = 5) {
    key_.name = name;
    key_.type = type;
    key_.domain = "local";
    key_.interfaceIndex = 1;
    // A test may resolve several times, and a value left from an earlier call would hide a key
    // that the engine failed to set.
    values_.clear();
    // The context holds pointers to the key and the map. Both are members of the fixture, so they
    // outlive it and can be inspected after the call.
    ResolveContext context(&key_, &values_, seconds);
    return ResolveService(key_, context, seconds);
  }
  std::string Value(const char* key) {
    auto it = values_.find(NarrowString(key));
    return it == values_.end() ? "<missing>" : Text(it->second);
  }
  static ds::Reply Resolved(const std::string& host, const std::vector<std::string>& txt, uint16_t port = 80) {
    return ds::ResolveReply("x._vq-sysapi._tcp.local.", host, port, ds::Txt(txt), 1);
  }
  // The data is passed as raw bytes, so a test can send an A record that is not four bytes long.
  static ds::Reply A(const std::string& host, std::string data, DNSServiceFlags flags = 0) {
    return ds::AddressReply(host, data, flags);
  }
  static size_t QueryCalls() {
    size_t n = 0;
    for (const ds::Call& c : ds::Calls()) n += c.kind == ds::Kind::kQuery;
    return n;
  }

  ServiceKey key_;
  TxtValueMap values_;
};

// ---- the browse callback ----

struct BrowseCase {
  std::vector<ds::Reply> replies;  // fed in order; their error and flags apply
  std::vector<std::string> expected;  // "name|type|domain|index" in set order
  // Expected state after the last reply. In case 3 the add of B sets the flag and the removal that
  // follows, sent without it, clears it again.
  bool moreComing;
};

TEST(BrowseReplyCallback, AddsRemovesAndKeepsTheMoreComingFlag) {
  // The default type ends in a dot, as the daemon sends it, while the expected keys have none: the
  // callback has to strip it.
  auto add = [](const char* name, uint32_t index, DNSServiceFlags more = 0, const char* type = "_vq-sysapi._tcp.") {
    return ds::BrowseReply(name, index, kAdd | more, type);
  };
  // A removal is a reply that lacks the add flag.
  auto remove = [](const char* name, uint32_t index, DNSServiceFlags more = 0) {
    return ds::BrowseReply(name, index, more);
  };
  // This reply has the add flag and a name, so its error alone must keep it out of the set.
  ds::Reply failed = add("Failed", 1, kMore);
  failed.error = kDNSServiceErr_Unknown;
  // Names compare without regard to case, then by interface, and the type does not count: "a" of
  // another type on interface 1 is a duplicate of "A". In the last case "B" on 1 precedes "b" on
  // 4294967295, so the index has to compare as unsigned; as a signed -1 it would come first.
  BrowseCase cases[] = {
      {{remove("Never", 1, kMore)}, {}, true},
      {{add("A", 1), add("A", 2)}, {"A|_vq-sysapi._tcp|local|1", "A|_vq-sysapi._tcp|local|2"}, false},
      {{add("A", 1), add("a", 1, 0, "_other._udp.")}, {"A|_vq-sysapi._tcp|local|1"}, false},
      {{add("A", 1), add("B", 1, kMore), remove("a", 1)}, {"B|_vq-sysapi._tcp|local|1"}, false},
      {{add("A", 1, kMore), failed}, {"A|_vq-sysapi._tcp|local|1"}, true},
      {{add("b", 0xFFFFFFFFu), add("B", 1), add("a", 5)},
       {"a|_vq-sysapi._tcp|local|5", "B|_vq-sysapi._tcp|local|1", "b|_vq-sysapi._tcp|local|4294967295"}, false},
  };
  int n = 0;
  for (const BrowseCase& c : cases) {
    ServiceSet set;
    BrowseContext context(&set);
    for (const ds::Reply& r : c.replies) {
      BrowseReplyCallback(nullptr, r.flags, r.interfaceIndex, r.error, r.name.c_str(), r.type.c_str(),
                          r.domain.c_str(), &context);
    }
    std::vector<std::string> seen;
    for (const ServiceKey& k : set) {
      seen.push_back(Text(k.name) + "|" + Text(k.type) + "|" + Text(k.domain) + "|" + std::to_string(k.interfaceIndex));
    }
    EXPECT_EQ(c.expected, seen) << "case " << n;
    EXPECT_EQ(c.moreComing, context.moreComing) << "case " << n;
    ++n;
  }
}

TEST(BrowseEventHandler, QueryInterfaceAnswersIUnknownOnly) {
  BrowseEventHandler* handler = nullptr;
  ASSERT_EQ(kS_OK, CreateBrowseEventHandler(&handler));
  // A new handler starts with a count of 0, so this call makes it 1. The successful QueryInterface
  // below makes it 2, and the two releases bring it to 1 and then 0.
  EXPECT_EQ(1u, handler->AddRef());
  // Starts out non-null so that the refused query can be seen to clear it.
  void* object = &handler;
  EXPECT_EQ(kE_POINTER, handler->QueryInterface(kIID_IUnknown, nullptr));
  InterfaceId other = kIID_IUnknown;
  other.data1 = 1;
  EXPECT_EQ(kE_NOINTERFACE, handler->QueryInterface(other, &object));
  EXPECT_EQ(nullptr, object);
  EXPECT_EQ(kS_OK, handler->QueryInterface(kIID_IUnknown, &object));
  EXPECT_EQ(static_cast<IUnknown*>(handler), object);
  EXPECT_EQ(0, handler->Reserved(nullptr, nullptr));
  EXPECT_EQ(1u, handler->Release());
  EXPECT_EQ(0u, handler->Release());  // deleted here
}

TEST(ResolveEventHandler, WithoutAReferenceTheWaitFailsAtOnce) {
  bool replied = false;
  zdpResolveEventHandler handler(nullptr, &replied);
  EXPECT_EQ(kDNSServiceErr_BadReference, handler.wait(5));
}

TEST(BrowseDataThread, TwoThreadsForOneContextShareTheirEvents) {
  ServiceSet set;
  BrowseContext context(&set);
  WideString data(u"DiscoveredDeviceEvent_test");
  WideString completion(u"DiscoveredDeviceCallbackEvent_test");
  zdpBrowseDataThread first(data, completion, &context);
  zdpBrowseDataThread second(data, completion, &context);
  // Only the first thread is told to exit, yet the second is waited for before it. With an exit
  // event of its own, or one that reset after a single wait, a thread would be left waiting here.
  first.SetExit();  // the one exit event ends both
  second.WaitCompletion();
  first.WaitCompletion();
  first.Finish();
  second.Finish();
  EXPECT_FALSE(second.IsRunning());
}

// ---- browse ----

TEST_F(ScriptedTest, Browse_CollectsRepliesAcrossMoreComingAndEmptyWakeUps) {
  // The limit is 0 seconds, so the more-coming flag keeps the browse going. "One" sets it, the
  // empty wake-up leaves it set, and "Three" arrives without it and ends the collection.
  ds::Script script;
  script.rounds.push_back({{ds::BrowseReply("One", 1, kAdd | kMore)}, 0});
  script.rounds.push_back({{}, 0});  // a wake-up without a callback
  script.rounds.push_back({{ds::BrowseReply("Two", 1, kAdd | kMore), ds::BrowseReply("Three", 2, kAdd)}, 0});
  ds::QueueBrowse(script);
  ServiceSet found;
  EXPECT_EQ(0, BrowseForServices(kSystemServiceType, "local", found, 0));
  ASSERT_EQ(3u, found.size());
  EXPECT_EQ("One", Text(found.begin()->name));
  // One browse on interface 0, meaning any interface, yields the services of both interface 1 and
  // interface 2.
  ASSERT_EQ(1u, ds::Calls().size());
  EXPECT_EQ(0u, ds::Calls()[0].interfaceIndex);
  EXPECT_EQ("local", ds::Calls()[0].domain);
}

TEST_F(ScriptedTest, Browse_StartFailureIsMappedAndTheDataThreadStillEnds) {
  ds::Script script;
  // The browse returns the mapped status, here -8, whereas ResolveService hands back the dns_sd
  // code itself.
  script.startError = kDnssdServiceNotRunning;
  ds::QueueBrowse(script);
  ServiceSet found;
  EXPECT_EQ(-8, BrowseForServices(kSystemServiceType, "local", found, 3));
  EXPECT_TRUE(found.empty());
}

TEST_F(ScriptedTest, Browse_AnErrorFromTheLibraryEndsTheLoopButNotTheResult) {
  ds::Script script;
  // The second member of a round is the code that processing returns after its replies were
  // delivered. "Kept" is therefore in the set before the error arrives.
  script.rounds.push_back({{ds::BrowseReply("Kept", 1, kAdd)}, kDNSServiceErr_Unknown});
  ds::QueueBrowse(script);
  ServiceSet found;
  EXPECT_EQ(0, BrowseForServices(kSystemServiceType, "local", found, 0));
  EXPECT_EQ(1u, found.size());
}

// ---- resolve ----

TEST_F(ScriptedTest, Resolve_SetsTheValuesOfAController) {
  winapi_sim::AdapterSpec wlan;
  wlan.index = 1;
  wlan.type = IF_TYPE_IEEE80211;
  winapi_sim::SetAdapterTable({wlan});
  // The TXT record carries "hostname" and "VQPort" on purpose: the engine sets both itself, and
  // its values must win over "txt" and "1". Version 6.0 lets the address queries run.
  ds::QueueResolve("Ctl", ds::OneRound({Resolved("ctl-host.local.", {"version=6.0", "hostname=txt", "MAC=m", "VQPort=1"}, 1735)}));
  // The query on interface 0 supplies the IPAddr values and the one on the service's own interface
  // supplies ConnectionIP. The addresses differ in the last byte to show which query each value
  // came from.
  ds::QueueQuery("ctl-host.local.", 0, ds::OneRound({A("ctl-host.local.", ds::Ipv4(10, 1, 2, 3))}));
  ds::QueueQuery("ctl-host.local.", 1, ds::OneRound({A("ctl-host.local.", ds::Ipv4(10, 1, 2, 4))}));
  EXPECT_EQ(0, ResolveOne("Ctl"));
  EXPECT_EQ("ctl-host", Value("Hostname"));
  EXPECT_EQ(1u, values_.count(NarrowString("Hostname")));  // the TXT spelling was replaced
  // Plain assignment in a map whose keys compare without case would update the value but keep the
  // spelling "hostname", so the old entry has to go first.
  EXPECT_EQ("Hostname", Text(values_.find(NarrowString("hostname"))->first));
  EXPECT_EQ("10.1.2.3", Value("IPAddr"));
  EXPECT_EQ("<missing>", Value("IPAddr1"));
  EXPECT_EQ("10.1.2.4", Value("ConnectionIP"));
  EXPECT_EQ("ctl-host.local.", Value("LocHostname"));
  EXPECT_EQ("1735", Value("VQPort"));
  EXPECT_EQ("m", Value("MAC"));
  EXPECT_EQ("wlan1", Value("NetworkAdapter"));
  // The calls are made in the order resolve, query on all interfaces, query on the service's
  // interface.
  ASSERT_EQ(3u, ds::Calls().size());
  EXPECT_EQ(1u, ds::Calls()[0].interfaceIndex);
  EXPECT_EQ("_vq-sysapi._tcp", ds::Calls()[0].type);
  EXPECT_EQ(kDNSServiceType_A, ds::Calls()[1].rrtype);
  EXPECT_EQ(kDNSServiceClass_IN, ds::Calls()[1].rrclass);
}

TEST_F(ScriptedTest, Resolve_NoSuchRecordOnAllInterfacesFallsBackToLoopback) {
  // Without a version item the addresses are queried. No such record is not a failure here: the
  // first query then yields the loopback address, and the second leaves ConnectionIP unset.
  ds::QueueResolve("Ctl", ds::OneRound({Resolved("nohost.local.", {})}));
  ds::QueueQuery("nohost.local.", 0, ds::OneRound({ds::ErrorReply(kDNSServiceErr_NoSuchRecord)}));
  ds::QueueQuery("nohost.local.", 1, ds::OneRound({ds::ErrorReply(kDNSServiceErr_NoSuchRecord)}));
  EXPECT_EQ(0, ResolveOne("Ctl"));
  EXPECT_EQ("127.0.0.1", Value("IPAddr"));
  EXPECT_EQ("<missing>", Value("ConnectionIP"));
  EXPECT_EQ("eth1", Value("NetworkAdapter"));  // not in the adapter list
  EXPECT_EQ(5u, values_.size());  // the empty TXT record (one zero byte) adds no item
}

TEST_F(ScriptedTest, Resolve_MoreComingAddressesAndShortRecords) {
  ds::Script any;
  any.rounds.push_back({{A("h.local.", ds::Ipv4(10, 0, 0, 1), kMore), A("h.local.", "\x0A\x00\x00", kMore)}, 0});
  any.rounds.push_back({{}, 0});  // a wake-up without a callback
  any.rounds.push_back({{A("h.local.", std::string("\x0A\x00\x00\x02\x09", 5), kMore)}, 0});
  any.rounds.push_back({{A("h.local.", ds::Ipv4(10, 0, 0, 3), kMore), A("h.local.", ds::Ipv4(10, 0, 0, 4))}, 0});
  ds::QueueResolve("Ctl", ds::OneRound({Resolved("h.local.", {"version=5.1"})}));
  ds::QueueQuery("h.local.", 0, any);
  ds::QueueQuery("h.local.", 1, ds::OneRound({A("h.local.", "\x01\x02", 0)}));
  EXPECT_EQ(0, ResolveOne("Ctl"));
  EXPECT_EQ("10.0.0.1", Value("IPAddr"));
  EXPECT_EQ("10.0.0.3", Value("IPAddr1"));
  EXPECT_EQ("10.0.0.4", Value("IPAddr2"));
  EXPECT_EQ("<missing>", Value("IPAddr3"));
  EXPECT_EQ("<missing>", Value("ConnectionIP"));  // only a short record came on the interface
}

TEST_F(ScriptedTest, Resolve_ALoneShortRecordGivesNoAddress) {
  ds::QueueResolve("Ctl", ds::OneRound({Resolved("s.local.", {})}));
  // The malformed reply has no more-coming flag, so it ends the wait with no address collected,
  // and IPAddr gets the whole fallback address. The query on interface 1 runs all the same.
  ds::QueueQuery("s.local.", 0, ds::OneRound({A("s.local.", "\x7F", 0)}));
  ds::QueueQuery("s.local.", 1, ds::OneRound({A("s.local.", ds::Ipv4(10, 9, 9, 9))}));
  EXPECT_EQ(0, ResolveOne("Ctl"));
  EXPECT_EQ("127.0.0.1", Value("IPAddr"));
  EXPECT_EQ("10.9.9.9", Value("ConnectionIP"));
}

TEST_F(ScriptedTest, Resolve_WaitsAreDrivenByCallbacksNotByWakeUps) {
  // A wake-up that delivers no reply must not pass for an answer, so the resolve goes on to the
  // third round. Version 4.0 avoids the address queries, which have no script here.
  ds::Script resolve;
  resolve.rounds.push_back({{}, 0});
  resolve.rounds.push_back({{}, 0});
  resolve.rounds.push_back({{Resolved("w.local.", {"version=4.0"})}, 0});
  ds::QueueResolve("Late", resolve);
  EXPECT_EQ(0, ResolveOne("Late"));
  EXPECT_EQ("w", Value("Hostname"));

  ds::Script empty;
  empty.rounds.push_back({{}, 0});
  empty.rounds.push_back({{}, 0});
  ds::QueueResolve("Never", empty);
  // The limit is one second because the test has to wait it out.
  EXPECT_EQ(kDnssdTimeout, ResolveOne("Never", kSystemServiceType, 1));
}

TEST_F(ScriptedTest, Resolve_TheVersionRuleAppliesToTheSystemTypeOnly) {
  ds::SetDefaultQuery(ds::OneRound({ds::ErrorReply(kDNSServiceErr_NoSuchRecord)}));
  // Version 5.0 is just below the first version that is queried. IPAddr then stays absent instead
  // of getting the loopback fallback, while Hostname is still set from the resolve reply.
  ds::QueueResolve("Old", ds::OneRound({Resolved("old.local.", {"version=5.0"})}));
  EXPECT_EQ(0, ResolveOne("Old"));
  EXPECT_EQ(0u, QueryCalls());
  EXPECT_EQ("<missing>", Value("IPAddr"));
  EXPECT_EQ("old", Value("Hostname"));

  ds::QueueResolve("Old", ds::OneRound({Resolved("old.local.", {"version=5.0"})}));
  EXPECT_EQ(0, ResolveOne("Old", "_http._tcp"));
  // The count is cumulative. The first resolve added nothing, so both queries belong to the
  // resolve of the other type.
  EXPECT_EQ(2u, QueryCalls());
  EXPECT_EQ("127.0.0.1", Value("IPAddr"));
}

TEST_F(ScriptedTest, Resolve_ErrorsOfTheReplyOfTheQueryAndOfTheStart) {
  ds::QueueResolve("Bad", ds::OneRound({ds::ErrorReply(kDNSServiceErr_NoSuchName)}));
  EXPECT_EQ(kDNSServiceErr_NoSuchName, ResolveOne("Bad"));

  // The TXT items are stored before the addresses are queried, so MAC survives the failure.
  // Refused ends the resolve, unlike no such record, which leads to the fallback.
  ds::QueueResolve("Query", ds::OneRound({Resolved("q.local.", {"MAC=x"})}));
  ds::QueueQuery("q.local.", 0, ds::OneRound({ds::ErrorReply(kDNSServiceErr_Refused)}));
  EXPECT_EQ(kDNSServiceErr_Refused, ResolveOne("Query"));
  EXPECT_EQ("x", Value("MAC"));
  EXPECT_EQ("<missing>", Value("Hostname"));  // the keys after the failed query are not set

  ds::Script failing;
  failing.startError = kDNSServiceErr_BadParam;
  ds::QueueResolve("Start", failing);
  EXPECT_EQ(kDNSServiceErr_BadParam, ResolveOne("Start"));

  // A processing error without a reply is returned here, whereas a browse ends with status 0 and
  // what it has found.
  ds::QueueResolve("Process", ds::OneRound({}, kDNSServiceErr_Unknown));
  EXPECT_EQ(kDNSServiceErr_Unknown, ResolveOne("Process"));
}

}  // namespace
}  // namespace zdp
