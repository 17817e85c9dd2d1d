/*
 * Exercises IPAddress from text parsing and printing through classification, conversion between
 * families, ordering, socket addresses and the flattened record form. The system's inet_pton,
 * inet_ntop and inet_addr serve as the reference where they apply. Failing input is checked for
 * the state it leaves behind as well as for the exception, including the line number the exception
 * reports. Equality ignores the scope id, so tests that care about it compare it separately.
 */
#include "vq/zel/osdep/IPAddress.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstring>
#include <string>
#include <vector>

#include "vq/zel/Vector.h"
#include "vq/zel/exception.h"
#include "vq/zel/osdep/tests/Namespaces.h"

using vq::zel::NarrowString;
using vq::zel::Vector;
using vq::zel::WideString;
using vq::zel::osdep::IPAddress;
using vq::zel::testing::Failures;
using vq::zel::testing::Shell;

namespace {

std::string Narrow(const WideString& s) { return std::string(NarrowString(s).Data()); }

// A failed parse is reported but the test goes on with the empty address that TryParse leaves.
// Empty text is accepted, so Parsed("") is a way to get the empty address.
IPAddress Parsed(const char* text) {
  IPAddress a;
  EXPECT_TRUE(a.TryParse(text)) << text;
  return a;
}

// Copies just the bytes of the family in use, 4 or 16, so that comparing two vectors also compares
// their lengths.
std::vector<uint8_t> Bytes(const IPAddress& a) {
  return std::vector<uint8_t>(a.GetBytes(), a.GetBytes() + a.GetAddressLength());
}

// The system's reading of the same text, cut to the length of its family.
std::vector<uint8_t> Pton(int family, const char* text) {
  uint8_t b[16];
  EXPECT_EQ(inet_pton(family, text, b), 1) << text;
  return std::vector<uint8_t>(b, b + (family == AF_INET ? 4 : 16));
}

}  // namespace

TEST(IPAddress, ParsesWhatTheSystemParses) {
  // Each text, its family, and the text form it prints.
  struct Case {
    const char* text;
    int family;
    const char* printed;
  } cases[] = {
      {"192.168.0.1", AF_INET, "192.168.0.1"},
      {"0.0.0.0", AF_INET, "0.0.0.0"},
      {"255.255.255.255", AF_INET, "255.255.255.255"},
      {"::", AF_INET6, "::"},
      {"::1", AF_INET6, "::1"},
      {"1::", AF_INET6, "1::"},
      {"1:2:3:4:5:6:7:8", AF_INET6, "1:2:3:4:5:6:7:8"},
      {"::ffff:192.168.0.1", AF_INET6, "::ffff:c0a8:1"},
      {"2001:DB8:0:0:1:0:0:1", AF_INET6, "2001:db8::1:0:0:1"},
      {"1:0:2:3:4:5:6:7", AF_INET6, "1:0:2:3:4:5:6:7"},
      {"0:0:0:0:0:0:0:1", AF_INET6, "::1"},
      {"1:0:0:2:0:0:0:3", AF_INET6, "1:0:0:2::3"},
      {"1:0:0:2:0:0:3:4", AF_INET6, "1::2:0:0:3:4"},
      {"fe80::aBcD:0012", AF_INET6, "fe80::abcd:12"},
      {"1:2:3::4:5:6:7", AF_INET6, "1:2:3:0:4:5:6:7"},  // a single zero group is never "::"
      {"1:2:3:4:5::1.2.3.4", AF_INET6, "1:2:3:4:5:0:102:304"},
      {"::1.2.3.4", AF_INET6, "::102:304"},
      {"ff02::1", AF_INET6, "ff02::1"},
  };
  for (const Case& c : cases) {
    IPAddress a;
    ASSERT_TRUE(a.TryParse(c.text)) << c.text;
    EXPECT_EQ(a.GetFamily(), c.family == AF_INET ? IPAddress::kFamilyIPv4 : IPAddress::kFamilyIPv6);
    // Parsing is checked against the system here, before printing, so a fault in one cannot hide
    // behind the other.
    EXPECT_EQ(Bytes(a), Pton(c.family, c.text)) << c.text;
    EXPECT_EQ(Narrow(a.ToString()), c.printed) << c.text;
    // The printed form reads back as the same address, as does the system's own text form.
    IPAddress back;
    EXPECT_TRUE(back.TryParse(NarrowString(a.ToString()))) << c.printed;
    EXPECT_EQ(back, a);
    char system[INET6_ADDRSTRLEN];
    // The system may print the same address differently, for example with a dotted tail, and that
    // form must be readable too.
    ASSERT_NE(inet_ntop(c.family, a.GetBytes(), system, sizeof system), nullptr);
    EXPECT_TRUE(back.TryParse(system)) << system;
    EXPECT_EQ(back, a) << system;
  }
  IPAddress empty = Parsed("1.2.3.4");
  EXPECT_TRUE(empty.TryParse(""));
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_TRUE(empty.ToString().IsEmpty());
}

// Numbers are digits only: signs, blanks and "0x", which a general integer parser accepts, are
// refused, as is every malformed shape.
TEST(IPAddress, RefusesMalformedText) {
  const char* cases[] = {
      "256.1.1.1",  "1.2.3",       "1..2.3",     "1.2.3.4.5",   ".1.2.3",       "1.2.3.",
      "+1.2.3.4",   "1.2.3.-4",    "1.-0.3.4",   " 1.2.3.4",    "1.2.3.4 ",     "0x1.2.3.4",
      "1.2.3.0x4",  "1.2.3.4x",    "1,2,3,4",    "1.2.3.4%lo",  "1.2.3.99999999999",
      "1::2::3",    "1:2:3:4:5:6:7", "12345::1", "1:2:3:4:5:6:7:8:9", ":::", "1:::2",
      "::+1",       "::-1",        "::0x1",      "0x1::",       ":: 1",         "::1 ",
      "g::1",       ":1::2",       "1::2:",      ":1:2:3:4:5:6:7", "1:2:3:4:5:6:7:",
      "1.2.3.4::",  "::1.2.3",     "::1.2.3.4:1", "1:2:3:4:5:6::1.2.3.4", "::256.1.1.1",
      "fe80::1%",   "fe80::1%-2",  "fe80::1%+2", "fe80::1%0x2", "fe80::1%no-such-if0",
      "fe80::1%4294967296", "%lo", ":",         "1.2.3.4:80",
  };
  for (const char* text : cases) {
    // Starts with a real address, so that finding it empty afterwards proves the failed parse
    // cleared it.
    IPAddress a = Parsed("10.0.0.1");
    EXPECT_FALSE(a.TryParse(text)) << text;
    EXPECT_TRUE(a.IsEmpty()) << text;  // a failed parse leaves the address empty
    try {
      // Parse refuses the same texts as TryParse but throws, with one fixed line and file for all
      // of them.
      a.Parse(text);
      ADD_FAILURE() << "Parse accepted " << text;
    } catch (const vq::zel::exception::InvalidArgument& e) {
      EXPECT_EQ(e.GetLine(), 302);
      EXPECT_STREQ(e.GetFile(), "vq/zel/osdep/IPAddress");
    }
  }
  // A NUL inside the text ends nothing: the whole text must be an address.
  IPAddress a;
  // The length 8 takes in the NUL after the seven visible characters. In the next text the NUL
  // follows "lo", where a C string lookup would stop and find the interface.
  EXPECT_FALSE(a.TryParse(NarrowString("1.2.3.4\0", 8)));
  EXPECT_FALSE(a.TryParse(NarrowString("fe80::1%lo\0x", 12)));
  EXPECT_TRUE(a.TryParse(WideString(L"fe80::1")));
  // A wide character with no place in an address makes the text malformed; it is not dropped or
  // replaced.
  EXPECT_FALSE(a.TryParse(WideString(L"fe80::\u00e91")));
}

TEST(IPAddress, ZonesAndScopes) {
  const uint32_t lo = if_nametoindex("lo");
  ASSERT_NE(lo, 0u);
  // A numeric zone is taken as it is, whether or not such an interface exists. It is printed with
  // true because interface 7 might exist here and then print by name.
  IPAddress a = Parsed("fe80::1%7");
  EXPECT_EQ(a.GetScopeId(), 7u);
  EXPECT_EQ(Narrow(a.ToString(true)), "fe80::1%7");
  a = Parsed("fe80::1%lo");
  EXPECT_EQ(a.GetScopeId(), lo);
  EXPECT_EQ(Narrow(a.ToString()), "fe80::1%lo");
  EXPECT_EQ(Narrow(a.ToString(true)), "fe80::1%" + std::to_string(lo));
  a.SetScopeId(4000000000u);  // no interface has it: printed as a number
  EXPECT_EQ(Narrow(a.ToString()), "fe80::1%4000000000");
  // Two addresses that differ only in scope are equal.
  EXPECT_EQ(Parsed("fe80::1%7"), Parsed("fe80::1%lo"));
}

// An interface name prints in lower case, like the rest of the text.
TEST(IPAddress, ZoneNamesAnInterface) {
  VQ_EXPECT_IN_NAMESPACES(false, [] {
    Shell("ip link add Eth0X type veth peer name peer0");
    Failures f;
    // Taken with the exact spelling, since the system distinguishes upper and lower case in
    // interface names.
    const uint32_t index = if_nametoindex("Eth0X");
    IPAddress a;
    f.Expect(a.TryParse("fe80::1%Eth0X"), "zone by name");
    f.ExpectEq(a.GetScopeId(), index, "scope is the index");
    f.ExpectEq(Narrow(a.ToString()), std::string("fe80::1%eth0x"), "lower-case zone");
    return f.Text();
  });
}

TEST(IPAddress, Classification) {
  struct Case {
    const char* text;
    bool loopback, linkLocal, multicast, mapped, allNodes, any;
  } cases[] = {
      {"127.0.0.5", true, false, false, false, false, false},
      {"::1", true, false, false, false, false, false},
      {"::2", false, false, false, false, false, false},
      {"169.254.3.4", false, true, false, false, false, false},
      {"169.255.3.4", false, false, false, false, false, false},
      {"fe80::1", false, true, false, false, false, false},
      {"febf::1", false, true, false, false, false, false},
      {"fec0::1", false, false, false, false, false, false},
      {"224.0.0.1", false, false, true, false, false, false},
      {"239.255.255.255", false, false, true, false, false, false},
      {"240.0.0.1", false, false, false, false, false, false},
      {"ff05::2", false, false, true, false, false, false},
      {"ff02::1", false, false, true, false, true, false},
      {"ff02::101", false, false, true, false, false, false},
      {"255.255.255.255", false, false, false, false, true, false},
      {"::ffff:10.1.2.3", false, false, false, true, false, false},
      {"0.0.0.0", false, false, false, false, false, true},
      {"::", false, false, false, false, false, true},
  };
  for (const Case& c : cases) {
    const IPAddress a = Parsed(c.text);
    EXPECT_EQ(a.IsLoopback(), c.loopback) << c.text;
    EXPECT_EQ(a.IsLinkLocal(), c.linkLocal) << c.text;
    EXPECT_EQ(a.IsMulticast(), c.multicast) << c.text;
    EXPECT_EQ(a.IsIPv4Mapped(), c.mapped) << c.text;
    EXPECT_EQ(a.IsAllNodes(), c.allNodes) << c.text;
    EXPECT_EQ(a.IsAny(), c.any) << c.text;
  }
  const IPAddress empty;
  EXPECT_FALSE(empty.IsAny() || empty.IsLoopback() || empty.IsMulticast());
  EXPECT_EQ(IPAddress::IPv4Any(), Parsed("0.0.0.0"));
  EXPECT_EQ(IPAddress::IPv4Loopback(), Parsed("127.0.0.1"));
  EXPECT_EQ(IPAddress::IPv4Broadcast(), Parsed("255.255.255.255"));
  EXPECT_EQ(IPAddress::IPv6Any(), Parsed("::"));
  EXPECT_EQ(IPAddress::IPv6Loopback(), Parsed("::1"));
  EXPECT_EQ(IPAddress::IPv6AllNodes(), Parsed("ff02::1"));
}

TEST(IPAddress, FamilyMapping) {
  // Three IPv6 addresses have a fixed IPv4 counterpart and mapped ones give up their last four
  // bytes. An ordinary IPv6 address cannot be converted and must stay as it was.
  struct Case {
    const char* from;
    bool toV4;
    const char* v4;  // the result of ToIPv4 (unchanged when it fails)
  } toV4[] = {
      {"::", true, "0.0.0.0"},           {"::1", true, "127.0.0.1"},
      {"ff02::1", true, "255.255.255.255"}, {"::ffff:10.1.2.3", true, "10.1.2.3"},
      {"10.1.2.3", true, "10.1.2.3"},    {"2001:db8::1", false, "2001:db8::1"},
  };
  for (const Case& c : toV4) {
    IPAddress a = Parsed(c.from);
    EXPECT_EQ(a.ToIPv4(), c.toV4) << c.from;
    EXPECT_EQ(Narrow(a.ToString()), c.v4) << c.from;
  }
  const struct {
    const char* from;
    const char* v6;
  } toV6[] = {
      {"0.0.0.0", "::"},           {"127.0.0.5", "::1"},      {"255.255.255.255", "ff02::1"},
      {"10.1.2.3", "::ffff:a01:203"}, {"fe80::1", "fe80::1"},
  };
  for (const auto& c : toV6) {
    IPAddress a = Parsed(c.from);
    EXPECT_TRUE(a.ToIPv6()) << c.from;
    EXPECT_EQ(Narrow(a.ToString()), c.v6) << c.from;
  }
  // IPv4 addresses have no scope, so the 9 must not survive the conversion.
  IPAddress scoped = Parsed("::ffff:1.2.3.4%9");
  EXPECT_TRUE(scoped.ToIPv4());
  EXPECT_EQ(scoped.GetScopeId(), 0u);
  IPAddress empty;
  // Without a family there is nothing to convert, so both directions fail and leave the address
  // empty.
  EXPECT_FALSE(empty.ToIPv4());
  EXPECT_FALSE(empty.ToIPv6());
  EXPECT_TRUE(empty.IsEmpty());
}

TEST(IPAddress, ComparisonOrdersByFamilyThenBytes) {
  EXPECT_LT(IPAddress(), Parsed("0.0.0.0"));
  // The family decides first: the highest IPv4 address is still less than the lowest IPv6 one.
  EXPECT_LT(Parsed("255.255.255.255"), Parsed("::"));
  EXPECT_LT(Parsed("10.0.0.2"), Parsed("10.0.0.10"));
  // As a signed byte 200 would be -56 and so less than 9.
  EXPECT_LT(Parsed("9.0.0.0"), Parsed("200.0.0.0"));  // bytes compare unsigned
  EXPECT_LT(Parsed("::1"), Parsed("ff00::"));
  EXPECT_EQ(Parsed("1.2.3.4").Compare(Parsed("1.2.3.4")), 0);
  // The last four bytes agree, but the families differ.
  EXPECT_NE(Parsed("::1.2.3.4"), Parsed("1.2.3.4"));
}

TEST(IPAddress, BytesAndUInt32) {
  const uint8_t v4[4] = {0xC0, 0xA8, 0x00, 0x01};
  const IPAddress a(v4, 4, IPAddress::kFamilyIPv4);
  EXPECT_EQ(a, Parsed("192.168.0.1"));
  uint32_t expected;
  // Copied, not computed: the integer holds the bytes in network order whatever the byte order of
  // the machine, just as inet_addr returns them.
  std::memcpy(&expected, v4, 4);
  EXPECT_EQ(a.ToUInt32(), expected);
  EXPECT_EQ(a.ToUInt32(), inet_addr("192.168.0.1"));

  struct Bad {
    uint32_t length;
    int32_t family;
    int32_t line;
  } bad[] = {{4, 0, 247}, {4, 3, 247}, {16, -1, 247}, {16, 1, 251}, {4, 2, 251}, {0, 1, 251}};
  const uint8_t bytes[16] = {};
  for (const Bad& b : bad) {
    try {
      IPAddress(bytes, b.length, b.family);
      ADD_FAILURE() << b.length << " " << b.family;
    } catch (const vq::zel::exception::InvalidArgument& e) {
      EXPECT_EQ(e.GetLine(), b.line);
    }
  }
  // Only an IPv4 address fits 32 bits. The empty text stands for the empty address, which is
  // refused in the same way as IPv6.
  for (const char* text : {"::1", ""}) {
    try {
      Parsed(text).ToUInt32();
      ADD_FAILURE() << text;
    } catch (const vq::zel::exception::InvalidOperation& e) {
      EXPECT_EQ(e.GetLine(), 579);
    }
  }
}

TEST(IPAddress, SocketAddresses) {
  // Large enough and suitably aligned for the socket address of either family.
  sockaddr_storage storage;
  sockaddr* sa = reinterpret_cast<sockaddr*>(&storage);

  IPAddress v6 = Parsed("fe80::1%9");
  // Filled with a pattern so that the zero port below was demonstrably written and not left over.
  std::memset(&storage, 0xAA, sizeof storage);
  EXPECT_EQ(v6.ToSocketAddress(sa, sizeof storage), sizeof(sockaddr_in6));
  const sockaddr_in6* in6 = reinterpret_cast<const sockaddr_in6*>(&storage);
  EXPECT_EQ(in6->sin6_family, AF_INET6);
  EXPECT_EQ(in6->sin6_port, 0);
  EXPECT_EQ(in6->sin6_scope_id, 9u);
  EXPECT_EQ(IPAddress(sa, sizeof(sockaddr_in6)), v6);
  // Checked by itself, since the comparison above would pass with a lost scope.
  EXPECT_EQ(IPAddress(sa, sizeof(sockaddr_in6)).GetScopeId(), 9u);

  const IPAddress v4 = Parsed("10.1.2.3");
  // Exactly the needed size is enough; the table below shows that one byte less is refused.
  EXPECT_EQ(v4.ToSocketAddress(sa, sizeof(sockaddr_in)), sizeof(sockaddr_in));
  EXPECT_EQ(reinterpret_cast<const sockaddr_in*>(&storage)->sin_addr.s_addr, inet_addr("10.1.2.3"));
  EXPECT_EQ(IPAddress(sa, sizeof(sockaddr_in)), v4);

  std::memset(&storage, 0xAA, sizeof storage);
  // The empty address becomes an AF_UNSPEC entry. The result is the size of a sockaddr_in, but the
  // whole buffer is cleared, up to its last byte.
  EXPECT_EQ(IPAddress().ToSocketAddress(sa, sizeof storage), sizeof(sockaddr_in));
  EXPECT_EQ(sa->sa_family, AF_UNSPEC);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(&storage)[sizeof storage - 1], 0);  // all zeroed
  // AF_UNSPEC reads back as the empty address, so the empty value survives the round trip.
  EXPECT_TRUE(IPAddress(sa, sizeof storage).IsEmpty());

  // The first three rows write into a buffer one byte too short, the others read from a raw socket
  // address. A length of 1 cannot even hold the family, so it reports the same line as an
  // unsupported family.
  struct Bad {
    const char* address;  // null: a raw socket address of the given family
    int family;
    uint32_t length;
    int32_t line;
  } bad[] = {
      {"1.2.3.4", 0, sizeof(sockaddr_in) - 1, 592},
      {"::1", 0, sizeof(sockaddr_in6) - 1, 604},
      {"", 0, sizeof(sockaddr_in) - 1, 621},
      {nullptr, AF_INET, sizeof(sockaddr_in) - 1, 266},
      {nullptr, AF_INET6, sizeof(sockaddr_in6) - 1, 277},
      {nullptr, AF_UNIX, sizeof storage, 295},
      {nullptr, AF_INET, 1, 295},  // too short to hold its family
  };
  for (const Bad& b : bad) {
    try {
      if (b.address != nullptr) {
        Parsed(b.address).ToSocketAddress(sa, b.length);
      } else {
        // Only the family is set, so the refusal depends on it and the length and not on bytes
        // from an earlier row.
        std::memset(&storage, 0, sizeof storage);
        sa->sa_family = static_cast<sa_family_t>(b.family);
        IPAddress(sa, b.length);
      }
      ADD_FAILURE() << "line " << b.line;
    } catch (const vq::zel::exception::InvalidArgument& e) {
      EXPECT_EQ(e.GetLine(), b.line);
    }
  }
}

TEST(IPAddress, FlattenedRecordBytes) {
  IPAddress v6 = Parsed("2001:db8::1");
  // Four different bytes, so the expected record shows their order: the scope is stored lowest
  // byte first, as 4, 3, 2, 1.
  v6.SetScopeId(0x01020304);
  uint8_t buffer[32];
  uint8_t* cursor = buffer;
  v6.Flatten(cursor, buffer + sizeof buffer);
  ASSERT_EQ(cursor - buffer, 24);
  // The size counts the whole record: 4 header bytes, 16 address bytes and 4 scope bytes make 24.
  // The fourth byte is the family, 2 here, 1 for IPv4 and 0 for the empty address.
  const uint8_t expected[24] = {24, 0, 0, 2, 0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0,
                                0,  0, 0, 0, 0,    0,    0,    1,    4, 3, 2, 1};
  EXPECT_EQ(std::memcmp(buffer, expected, 24), 0);

  cursor = buffer;
  // The end pointer leaves exactly the 8 bytes an IPv4 record needs; it has no scope id.
  Parsed("192.168.0.1").Flatten(cursor, buffer + 8);
  const uint8_t expected4[8] = {8, 0, 0, 1, 192, 168, 0, 1};
  EXPECT_EQ(std::memcmp(buffer, expected4, 8), 0);
  cursor = buffer;
  IPAddress().Flatten(cursor, buffer + 4);
  const uint8_t expectedEmpty[4] = {4, 0, 0, 0};
  EXPECT_EQ(std::memcmp(buffer, expectedEmpty, 4), 0);

  cursor = buffer;
  // One byte short of 24. The cursor must not move, so the caller still knows where the record
  // would have begun.
  EXPECT_THROW(v6.Flatten(cursor, buffer + 23), vq::zel::exception::BufferOverflow);
  EXPECT_EQ(cursor, buffer);
}

// Records read one after another each leave the cursor at the start of the next, whatever follows:
// an IPv6 record is read with its scope id and never reads past its own size.
TEST(IPAddress, UnflattenKeepsTheCursorOnRecordBoundaries) {
  Vector<IPAddress> list;
  IPAddress v6 = Parsed("fe80::1%5");
  list.PushBack(v6);
  list.PushBack(Parsed("10.0.0.1"));
  list.PushBack(IPAddress());
  list.PushBack(Parsed("::1"));
  const uint32_t size = list.FlattenedSize();
  // The list puts 4 bytes before its first record; with the four records that makes 64.
  ASSERT_EQ(size, 4u + 24 + 8 + 4 + 24);
  std::vector<uint8_t> buffer(size + 7, 0xEE);  // trailing bytes that belong to someone else
  uint8_t* out = buffer.data();
  list.Flatten(out, buffer.data() + buffer.size());
  ASSERT_EQ(out - buffer.data(), static_cast<ptrdiff_t>(size));

  Vector<IPAddress> back;
  const uint8_t* in = buffer.data();
  back.Unflatten(in, buffer.data() + buffer.size());
  // Stopping here leaves the seven trailing bytes alone, so the caller can read on from the
  // cursor.
  EXPECT_EQ(in - buffer.data(), static_cast<ptrdiff_t>(size));
  ASSERT_EQ(back.Size(), 4u);
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(back[i], list[i]) << i;
    // The equality above ignores scopes, so a lost 5 would show only here.
    EXPECT_EQ(back[i].GetScopeId(), list[i].GetScopeId()) << i;
  }

  // One IPv6 record followed by more bytes than its scope id.
  const uint8_t* cursor = buffer.data() + 4;
  IPAddress one;
  // Starts behind the 4 leading bytes of the list. The size in the record, not the space left in
  // the buffer, decides where it ends.
  one.Unflatten(cursor, buffer.data() + buffer.size());
  EXPECT_EQ(cursor, buffer.data() + 4 + 24);
  EXPECT_EQ(one.GetScopeId(), 5u);
}

TEST(IPAddress, UnflattenRefusesBadRecords) {
  // The cases cover input that ends too early, at each part of a record, and sizes that do not fit
  // the family: 8 is right only for IPv4, 24 only for IPv6 and 4 only for the empty address.
  struct Case {
    std::vector<uint8_t> bytes;
    const char* what;
  } cases[] = {
      {{}, "nothing"},
      {{8}, "half a size"},
      {{8, 0, 0, 1, 1, 2, 3}, "IPv4 record cut short"},
      {{24, 0, 0, 2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, "no scope id"},
      {{8, 0, 0, 2, 1, 2, 3, 4}, "IPv6 family in an IPv4-sized record"},
      {{24, 0, 0, 1, 1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "IPv4 in 24"},
      {{2, 0, 0, 0}, "size below the header"},
      {{8, 0, 0, 0, 0, 0, 0, 0}, "empty address with a body"},
  };
  for (const Case& c : cases) {
    // The address and the cursor are both compared after the throw: a refused record must change
    // neither.
    IPAddress a = Parsed("10.9.8.7");
    const uint8_t* begin = c.bytes.data();
    const uint8_t* cursor = begin;
    EXPECT_THROW(a.Unflatten(cursor, begin + c.bytes.size()),
                 vq::zel::exception::DeserializationError)
        << c.what;
    EXPECT_EQ(cursor, begin) << c.what;
    EXPECT_EQ(a, Parsed("10.9.8.7")) << c.what;
  }
  // An unknown family gives the empty address and skips its record.
  const uint8_t unknown[] = {6, 0, 0, 9, 0xAB, 0xCD, 4, 0, 0, 0};
  // The first record has size 6, a header and two body bytes, with the unknown family 9. The
  // second is a bare header, the empty address, so the cursor goes to 6 and then to 10.
  const uint8_t* cursor = unknown;
  IPAddress a = Parsed("10.9.8.7");
  a.Unflatten(cursor, unknown + sizeof unknown);
  EXPECT_TRUE(a.IsEmpty());
  EXPECT_EQ(cursor, unknown + 6);
  a.Unflatten(cursor, unknown + sizeof unknown);
  EXPECT_EQ(cursor, unknown + sizeof unknown);
}
