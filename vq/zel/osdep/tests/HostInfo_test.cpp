/*
 * Checks what HostInfo answers about local adapters, addresses and host names, and when it reads
 * the system again. Many tests give it a CountingReader, whose Shared record stages the adapters,
 * makes reads fail or passes them to the kernel, and counts them. ConfigTree points the
 * configuration at a temporary directory and is created before the HostInfo under test, so that
 * the lifetime comes from there. Tests that need real interfaces, a host name or their own
 * /etc/hosts run in namespaces and return their failures as text.
 */
#include "vq/zel/osdep/HostInfo.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "vq/zel/osdep/FixedPath.h"
#include "vq/zel/osdep/tests/Namespaces.h"
#include "vq/zel/osdep/tests/TempDir.h"

using vq::zel::NarrowString;
using vq::zel::Vector;
using vq::zel::WideString;
using vq::zel::osdep::AbsTime;
using vq::zel::osdep::AdapterReader;
using vq::zel::osdep::AdapterRecord;
using vq::zel::osdep::HostInfo;
using vq::zel::osdep::IPAddress;
using vq::zel::osdep::KernelAdapterReader;
using vq::zel::testing::BindText;
using vq::zel::testing::Failures;
using vq::zel::testing::RewriteBoundText;
using vq::zel::testing::Shell;
using vq::zel::testing::TempDir;

namespace {

std::string Text(const WideString& w) { return std::string(NarrowString(w).Data()); }
// With true the scope prints as a number, so expected texts do not depend on interface names.
std::string Text(const IPAddress& a) { return Text(a.ToString(true)); }
// Joins the items with single spaces and gives "" for an empty list, so one comparison checks
// content, count and order together.
template <class T>
std::string Texts(const Vector<T>& list) {
  std::string all;
  for (uint32_t i = 0; i < list.Size(); ++i) all += (i > 0 ? " " : "") + Text(list[i]);
  return all;
}

// Parse throws on malformed text, so a typing error in a test does not pass as an empty address.
IPAddress Address(const char* text) {
  IPAddress a;
  a.Parse(text);
  return a;
}

// A root prefix with an optional tavro.ini for the duration of a test.
class ConfigTree {
 public:
  // Until Write is called the prefix names a directory without a tavro.ini, so the machine's own
  // file plays no part and the defaults apply.
  ConfigTree() {
    const char* old = std::getenv(vq::zel::osdep::kRootPrefixVariable);
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv(vq::zel::osdep::kRootPrefixVariable, dir_.Path().c_str(), 1);
  }
  // The body runs before dir_ is destroyed, so the variable no longer names the directory when
  // that goes away.
  ~ConfigTree() {
    if (had_) {
      setenv(vq::zel::osdep::kRootPrefixVariable, old_.c_str(), 1);
    } else {
      unsetenv(vq::zel::osdep::kRootPrefixVariable);
    }
  }
  // The results of mkdir are ignored, which lets a test call Write again when both directories
  // already exist.
  void Write(const std::string& text) {
    mkdir((dir_.Path() + "/etc").c_str(), 0755);
    mkdir((dir_.Path() + "/etc/vqsys").c_str(), 0755);
    dir_.Write("etc/vqsys/tavro.ini", text);
  }
  void SetLifetime(uint32_t seconds) {
    Write("[Shared]\nLocalAdapterCacheTimeoutSeconds = " + std::to_string(seconds) + "\n");
  }

 private:
  TempDir dir_;
  // Kept apart from old_ because a variable that was set but empty must be restored as empty, not
  // removed.
  bool had_;
  std::string old_;
};

// Counts the reads of the adapters; the adapters come from a staged list, or from the kernel.
class CountingReader : public AdapterReader {
 public:
  // Lives outside the reader because HostInfo owns the reader; through its own pointer the test
  // can still change the adapters and look at the count.
  struct Shared {
    // Counts attempts, failed ones included.
    int reads = 0;
    // Takes precedence over useKernel and staged.
    bool fail = false;
    bool useKernel = false;
    std::vector<AdapterRecord> staged;
  };
  explicit CountingReader(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  // On failure the output list is left untouched. The staged list is copied on each read, so a
  // change to it shows only after the next read.
  bool Read(std::vector<AdapterRecord>& adapters) override {
    ++shared_->reads;
    if (shared_->fail) return false;
    if (shared_->useKernel) return KernelAdapterReader().Read(adapters);
    adapters = shared_->staged;
    return true;
  }

 private:
  std::shared_ptr<Shared> shared_;
};

// The MAC stays text, as the queries take it, while each address goes through the parser.
AdapterRecord Adapter(const char* name, const wchar_t* mac, std::vector<const char*> addresses) {
  AdapterRecord record{NarrowString(name), WideString(mac), {}};
  for (const char* a : addresses) record.addresses.push_back(Address(a));
  return record;
}

// eth0 with two addresses, eth1 without any, wlan0, loopback and a CAN interface (no hardware
// address), listed in no particular order.
std::shared_ptr<CountingReader::Shared> StagedHost() {
  // The order is mixed on purpose of the sorting test: by name the adapters with a MAC are ETH0,
  // eth1, wlan0. The zero MACs of lo and can0 must not be listed as adapters.
  auto shared = std::make_shared<CountingReader::Shared>();
  shared->staged = {
      Adapter("wlan0", L"00:80:2f:00:00:09", {"192.168.1.5"}),
      Adapter("lo", L"00:00:00:00:00:00", {"127.0.0.1", "::1"}),
      Adapter("ETH0", L"00:80:2f:aa:bb:cc", {"10.0.0.2", "fe80::1%2"}),
      Adapter("can0", L"00:00:00:00:00:00", {}),
      Adapter("eth1", L"00:80:2f:11:22:33", {}),
  };
  return shared;
}

// A live of 1 lets the object read adapters through the counting reader; with 0 it never calls it.
std::unique_ptr<HostInfo> MakeHostInfo(int32_t live, std::shared_ptr<CountingReader::Shared> s) {
  return std::unique_ptr<HostInfo>(
      new HostInfo(live, std::unique_ptr<AdapterReader>(new CountingReader(std::move(s)))));
}

}  // namespace

TEST(HostInfo, CacheIsOrderedByInterfaceNameWithLoopbackLast) {
  ConfigTree config;
  auto shared = StagedHost();
  auto info = MakeHostInfo(1, shared);

  // Five adapters are staged but three MACs come back: lo and can0 have only zeros.
  EXPECT_EQ(Texts(info->GetAdapterMacAddresses()),
            "00:80:2f:aa:bb:cc 00:80:2f:11:22:33 00:80:2f:00:00:09");
  // The MAC was staged in lower case and is asked for in upper case, so the lookup ignores case.
  EXPECT_EQ(Texts(info->GetAdapterAddresses(WideString(L"00:80:2F:AA:BB:CC"))), "10.0.0.2 fe80::1%2");
  EXPECT_TRUE(info->GetAdapterAddresses(WideString(L"00:80:2f:11:22:33")).IsEmpty());
  EXPECT_EQ(Text(info->GetFirstAdapterAddress(WideString(L"00:80:2f:aa:bb:cc"),
                                              IPAddress::kFamilyIPv6)),
            "fe80::1%2");
  // kFamilyNone accepts either family and so takes the first address, while the IPv6 query above
  // had to skip 10.0.0.2.
  EXPECT_EQ(Text(info->GetFirstAdapterAddress(WideString(L"00:80:2f:aa:bb:cc"),
                                              IPAddress::kFamilyNone)),
            "10.0.0.2");
  EXPECT_TRUE(info->GetFirstAdapterAddress(WideString(L"00:80:2f:11:22:33"),
                                           IPAddress::kFamilyNone).IsEmpty());
  EXPECT_EQ(info->GetAdapterIPv4Count(WideString(L"00:80:2f:aa:bb:cc")), 1u);
  EXPECT_EQ(info->GetAdapterIPv4Address(WideString(L"00:80:2f:aa:bb:cc"), 0), inet_addr("10.0.0.2"));
  // There is one IPv4 address, so index 1 is past the end and gives all ones. That is also the
  // broadcast address, so the count tells the two apart.
  EXPECT_EQ(info->GetAdapterIPv4Address(WideString(L"00:80:2f:aa:bb:cc"), 1), 0xFFFFFFFFu);

  // By name lo would come before wlan0; its addresses still stand last. Within an adapter the
  // staged order is kept.
  EXPECT_EQ(Texts(info->GetLocalAddresses()), "10.0.0.2 fe80::1%2 192.168.1.5 127.0.0.1 ::1");
  const Vector<uint32_t> v4 = info->GetLocalIPv4Addresses();
  ASSERT_EQ(v4.Size(), 3u);
  // The IPv6 addresses are left out, so wlan0's address moves up to index 1.
  EXPECT_EQ(v4[1], inet_addr("192.168.1.5"));
  EXPECT_EQ(Text(info->GetPrimaryAddress(IPAddress::kFamilyNone)), "10.0.0.2");
  EXPECT_EQ(Text(info->GetPrimaryAddress(IPAddress::kFamilyIPv6)), "fe80::1%2");
  EXPECT_EQ(info->GetPrimaryIPv4Address(), inet_addr("10.0.0.2"));

  EXPECT_TRUE(info->IsLocalAddress(Address("10.0.0.2")));
  EXPECT_TRUE(info->IsLocalAddress(Address("fe80::1")));  // the scope is not compared
  EXPECT_TRUE(info->IsLocalAddress(Address("127.9.9.9")));
  EXPECT_TRUE(info->IsLocalAddress(inet_addr("192.168.1.5")));
  EXPECT_FALSE(info->IsLocalAddress(Address("10.0.0.3")));
  EXPECT_FALSE(info->IsLocalAddress(IPAddress()));
  // All the queries above were answered from a single read.
  EXPECT_EQ(shared->reads, 1);
}

// Within the lifetime every query answers from memory: the adapters are read once.
TEST(HostInfo, QueriesWithinTheLifetimeReadNothing) {
  ConfigTree config;  // no tavro.ini: 10 s
  auto shared = StagedHost();
  auto info = MakeHostInfo(1, shared);
  EXPECT_EQ(info->GetLifetime(), AbsTime::FromSeconds(10));
  EXPECT_EQ(shared->reads, 0);  // the constructor reads no adapters
  for (int i = 0; i < 100; ++i) {
    info->GetAdapterMacAddresses();
    info->IsLocalAddress(Address("10.0.0.2"));
    info->GetPrimaryAddress(IPAddress::kFamilyIPv4);
    info->GetLocalAddresses();
  }
  // 400 queries, one read. This holds as long as the loop finishes within the ten seconds.
  EXPECT_EQ(shared->reads, 1);
}

TEST(HostInfo, LifetimeZeroReadsOnEveryQueryAndAFailedReadKeepsTheCache) {
  ConfigTree config;
  config.SetLifetime(0);
  auto shared = StagedHost();
  auto info = MakeHostInfo(1, shared);
  EXPECT_EQ(info->GetLifetime(), AbsTime());
  info->GetAdapterMacAddresses();
  info->GetLocalAddresses();
  info->IsLocalAddress(Address("10.0.0.9"));
  // One read for each of the three queries: a query refreshes the cache once, not once per adapter
  // or address.
  EXPECT_EQ(shared->reads, 3);

  // The refresh comes before the answer, so the very next query already knows the new adapter.
  shared->staged.push_back(Adapter("eth2", L"00:80:2f:22:22:22", {"10.0.0.9"}));
  EXPECT_TRUE(info->IsLocalAddress(Address("10.0.0.9")));
  // From here on each refresh fails. The answers must come from the last good read, in which eth2
  // sorts between eth1 and wlan0.
  shared->fail = true;
  EXPECT_TRUE(info->IsLocalAddress(Address("10.0.0.9")));
  EXPECT_EQ(Texts(info->GetAdapterMacAddresses()),
            "00:80:2f:aa:bb:cc 00:80:2f:11:22:33 00:80:2f:22:22:22 00:80:2f:00:00:09");
}

TEST(HostInfo, LifetimeComesFromTheConfigurationAndReloadRereadsIt) {
  ConfigTree config;
  // The right key in the wrong section and a wrong key in the right section: neither may change
  // the default.
  config.Write("[Other]\nLocalAdapterCacheTimeoutSeconds = 1\n[Shared]\nSomethingElse = 2\n");
  auto shared = StagedHost();
  auto info = MakeHostInfo(1, shared);
  EXPECT_EQ(info->GetLifetime(), AbsTime::FromSeconds(10));  // key missing in its section
  config.SetLifetime(3600);
  info->Reload();
  EXPECT_EQ(info->GetLifetime(), AbsTime::FromSeconds(3600));
  // A refused value leaves the lifetime at the 3600 of the previous reload and does not return it
  // to the default of 10.
  config.Write("[Shared]\nLocalAdapterCacheTimeoutSeconds = -5\n");
  info->Reload();
  EXPECT_EQ(info->GetLifetime(), AbsTime::FromSeconds(3600));  // not a number: kept
  // Reload clears the cache: the next query reads again.
  info->GetAdapterMacAddresses();
  // Taken after a query has filled the cache, so the difference below is due to the Reload alone.
  const int reads = shared->reads;
  info->Reload();
  info->GetAdapterMacAddresses();
  EXPECT_EQ(shared->reads, reads + 1);
}

// With live 0 the adapter list stays empty and an adapter's address is foreign. Loopback is still
// recognised, and the primary IPv6 address falls back to ::1.
TEST(HostInfo, AnInstanceThatIsNotLiveNeverReadsTheAdapters) {
  ConfigTree config;
  auto shared = StagedHost();
  auto info = MakeHostInfo(0, shared);
  EXPECT_TRUE(info->GetAdapterMacAddresses().IsEmpty());
  EXPECT_FALSE(info->IsLocalAddress(Address("10.0.0.2")));
  EXPECT_TRUE(info->IsLocalAddress(Address("::1")));
  EXPECT_EQ(Text(info->GetPrimaryAddress(IPAddress::kFamilyIPv6)), "::1");
  EXPECT_EQ(shared->reads, 0);
}

TEST(HostInfo, LocalhostIsAlwaysALocalName) {
  ConfigTree config;
  auto info = MakeHostInfo(0, StagedHost());
  for (const wchar_t* name : {L"localhost", L"LocalHost", L"LOCALHOST"}) {
    EXPECT_TRUE(info->IsLocalHostName(WideString(name)));
  }
  // The added spaces make this a whole-word search, so a name such as localhost.localdomain alone
  // would not satisfy it.
  EXPECT_NE((" " + Texts(info->GetHostNames()) + " ").find(" localhost "), std::string::npos);
}

// The second call gets the existing object although it passes a different argument, so an argument
// does not select an instance.
TEST(HostInfo, GetInstanceIsOneProcessWideObject) {
  HostInfo* a = HostInfo::GetInstance(1);
  HostInfo* b = HostInfo::GetInstance(0);
  EXPECT_EQ(a, b);
  EXPECT_FALSE(a->GetLocalAddresses().IsEmpty());
}

// Real adapters in a network namespace: the cache shows them by interface name, and within the
// lifetime a change of the system is not seen until the cache is refreshed.
TEST(HostInfo, RealAdaptersInANetworkNamespace) {
  ConfigTree config;
  VQ_EXPECT_IN_NAMESPACES(false, [] {
    Shell("ip link add eth0 type veth peer name peer0");
    // Without addrgenmode none the kernel would add a link-local address of its own and upset the
    // expected list.
    Shell("ip link set eth0 address 00:80:2f:aa:bb:cc addrgenmode none");
    Shell("ip link set peer0 address 00:80:2f:00:00:01 addrgenmode none");
    Shell("ip addr add 10.0.0.2/24 dev eth0");
    // nodad skips duplicate address detection, so the address is usable at once instead of staying
    // tentative for a while.
    Shell("ip addr add fe80::1/64 dev eth0 nodad");
    Shell("ip link set eth0 up");
    Shell("ip link set peer0 up");
    // The kernel assigns the index, so the expected scope is looked up, not assumed.
    const std::string scope = std::to_string(if_nametoindex("eth0"));
    Failures f;
    auto shared = std::make_shared<CountingReader::Shared>();
    // Reads go to the kernel but are still counted, which lets the test prove that an answer came
    // from the cache.
    shared->useKernel = true;
    auto info = MakeHostInfo(1, shared);
    f.ExpectEq(Texts(info->GetAdapterMacAddresses()),
               std::string("00:80:2f:aa:bb:cc 00:80:2f:00:00:01"), "MACs: " +
                   Texts(info->GetAdapterMacAddresses()));
    f.ExpectEq(Texts(info->GetLocalAddresses()),
               "10.0.0.2 fe80::1%" + scope + " 127.0.0.1 ::1",
               "addresses: " + Texts(info->GetLocalAddresses()));
    f.ExpectEq(Texts(info->GetAdapterAddresses(WideString(L"00:80:2f:00:00:01"))),
               std::string(""), "peer without addresses");

    Shell("ip addr add 10.0.0.3/24 dev eth0");
    // The kernel has the address by now; the cache, filled by the queries above, does not.
    f.Expect(!info->IsLocalAddress(Address("10.0.0.3")), "cached answer within the lifetime");
    f.ExpectEq(shared->reads, 1, "one read");
    info->Reload();
    f.Expect(info->IsLocalAddress(Address("10.0.0.3")), "new address after a reload");
    f.ExpectEq(shared->reads, 2, "read again");
    return f.Text();
  });
}

TEST(HostInfo, LifetimeZeroSeesEveryChangeOfTheSystem) {
  ConfigTree config;
  config.SetLifetime(0);
  VQ_EXPECT_IN_NAMESPACES(false, [] {
    Shell("ip link add eth0 type veth peer name peer0");
    Shell("ip link set eth0 address 00:80:2f:aa:bb:cc addrgenmode none");
    Failures f;
    HostInfo info(1);
    // This query also fills the cache, so a stale answer after the next command would show.
    f.Expect(!info.IsLocalAddress(Address("10.7.7.7")), "not yet");
    Shell("ip addr add 10.7.7.7/24 dev eth0");
    f.Expect(info.IsLocalAddress(Address("10.7.7.7")), "seen at once");
    // Deleting one end of a veth pair removes the other too, so no adapter with a MAC remains
    // afterwards.
    Shell("ip link del eth0");
    f.Expect(!info.IsLocalAddress(Address("10.7.7.7")), "gone at once");
    f.Expect(info.GetAdapterMacAddresses().IsEmpty(), "no adapters left");
    return f.Text();
  });
}

// The host name resolves through /etc/hosts: its address joins the cache under the null MAC (in a
// constructor-only cache) and its canonical name joins the host names.
TEST(HostInfo, LocalHostNameThatResolves) {
  ConfigTree config;
  VQ_EXPECT_IN_NAMESPACES(true, [] {
    // Only the hosts file answers, so the result does not depend on a DNS server.
    BindText("/etc/nsswitch.conf", "hosts: files\n");
    BindText("/etc/hosts", "127.0.0.1 localhost\n10.0.0.2 vqhost.example vqhost\n");
    Shell("hostname vqhost");
    Failures f;
    HostInfo info(0);
    f.ExpectEq(Texts(info.GetLocalAddresses()), std::string("10.0.0.2"), "address by name");
    f.Expect(info.GetAdapterMacAddresses().IsEmpty(), "no MAC from the name");
    // Both forms are kept: the canonical name from the hosts file and the short name the system
    // reports, with localhost between them.
    f.ExpectEq(Texts(info.GetHostNames()), std::string("vqhost.example localhost vqhost"),
               "names: " + Texts(info.GetHostNames()));
    f.Expect(info.IsLocalHostName(WideString(L"VQHOST.example")), "canonical name is local");
    const vq::zel::osdep::HostEntry entry = info.GetLocalHostEntry();
    f.ExpectEq(std::string(entry.Get().h_name), std::string("vqhost.example"), "entry name");
    f.ExpectEq(entry.GetIPv4Addresses().Size(), 1u, "entry address");
    return f.Text();
  });
}

TEST(HostInfo, LocalHostNameThatDoesNotResolve) {
  ConfigTree config;
  VQ_EXPECT_IN_NAMESPACES(true, [] {
    BindText("/etc/nsswitch.conf", "hosts: files\n");
    BindText("/etc/hosts", "127.0.0.1 localhost\n");
    Shell("hostname lonely");
    Failures f;
    HostInfo info(0);
    const vq::zel::osdep::HostEntry entry = info.GetLocalHostEntry();
    f.ExpectEq(std::string(entry.Get().h_name), std::string("lonely"), "fallback name");
    const Vector<uint32_t> addresses = entry.GetIPv4Addresses();
    f.Expect(addresses.Size() == 1 && addresses[0] == inet_addr("127.0.0.1"), "127.0.0.1");
    f.ExpectEq(Texts(info.GetHostNames()), std::string("localhost lonely"), "names");
    return f.Text();
  });
}

// Foreign names are looked up once and then answered from the queue of names found not local,
// which keeps the 50 most recent.
TEST(HostInfo, NonLocalNamesAreRemembered) {
  ConfigTree config;
  VQ_EXPECT_IN_NAMESPACES(true, [] {
    Shell("ip link add eth0 type veth peer name peer0");
    Shell("ip link set eth0 address 00:80:2f:aa:bb:cc addrgenmode none");
    Shell("ip addr add 10.0.0.2/24 dev eth0");
    BindText("/etc/nsswitch.conf", "hosts: files\n");
    // me.example has the address of eth0; peer.example resolves too, but to an address no adapter
    // has. Both kinds of foreign name, resolved and unresolved, are remembered.
    BindText("/etc/hosts", "127.0.0.1 localhost\n10.0.0.2 me.example\n10.0.0.99 peer.example\n");
    Failures f;
    HostInfo info(1);
    f.Expect(info.IsLocalHostName(WideString(L"me.example")), "resolves to a local address");
    f.Expect(!info.IsLocalHostName(WideString(L"peer.example")), "foreign");
    f.Expect(!info.IsLocalHostName(WideString(L"nowhere.invalid")), "does not resolve");

    // From now on peer.example would be local, but it is answered from the queue.
    RewriteBoundText("/etc/hosts", "127.0.0.1 localhost\n10.0.0.2 me.example peer.example\n");
    // The upper-case spelling also shows that the queue is searched without regard to case.
    f.Expect(!info.IsLocalHostName(WideString(L"PEER.example")), "answered from the queue");
    // Fifty new foreign names fill the queue with n0 to n49 and so push out peer.example.
    for (int i = 0; i < 50; ++i) {
      info.IsLocalHostName(WideString(NarrowString(("n" + std::to_string(i) + ".invalid").c_str())));
    }
    f.Expect(info.IsLocalHostName(WideString(L"peer.example")), "dropped from the queue: looked up");
    f.Expect(Texts(info.GetHostNames()).find("peer.example") != std::string::npos, "joined");
    return f.Text();
  });
}
