// Test support for the link object: loopback UDP peers that play the driver station, a temporary file
// tree under the root prefix, a settable clock, and a fixture that builds the process-wide link object
// on ports of the test's own.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "netcomm/link/FixedPaths.h"
#include "KestrelFabricLinkSim.h"
#include "netcomm/link/NetworkCommunication.h"
#include "netcomm/link/SystemActions.h"
#include "netcomm/testsupport/ControlPackets.h"
#include "netcomm/testsupport/UdpPeer.h"
#include "vq_emb_sim.h"

namespace linktest {

// Link tests drive the UDP side; the current generation's TCP streams stay closed so that no test
// binds the product's TCP ports.
inline std::unique_ptr<ProtocolDecoder> UdpOnlyDecoder(const uint8_t* packet, uint32_t length) {
  return ProtocolDecoder::create(packet, length, ProtocolDecoder::TcpPorts{0, 0, false});
}

using Bytes = std::vector<uint8_t>;

// The link's tests share fixed ports with the daemon they start, so their peers reuse addresses.
class UdpPeer : public nettest::UdpPeer {
 public:
  explicit UdpPeer(const char* address = "127.0.0.1", uint16_t port = 0)
      : nettest::UdpPeer(address, port, /*reuseAddress=*/true) {}
};

using nettest::ControlPacket;
using nettest::Record;

constexpr uint8_t kControlTest = 0x01;
constexpr uint8_t kControlAutonomous = 0x02;
constexpr uint8_t kControlEnabled = 0x04;
constexpr uint8_t kControlFieldAttached = 0x08;
constexpr uint8_t kControlEStop = 0x80;
constexpr uint8_t kRequestVersions = 0x01;
constexpr uint8_t kRequestRestart = 0x04;
constexpr uint8_t kRequestReboot = 0x08;
constexpr uint8_t kRequestBit4 = 0x10;

// The clock the link object reads in these tests; starts far from 0 so that "no packet yet" (0) is
// never mistaken for a recent one.
inline std::atomic<double>& FakeNow() {
  static std::atomic<double> now{1000.0};
  return now;
}
inline double FakeClock() { return FakeNow().load(); }

// A fresh directory under the temp dir, removed with everything in it at the end.
class TempTree {
 public:
  TempTree() {
    std::string pattern = std::string(::testing::TempDir()) + "linktreeXXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    root_ = ::mkdtemp(buffer.data());
  }
  ~TempTree() { std::system(("rm -rf '" + root_ + "'").c_str()); }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& root() const { return root_; }
  std::string path(const std::string& relative) const { return root_ + relative; }

  void makeDirs(const std::string& relative) const {
    std::string p = root_;
    size_t start = 1;
    while (start <= relative.size()) {
      size_t slash = relative.find('/', start);
      if (slash == std::string::npos) slash = relative.size();
      p = root_ + relative.substr(0, slash);
      ::mkdir(p.c_str(), 0755);
      start = slash + 1;
    }
  }

  void write(const std::string& relative, const std::string& contents) const {
    size_t slash = relative.rfind('/');
    if (slash != std::string::npos && slash > 0) makeDirs(relative.substr(0, slash));
    std::ofstream(path(relative), std::ios::binary) << contents;
  }

  std::string read(const std::string& relative) const {
    std::ifstream in(path(relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::string root_;
};

// Waits up to timeoutMs for cond to become true. The default is long: a loaded machine (sanitizers,
// two cores, other tests) can take seconds for what is instant when it is idle, and a wait that
// succeeds returns as soon as the condition holds.
inline bool WaitFor(const std::function<bool()>& cond, int timeoutMs = 10000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return cond();
}

// Builds the process-wide link object on system-chosen receive ports, with the driver station's
// reply socket on 127.0.0.1, the fake clock, recorded system actions and a file tree of its own.
class LinkFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    fabriclink_sim::Reset();
    vq_emb_sim::Reset();
    FakeNow() = 1000.0;
    nFixedPaths::SetRootPrefix(tree.root());
    tree.write("/proc/meminfo", "MemTotal:       16000000 kB\nMemFree:            2000 kB\n");
    settings.controlPort = 0;
    settings.secondaryControlPort = 0;
    settings.replyPort = replies.port();
    settings.clock = FakeClock;
    settings.actions = &actions;
    settings.memInfoPath = tree.path("/proc/meminfo");
    // The host's own carrier must not decide whether a radio warning appears in a test.
    tree.write("/sys/class/net/eth0/carrier", "1\n");
    settings.carrierPath = tree.path("/sys/class/net/eth0/carrier");
    settings.decoderFactory = UdpOnlyDecoder;
  }

  void TearDown() override {
    stopLink();
    nFixedPaths::SetRootPrefix("");
    NetworkCommunication::setSettings(NetworkCommunication::Settings());
  }

  void startLink() {
    NetworkCommunication::setSettings(settings);
    link = NetworkCommunication::getInstance();
    controlPort = link->boundControlPort();
    secondaryPort = link->boundSecondaryControlPort();
    ASSERT_NE(controlPort, 0);
    ASSERT_NE(secondaryPort, 0);
  }

  void stopLink() {
    delete link;
    link = nullptr;
  }

  // Sends a packet from the driver station and returns its reply (empty when none came).
  Bytes exchange(const Bytes& packet, int timeoutMs = 10000) {
    ds.sendTo(controlPort, packet);
    Bytes reply;
    if (!replies.receive(reply, timeoutMs)) reply.clear();
    return reply;
  }

  // Waits until the delivery thread has made the TCP sends that follow every packet accepted so far
  // (warnings, queued messages, versions, counters, usage report).
  void waitForDelivery() {
    ASSERT_TRUE(WaitFor([&] { return link->deliveryCaughtUp(); }));
  }

  // True when no reply arrives within timeoutMs.
  bool noReply(int timeoutMs = 300) {
    Bytes reply;
    return !replies.receive(reply, timeoutMs);
  }

  // Runs sends while holding the link's decoder lock, then waits a moment. Before the link has a
  // decoder, the network thread takes that lock to install one at its first kept datagram, so every
  // datagram sent meanwhile is drained in that same pass.
  void sendInOnePass(const std::function<void()>& sends) {
    link->withDecoder([&](ProtocolDecoder*) {
      sends();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      return 0;
    });
  }

  int32_t controlWord() {
    int32_t word = 0;
    link->getControlWord(&word);
    return word;
  }

  // Sets the clock, then runs a pass of the network loop that accepts nothing and waits until its
  // link-loss check has seen the new time: a stranger's datagram of one byte wakes the select and is
  // dropped (it has no sequence number).
  void idlePassAt(double time) {
    FakeNow() = time;
    stranger.sendTo(controlPort, Bytes{0xFF});
    ASSERT_TRUE(WaitFor([&] { return link->lastLinkCheckTime() == time; }));
  }

  TempTree tree;
  RecordingSystemActions actions;
  UdpPeer ds{"127.0.0.1"};
  UdpPeer replies{"127.0.0.1"};
  UdpPeer stranger{"127.0.0.2"};
  NetworkCommunication::Settings settings;
  NetworkCommunication* link = nullptr;
  uint16_t controlPort = 0;
  uint16_t secondaryPort = 0;
};

}  // namespace linktest
