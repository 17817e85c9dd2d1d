/*
 * Checks a 16-byte identifier from several sides: its text form, its byte order in memory and when
 * flattened, its ordering, and the time-based values that Generate() makes. Small helpers cut a
 * value into raw bytes, timestamp and clock sequence so that generated values can be judged field
 * by field. Uniqueness is tested by collecting raw bytes from threads or forked processes in a set
 * and comparing its size with the number generated. The last two tests run in namespaces of their
 * own, where they decide which network adapters exist.
 */
#include "vq/zel/Guid.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "vq/zel/exception.h"
#include "vq/zel/osdep/HostInfo.h"
#include "vq/zel/osdep/tests/Namespaces.h"

using vq::zel::Guid;
using vq::zel::WideString;
using vq::zel::testing::Failures;
using vq::zel::testing::Shell;

namespace {

std::wstring W(const WideString& s) { return std::wstring(s.Data(), s.Length()); }

// The explicit length of 16 keeps zero bytes, so two values give equal strings exactly when all
// their bytes are equal.
std::string Bytes(const Guid& g) { return std::string(reinterpret_cast<const char*>(&g), 16); }

// Rebuilds the 60-bit time; the mask drops the version in the top four bits of Data3. Data3
// 0x11EE, Data2 0x2233 and Data1 0x44556677 give 0x01EE223344556677.
uint64_t Timestamp(const Guid& g) {
  return (static_cast<uint64_t>(g.Data3 & 0x0FFFu) << 48) | (static_cast<uint64_t>(g.Data2) << 32) |
         g.Data1;
}
// The 14-bit sequence: 0x3F removes the two variant bits, so the bytes 0x9A 0xBC give 0x1ABC.
uint16_t ClockSequence(const Guid& g) {
  return static_cast<uint16_t>((g.Data4[0] & 0x3F) << 8 | g.Data4[1]);
}

void ExpectBadString(const wchar_t* text, int32_t line) {
  Guid g;
  // Starts from a generated value, so a failing Parse that fell back to the default value would be
  // noticed too.
  g.Generate();
  const Guid before = g;
  try {
    g.Parse(WideString(text));
    ADD_FAILURE() << "accepted";
  } catch (const vq::zel::exception::BadGuidString& e) {
    EXPECT_EQ(e.GetLine(), line);
    EXPECT_STREQ(e.GetFile(), "vq/zel/Guid");
    EXPECT_EQ(e.GetCode(), static_cast<int32_t>(0x8ABC7032u));
    EXPECT_STREQ(e.what(), "Badly formatted Guid string.");
  }
  EXPECT_EQ(g, before);  // unchanged on failure
}

}  // namespace

TEST(Guid, DefaultValue) {
  const Guid g;
  EXPECT_TRUE(g.IsDefault());
  EXPECT_EQ(W(g.ToString()), L"{5DCB1616-8ADE-4496-8D70-895D84034A17}");
  // The first three fields lie in memory with their lowest byte first, so 5DCB1616 is stored as 16
  // 16 CB 5D; the last eight bytes keep the order of the text.
  const unsigned char expected[16] = {0x16, 0x16, 0xCB, 0x5D, 0xDE, 0x8A, 0x96, 0x44,
                                      0x8D, 0x70, 0x89, 0x5D, 0x84, 0x03, 0x4A, 0x17};
  EXPECT_EQ(std::memcmp(&g, expected, 16), 0);
  EXPECT_EQ(Guid::Size(), 16u);
  EXPECT_EQ(Guid(WideString(L"{5DCB1616-8ADE-4496-8D70-895D84034A17}")), g);
  // The default is a particular nonzero value, so all zeros must not count as default.
  Guid zero(WideString(L"{00000000-0000-0000-0000-000000000000}"));
  EXPECT_FALSE(zero.IsDefault());
}

TEST(Guid, ParseAndPrint) {
  const Guid upper(WideString(L"{0123ABCD-4567-89EF-FEDC-BA9876543210}"));
  EXPECT_EQ(upper.Data1, 0x0123ABCDu);
  EXPECT_EQ(upper.Data2, 0x4567);
  EXPECT_EQ(upper.Data3, 0x89EF);
  EXPECT_EQ(upper.Data4[0], 0xFE);
  EXPECT_EQ(upper.Data4[7], 0x10);
  EXPECT_EQ(Guid(WideString(L"{0123abcd-4567-89ef-fedc-ba9876543210}")), upper);
  EXPECT_EQ(W(upper.ToString()), L"{0123ABCD-4567-89EF-FEDC-BA9876543210}");
  Guid g;
  g.Parse(upper.ToString());
  EXPECT_EQ(g, upper);

  // A valid text has 38 characters. Texts of 37, 39 and 0 characters are expected to fail at one
  // throw site, and texts of the right length with wrong content at another.
  ExpectBadString(L"{0123ABCD-4567-89EF-FEDC-BA987654321}", 222);
  ExpectBadString(L"{0123ABCD-4567-89EF-FEDC-BA98765432100}", 222);
  ExpectBadString(L"", 222);
  const wchar_t* badFormat[] = {
      L"{0123ABCD-4567 89EF-FEDC-BA9876543210}", L"(0123ABCD-4567-89EF-FEDC-BA9876543210)",
      L"{0123ABCG-4567-89EF-FEDC-BA9876543210}", L"{0123ABCD-4567-89EF-FEDCBBA9876543210}",
      L"{+123ABCD-4567-89EF-FEDC-BA9876543210}", L"{0123ABCD-4567-89EF-FEDC-BA98765432 0}",
      L"{0123ABCD-4567-89EF-FEDC-BA9876543210 ", L"{0x23ABCD-4567-89EF-FEDC-BA9876543210}",
  };
  // The sign, the space and the "0x" would pass a lenient number reader such as strtoul, but here
  // every digit position must hold a hex digit.
  for (const wchar_t* text : badFormat) ExpectBadString(text, 245);
}

// Both values start as the default, so only the bytes of Data1 can decide. 0x01000002 is stored as
// 02 00 00 01 and sorts before 0x00000003, stored as 03 00 00 00, though it is the larger number.
TEST(Guid, OrderFollowsTheStoredBytes) {
  Guid a, b;
  a.Data1 = 0x00000001;
  b.Data1 = 0x00000002;
  EXPECT_LT(a, b);
  // The lowest byte of Data1 comes first in memory: it decides before the higher ones.
  a.Data1 = 0x01000002;
  b.Data1 = 0x00000003;
  EXPECT_LT(a, b);
  EXPECT_NE(a, b);
  Guid c = a;
  c.Swap(b);
  EXPECT_EQ(c.Data1, 0x00000003u);
  EXPECT_EQ(b.Data1, 0x01000002u);
  const Guid& same = c;
  c = same;  // assignment to itself keeps the value
  EXPECT_EQ(c.Data1, 0x00000003u);
}

TEST(Guid, FlattenedForm) {
  const Guid g;
  uint8_t buffer[17];
  uint8_t* cursor = buffer;
  g.Flatten(cursor, buffer + 16);
  EXPECT_EQ(cursor, buffer + 16);
  EXPECT_EQ(std::memcmp(buffer, &g, 16), 0);  // the controller's order is this host's
  // Starts from zeros, because a default value would equal g even if nothing had been read.
  Guid back(WideString(L"{00000000-0000-0000-0000-000000000000}"));
  const uint8_t* in = buffer;
  back.Unflatten(in, buffer + 16);
  EXPECT_EQ(in, buffer + 16);
  EXPECT_EQ(back, g);

  cursor = buffer;
  // One byte too few must throw before the cursor moves, so the caller can retry with the same
  // cursor.
  EXPECT_THROW(g.Flatten(cursor, buffer + 15), vq::zel::exception::BufferOverflow);
  EXPECT_EQ(cursor, buffer);
  in = buffer;
  try {
    back.Unflatten(in, buffer + 15);
    ADD_FAILURE() << "read 15 bytes as 16";
  } catch (const vq::zel::exception::DeserializationError& e) {
    EXPECT_EQ(e.GetLine(), 0);
    EXPECT_EQ(e.GetFile(), nullptr);
  }
  EXPECT_EQ(in, buffer);
}

TEST(Guid, GeneratedValuesAreVersionOneAndNow) {
  Guid a, b;
  a.Generate();
  b.Generate();
  EXPECT_NE(a, b);
  // Strictly greater: two calls in a row may not reuse the same timestamp.
  EXPECT_GT(Timestamp(b), Timestamp(a));
  for (const Guid& g : {a, b}) {
    EXPECT_EQ(g.Data3 >> 12, 1);          // version 1
    EXPECT_EQ(g.Data4[0] & 0xC0, 0x80);   // variant bits 10
  }
  // 100 ns since 1582-10-15; the Unix epoch lies 0x01B21DD213814000 after it.
  const int64_t unix = static_cast<int64_t>((Timestamp(a) - 0x01B21DD213814000ull) / 10000000u);
  // The division by 10,000,000 turned 100 ns units into seconds; five seconds are allowed for
  // rounding and a slow machine.
  EXPECT_LE(std::llabs(unix - static_cast<int64_t>(time(nullptr))), 5);
}

TEST(Guid, ThreadsNeverShareAValue) {
  constexpr int kThreads = 8, kEach = 4000;
  std::vector<std::vector<Guid>> made(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&made, t] {
      // Each thread touches only its own element, and the outer vector got its full size before
      // the threads started, so no lock is needed.
      made[t].resize(kEach);
      for (Guid& g : made[t]) g.Generate();
    });
  }
  for (std::thread& t : threads) t.join();
  std::set<std::string> all;
  for (const auto& list : made) {
    for (const Guid& g : list) all.insert(Bytes(g));
  }
  // A value made twice would be stored once and leave the set below 32000.
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kEach));
}

// Children forked from a process that already generated draw their own clock sequence, and
// processes generating at the same time never produce the same value.
TEST(Guid, ProcessesNeverShareAValue) {
  constexpr int kChildren = 4, kEach = 4000;
  Guid parentFirst;
  // Generating before the fork gives the children a copy of a generator that is already in use.
  parentFirst.Generate();
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  std::vector<int> results;
  std::vector<pid_t> pids;
  for (int c = 0; c < kChildren; ++c) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(out[0]);
      // A child must drop its own copy of the write end; otherwise its read below would never see
      // the end of the pipe.
      close(go[1]);
      char start;
      if (read(go[0], &start, 1) != 0) _exit(2);  // wait until the parent closes the pipe
      std::vector<Guid> made(kEach);
      for (Guid& g : made) g.Generate();
      const char* p = reinterpret_cast<const char*>(made.data());
      size_t left = made.size() * sizeof(Guid);
      // write may take only part of the 64000 bytes, and it blocks while the pipe is full until
      // the parent reads.
      while (left > 0) {
        const ssize_t n = write(out[1], p, left);
        if (n <= 0) _exit(3);
        p += n;
        left -= static_cast<size_t>(n);
      }
      // _exit leaves without running the exit handlers and buffers inherited from the parent test
      // process.
      _exit(0);
    }
    // With the parent's write end closed, reading ends when the child exits, even if it wrote too
    // little.
    close(out[1]);
    results.push_back(out[0]);
    pids.push_back(pid);
  }
  close(go[0]);
  close(go[1]);  // all start together
  std::vector<Guid> mine(kEach);
  for (Guid& g : mine) g.Generate();

  std::set<std::string> all;
  for (const Guid& g : mine) all.insert(Bytes(g));
  all.insert(Bytes(parentFirst));
  for (size_t c = 0; c < results.size(); ++c) {
    std::vector<Guid> theirs(kEach);
    char* p = reinterpret_cast<char*>(theirs.data());
    size_t left = theirs.size() * sizeof(Guid);
    while (left > 0) {
      const ssize_t n = read(results[c], p, left);
      if (n <= 0) break;
      p += n;
      left -= static_cast<size_t>(n);
    }
    close(results[c]);
    int status = 0;
    // Waits only after draining the pipe; a child blocked on a full pipe would never exit.
    waitpid(pids[c], &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(left, 0u);
    EXPECT_NE(ClockSequence(theirs[0]), ClockSequence(parentFirst)) << "child " << c;
    for (const Guid& g : theirs) all.insert(Bytes(g));
  }
  // Five processes with 4000 values each, plus the parent's first one, make 20001.
  EXPECT_EQ(all.size(), static_cast<size_t>((kChildren + 1) * kEach + 1));
}

TEST(Guid, NodeIsTheFirstAdapterMac) {
  VQ_EXPECT_IN_NAMESPACES(false, [] {
    Shell("ip link add eth0 type veth peer name peer0");
    Shell("ip link set eth0 address 00:80:2f:aa:bb:cc");
    Shell("ip link set peer0 address 00:80:2f:00:00:01");
    vq::zel::osdep::HostInfo::GetInstance(1)->Reload();  // forget what the parent saw
    Guid g;
    g.Generate();
    const uint8_t expected[6] = {0x00, 0x80, 0x2f, 0xaa, 0xbb, 0xcc};
    Failures f;
    // The node is the last six bytes of the value, after the two that hold variant and clock
    // sequence.
    f.Expect(std::memcmp(g.Data4 + 2, expected, 6) == 0, "node " + std::string(vq::zel::NarrowString(g.ToString()).Data()));
    return f.Text();
  });
}

TEST(Guid, NodeWithoutAnAdapterIsRandomWithTheMulticastBit) {
  VQ_EXPECT_IN_NAMESPACES(false, [] {
    vq::zel::osdep::HostInfo::GetInstance(1)->Reload();  // only loopback here
    Failures f;
    Guid a, b;
    a.Generate();
    b.Generate();
    // The lowest bit of the first node byte marks a multicast address, which a real adapter does
    // not have as its own, so a random node cannot match one.
    f.Expect((a.Data4[2] & 0x01) != 0, "multicast bit");
    f.Expect((b.Data4[2] & 0x01) != 0, "multicast bit");
    f.Expect(a != b, "distinct");
    return f.Text();
  });
}
