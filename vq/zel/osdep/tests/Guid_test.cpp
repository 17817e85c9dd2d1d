// Guid::Generate (the OS layer's part of Guid): version-1 values from the clock, the random source
// and the first adapter's MAC address.
#include "vq/zel/Guid.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "vq/zel/osdep/HostInfo.h"
#include "vq/zel/osdep/tests/Namespaces.h"

using vq::zel::Guid;
using vq::zel::testing::Failures;
using vq::zel::testing::Shell;

namespace {

// The raw 16 bytes as a string, so that a std::set can order values and drop duplicates. The
// explicit length keeps zero bytes inside the value.
std::string Bytes(const Guid& g) { return std::string(reinterpret_cast<const char*>(&g), 16); }

// Joins the 60-bit timestamp: the low 12 bits of Data3 on top, then Data2, then Data1. The mask
// drops the version digit, so Data3 = 0x11EE contributes 0x1EE.
uint64_t Timestamp(const Guid& g) {
  return (static_cast<uint64_t>(g.Data3 & 0x0FFFu) << 48) | (static_cast<uint64_t>(g.Data2) << 32) |
         g.Data1;
}
// The mask removes the two variant bits and leaves 14 bits: bytes 0x92 0x34 give 0x1234.
uint16_t ClockSequence(const Guid& g) {
  return static_cast<uint16_t>((g.Data4[0] & 0x3F) << 8 | g.Data4[1]);
}

}  // namespace

TEST(Guid, GeneratedValuesAreVersionOneAndNow) {
  Guid a, b;
  a.Generate();
  b.Generate();
  EXPECT_NE(a, b);
  // Strictly greater, even when both calls fall within one tick of the clock.
  EXPECT_GT(Timestamp(b), Timestamp(a));
  for (const Guid& g : {a, b}) {
    EXPECT_EQ(g.Data3 >> 12, 1);         // version 1
    EXPECT_EQ(g.Data4[0] & 0xC0, 0x80);  // variant bits 10
  }
  // 100 ns since 1582-10-15; the Unix epoch lies 0x01B21DD213814000 after it.
  const int64_t unix = static_cast<int64_t>((Timestamp(a) - 0x01B21DD213814000ull) / 10000000u);
  // Dividing by 10000000 turned 100 ns ticks into whole seconds; five seconds allow for a slow run
  // between Generate and time.
  EXPECT_LE(std::llabs(unix - static_cast<int64_t>(time(nullptr))), 5);
}

TEST(Guid, ThreadsNeverShareAValue) {
  constexpr int kThreads = 8, kEach = 4000;
  std::vector<std::vector<Guid>> made(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // No lock is needed: the outer vector already has its final size and each thread touches only
    // its own element.
    threads.emplace_back([&made, t] {
      made[t].resize(kEach);
      for (Guid& g : made[t]) g.Generate();
    });
  }
  for (std::thread& t : threads) t.join();
  std::set<std::string> all;
  for (const auto& list : made) {
    for (const Guid& g : list) all.insert(Bytes(g));
  }
  // The set drops duplicates, so one repeated value would leave fewer than 8 * 4000 = 32000
  // entries.
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kEach));
}

// Children forked from a process that already generated draw their own clock sequence, and
// processes generating at the same time never produce the same value.
TEST(Guid, ProcessesNeverShareAValue) {
  constexpr int kChildren = 4, kEach = 4000;
  Guid parentFirst;
  parentFirst.Generate();
  // A start gate: nothing is ever written to it, and the children wait for its end of file.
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
      // The child must drop its own copy of the write end, or its read below would never see the
      // end of file.
      close(go[1]);
      char start;
      if (read(go[0], &start, 1) != 0) _exit(2);  // wait until the parent closes the pipe
      std::vector<Guid> made(kEach);
      for (Guid& g : made) g.Generate();
      const char* p = reinterpret_cast<const char*>(made.data());
      size_t left = made.size() * sizeof(Guid);
      // A pipe may take fewer bytes than offered, so the write goes on from where the last one
      // stopped.
      while (left > 0) {
        const ssize_t n = write(out[1], p, left);
        if (n <= 0) _exit(3);
        p += n;
        left -= static_cast<size_t>(n);
      }
      // _exit leaves without running the exit handlers and the rest of the test run inherited from
      // the parent.
      _exit(0);
    }
    // With the parent's copy closed, the child holds the only write end, so its exit ends the
    // parent's read loop.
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
      // An early end leaves left above zero, which the assertion after waitpid reports.
      if (n <= 0) break;
      p += n;
      left -= static_cast<size_t>(n);
    }
    close(results[c]);
    int status = 0;
    // Waited for only after its pipe is drained; a child blocked on a full pipe could not exit.
    waitpid(pids[c], &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(left, 0u);
    // The child inherited the generator's state through fork, so an equal clock sequence would
    // mean it went on with the parent's.
    EXPECT_NE(ClockSequence(theirs[0]), ClockSequence(parentFirst)) << "child " << c;
    for (const Guid& g : theirs) all.insert(Bytes(g));
  }
  // Four children and the parent make 5 * 4000 values, plus parentFirst: 20001.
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
    // The node follows the two clock sequence bytes in Data4. It must be the MAC of eth0, which
    // comes before peer0 by name.
    f.Expect(std::memcmp(g.Data4 + 2, expected, 6) == 0,
             "node " + std::string(vq::zel::NarrowString(g.ToString()).Data()));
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
    // The multicast bit is the lowest bit of the first node byte. Adapters' own addresses have it
    // clear, so a random node cannot equal one of them.
    f.Expect((a.Data4[2] & 0x01) != 0, "multicast bit");
    f.Expect((b.Data4[2] & 0x01) != 0, "multicast bit");
    f.Expect(a != b, "distinct");
    return f.Text();
  });
}
