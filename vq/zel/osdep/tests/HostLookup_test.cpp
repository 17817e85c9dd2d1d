/*
 * Resolves names through HostLookup and checks the addresses, the canonical names and the
 * HostEntry built from them, then tests HostEntry copies, interface name conversion and the local
 * host name. Numeric names run directly, while tests that need a hosts file or a host name of
 * their own run in namespaces. There failures are collected as text and returned, because the code
 * runs in a child.
 */
#include "vq/zel/osdep/HostLookup.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>

#include <cstring>
#include <string>

#include "vq/zel/osdep/HostEntry.h"
#include "vq/zel/osdep/InterfaceNames.h"
#include "vq/zel/osdep/LocalHostName.h"
#include "vq/zel/osdep/OSException.h"
#include "vq/zel/osdep/tests/Namespaces.h"

using vq::zel::NarrowString;
using vq::zel::Vector;
using vq::zel::WideString;
using vq::zel::osdep::HostEntry;
using vq::zel::osdep::HostLookup;
using vq::zel::osdep::IPAddress;
using vq::zel::osdep::NotResolvedException;
using vq::zel::testing::BindText;
using vq::zel::testing::Failures;
using vq::zel::testing::Shell;

namespace {

std::string Text(const IPAddress& a) { return std::string(NarrowString(a.ToString(true)).Data()); }

// Gives "" for an empty list; also used in failure messages to show what was really found.
std::string Texts(const Vector<IPAddress>& list) {
  std::string all;
  for (uint32_t i = 0; i < list.Size(); ++i) all += (i > 0 ? " " : "") + Text(list[i]);
  return all;
}

// A name service that answers from the given hosts file only, in the child's mount namespace.
void HostsFileOnly(const std::string& hosts) {
  // Leaves the hosts file as the only source, so results do not depend on a network or a DNS
  // server.
  BindText("/etc/nsswitch.conf", "hosts: files\n");
  BindText("/etc/hosts", hosts);
}

}  // namespace

TEST(HostLookup, NumericAndLoopbackNames) {
  HostLookup v4("127.0.0.1", 0);
  EXPECT_EQ(Texts(v4.GetAddresses()), "127.0.0.1");
  EXPECT_EQ(Text(v4.GetFirstAddress()), "127.0.0.1");
  EXPECT_EQ(Text(v4.GetPreferredAddress()), "127.0.0.1");
  HostLookup v6(WideString(L"::1"), 0);
  EXPECT_EQ(Text(v6.GetPreferredAddress()), "::1");
  // An IPv6 result adds nothing to the IPv4 list of the entry, which is then empty, not an error.
  EXPECT_TRUE(v6.GetHostEntry().GetIPv4Addresses().IsEmpty());
  HostLookup canonical(NarrowString("127.0.0.1"), HostLookup::kCanonicalName);
  // A numeric name has no other name to find, so its own text comes back as the canonical one.
  ASSERT_EQ(canonical.GetCanonicalNames().Size(), 1u);
  EXPECT_STREQ(canonical.GetHostEntry().Get().h_name, "127.0.0.1");
}

TEST(HostLookup, NamesThatDoNotResolveThrow) {
  // Each lookup is wrapped in a function so that it throws inside the try block, not while the
  // table is built. The length 15 covers the nine letters of localhost, the NUL and the five
  // characters after it; without it the text would end at the NUL.
  const struct {
    const char* what;
    std::function<void()> lookup;
  } cases[] = {
      {"IPv6 text with IPv4 only", [] { HostLookup("::1", HostLookup::kIPv4Only); }},
      // A NUL must not cut the name down to one that resolves.
      {"embedded NUL", [] { HostLookup(NarrowString("localhost\0.evil", 15), 0); }},
      {"unconvertible wide name", [] { HostLookup(WideString(L"127.0.0.\u20ac"), 0); }},
      {"null name", [] { HostLookup(static_cast<const char*>(nullptr), 0); }},
  };
  for (const auto& c : cases) {
    try {
      c.lookup();
      ADD_FAILURE() << c.what;
    } catch (const NotResolvedException& e) {
      // Whatever the cause, the exception carries the same line, file and code, so these are fixed
      // values that callers can compare.
      EXPECT_EQ(e.GetLine(), 305) << c.what;
      EXPECT_STREQ(e.GetFile(), "vq/zel/osdep/HostLookup");
      EXPECT_EQ(e.GetCode(), -1);
    }
  }
}

TEST(HostLookup, NamesFromTheHostsFile) {
  VQ_EXPECT_IN_NAMESPACES(true, [] {
    HostsFileOnly(
        "127.0.0.1 localhost\n"
        "10.1.1.1 multi.example multi\n"
        "2001:db8::5 multi.example multi\n"
        "10.1.1.2 multi.example multi\n");
    Failures f;
    HostLookup lookup("multi", HostLookup::kCanonicalName);
    const Vector<IPAddress> all = lookup.GetAddresses();
    f.ExpectEq(all.Size(), 3u, "three results: " + Texts(all));
    IPAddress lastIPv4;
    for (uint32_t i = 0; i < all.Size(); ++i) {
      if (all[i].GetFamily() == IPAddress::kFamilyIPv4) lastIPv4 = all[i];
    }
    f.ExpectEq(lookup.GetPreferredAddress(), lastIPv4, "preferred is the last IPv4 result");
    f.ExpectEq(lookup.GetFirstAddress(), all[0], "first");
    const HostEntry& entry = lookup.GetHostEntry();
    f.ExpectEq(std::string(entry.Get().h_name), std::string("multi.example"), "canonical name");
    // The entry has one address type, so of the three results it takes the two IPv4 ones and
    // leaves out 2001:db8::5.
    f.ExpectEq(entry.Get().h_addrtype, AF_INET, "type");
    f.ExpectEq(entry.GetIPv4Addresses().Size(), 2u, "the IPv4 results");
    // The second call returns the same object, so the reference taken above still names the
    // current entry.
    f.Expect(&lookup.GetHostEntry() == &entry, "built once");

    HostLookup v4only("multi", HostLookup::kIPv4Only);
    f.ExpectEq(v4only.GetAddresses().Size(), 2u, "IPv4 only: " + Texts(v4only.GetAddresses()));
    try {
      HostLookup("no-such-host.invalid", 0);
      // Reached only when the lookup did not throw; the empty handler below is the expected way
      // out.
      f.Expect(false, "an unknown name resolved");
    } catch (const NotResolvedException&) {
    }
    return f.Text();
  });
}

TEST(HostEntry, CopiesAreDeep) {
  char name[] = "host.example";
  char alias1[] = "host";
  char alias2[] = "h";
  char* aliases[] = {alias1, alias2, nullptr};
  uint32_t a1 = inet_addr("10.0.0.1"), a2 = inet_addr("10.0.0.2");
  char* addresses[] = {reinterpret_cast<char*>(&a1), reinterpret_cast<char*>(&a2), nullptr};
  // A hostent is a plain C struct that only points at its data, so every field is set by hand and
  // the two lists end with null.
  hostent source;
  source.h_name = name;
  source.h_aliases = aliases;
  source.h_addrtype = AF_INET;
  source.h_length = 4;
  source.h_addr_list = addresses;

  HostEntry copy(source);
  // The source is spoiled right after the first copy: any pointer still shared with it would show
  // up below. The minus one spares the closing NUL.
  std::memset(name, 'x', sizeof name - 1);
  alias1[0] = 'X';
  a1 = 0;
  HostEntry assigned;
  // Copy, assignment and copy construction form a chain, so a shallow step anywhere in it would
  // reach the last object.
  assigned = copy;
  const HostEntry copied(assigned);
  // The casts give all the pointers one type, which a braced list in a range loop needs.
  for (const HostEntry* e : {static_cast<const HostEntry*>(&copy), static_cast<const HostEntry*>(&assigned), &copied}) {
    const hostent& h = e->Get();
    EXPECT_STREQ(h.h_name, "host.example");
    ASSERT_NE(h.h_aliases[0], nullptr);
    EXPECT_STREQ(h.h_aliases[0], "host");
    EXPECT_STREQ(h.h_aliases[1], "h");
    EXPECT_EQ(h.h_aliases[2], nullptr);
    EXPECT_EQ(h.h_length, 4);
    uint32_t first;
    // The list holds char pointers, which need not be aligned for a uint32_t, hence memcpy.
    std::memcpy(&first, h.h_addr_list[0], 4);
    EXPECT_EQ(first, inet_addr("10.0.0.1"));
    EXPECT_EQ(h.h_addr_list[2], nullptr);
    EXPECT_EQ(e->GetIPv4Addresses().Size(), 2u);
    EXPECT_EQ(e->GetAliases().Size(), 2u);
  }

  const HostEntry one("box", inet_addr("127.0.0.1"));
  EXPECT_STREQ(one.Get().h_name, "box");
  // Without aliases the list still exists and holds just its closing null, so callers can walk it.
  EXPECT_EQ(one.Get().h_aliases[0], nullptr);
  ASSERT_EQ(one.GetIPv4Addresses().Size(), 1u);
  EXPECT_EQ(one.GetIPv4Addresses()[0], inet_addr("127.0.0.1"));
}

TEST(InterfaceNames, ConvertBothWays) {
  const uint32_t lo = if_nametoindex("lo");
  ASSERT_NE(lo, 0u);
  // A value that is not the answer, so the test sees that the call really wrote the index.
  uint32_t index = 99;
  EXPECT_TRUE(vq::zel::osdep::InterfaceNameToIndex(NarrowString("lo"), index));
  EXPECT_EQ(index, lo);
  EXPECT_TRUE(vq::zel::osdep::InterfaceNameToIndex(WideString(L"lo"), index));
  EXPECT_EQ(index, lo);
  // An unknown name, an empty one, one with a NUL after "lo" that must not pass as lo, and one
  // longer than the system's limit for interface names. Each failure sets the index to 0.
  for (const NarrowString& bad : {NarrowString("no-such-if0"), NarrowString(""),
                                  NarrowString("lo\0x", 4), NarrowString(std::string(40, 'a').c_str())}) {
    index = 99;
    EXPECT_FALSE(vq::zel::osdep::InterfaceNameToIndex(bad, index));
    EXPECT_EQ(index, 0u);
  }
  EXPECT_FALSE(vq::zel::osdep::InterfaceNameToIndex(WideString(L"l\u00f6"), index));

  // The old text must be replaced on success and cleared on failure, so that a caller who ignores
  // the result does not go on with a stale name.
  NarrowString narrow("stale");
  WideString wide(L"stale");
  EXPECT_TRUE(vq::zel::osdep::InterfaceIndexToName(lo, narrow));
  EXPECT_STREQ(narrow.Data(), "lo");
  EXPECT_TRUE(vq::zel::osdep::InterfaceIndexToName(lo, wide));
  EXPECT_TRUE(wide == WideString(L"lo"));
  // Index 0 never names an interface.
  EXPECT_FALSE(vq::zel::osdep::InterfaceIndexToName(0, narrow));
  EXPECT_TRUE(narrow.IsEmpty());
  EXPECT_FALSE(vq::zel::osdep::InterfaceIndexToName(4000000000u, wide));
  EXPECT_TRUE(wide.IsEmpty());
}

TEST(LocalHostName, IsTheKernelsHostName) {
  VQ_EXPECT_IN_NAMESPACES(false, [] {
    Failures f;
    Shell("hostname vq-team-1234");
    f.ExpectEq(std::string(vq::zel::osdep::GetLocalHostNameNarrow().Data()),
               std::string("vq-team-1234"), "narrow");
    f.Expect(vq::zel::osdep::GetLocalHostName() == WideString(L"vq-team-1234"), "wide");
    return f.Text();
  });
}
