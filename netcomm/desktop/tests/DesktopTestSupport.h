// Test support for the desktop link: loopback UDP peers that play driver stations of the three
// generations, a settable clock, gates that hold the receive thread at a chosen point, recorded
// occurrences, and a fixture that builds the process-wide link object on ports of the test's own.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "netcomm/desktop/ProcessLink.h"
#include "netcomm/desktop/UsageReporting.h"
#include "netcomm/decoders/ProtocolDecoder1.h"
#include "netcomm/decoders/ProtocolDecoderLegacy.h"
#include "netcomm/decoders/tests/LegacyRecordBuilder.h"

namespace desktoptest {

using Bytes = std::vector<uint8_t>;

// Waits up to timeoutMs for cond; long by default, since a loaded machine can take seconds for what
// is instant when idle, and a wait that succeeds returns at once.
inline bool WaitFor(const std::function<bool()>& cond, int timeoutMs = 10000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > deadline) return cond();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A UDP socket bound to a loopback address ("127.0.0.2" plays a stranger) and port (0: any).
class Peer {
 public:
  explicit Peer(const char* address = "127.0.0.1", uint16_t port = 0) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int size = 1 << 20;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    sockaddr_in a = Address(address, port);
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    socklen_t length = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length);
    port_ = ntohs(a.sin_port);
  }
  ~Peer() { ::close(fd_); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  bool bound() const { return bound_; }
  uint16_t port() const { return port_; }
  int fd() const { return fd_; }

  void sendTo(uint16_t port, const Bytes& data, const char* address = "127.0.0.1") {
    sockaddr_in a = Address(address, port);
    ::sendto(fd_, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }

  // The next datagram within timeoutMs, or false.
  bool receive(Bytes& out, int timeoutMs = 10000) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return false;
    uint8_t buffer[4096];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n < 0) return false;
    out.assign(buffer, buffer + n);
    return true;
  }

  // True when nothing arrives within timeoutMs.
  bool quiet(int timeoutMs = 300) {
    Bytes ignored;
    return !receive(ignored, timeoutMs);
  }

  void drain() {
    Bytes ignored;
    while (receive(ignored, 0)) {
    }
  }

  static sockaddr_in Address(const char* address, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &a.sin_addr);
    return a;
  }

 private:
  int fd_ = -1;
  bool bound_ = false;
  uint16_t port_ = 0;
};

// ---- Control packets of the three generations ----

constexpr uint8_t kEnabled = 0x04;
constexpr uint8_t kFieldAttached = 0x08;
constexpr uint8_t kEStop = 0x80;
// Current generation: bit 0 test, bit 1 autonomous.
constexpr uint8_t kTest = 0x01;
constexpr uint8_t kAutonomous = 0x02;

inline Bytes Record(uint8_t id, const Bytes& data) {
  Bytes r = {static_cast<uint8_t>(data.size() + 1), id};
  r.insert(r.end(), data.begin(), data.end());
  return r;
}

// Current generation (protocol byte 1): header and records.
inline Bytes CurrentPacket(uint16_t sequence, uint8_t control = 0, uint8_t request = 0,
                           uint8_t station = 0, const std::vector<Bytes>& records = {}) {
  Bytes p = {static_cast<uint8_t>(sequence >> 8), static_cast<uint8_t>(sequence), 1, control,
             request, station};
  for (const Bytes& r : records) p.insert(p.end(), r.begin(), r.end());
  return p;
}

// Previous generation (protocol byte 0): the same header; control bit 0 autonomous, 1 test.
inline Bytes PreviousPacket(uint16_t sequence, uint8_t control = 0) {
  return {static_cast<uint8_t>(sequence >> 8), static_cast<uint8_t>(sequence), 0, control, 0, 0};
}

// Legacy generation: a 1024-byte record with its CRC; control bit 2 resync marker (a station's first
// packets carry it, and the generation is told by it), 5 enabled, 6 not e-stopped.
inline Bytes LegacyPacket(uint16_t sequence, uint8_t control = 0x44) {
  return LegacyRecordBuilder(sequence, control).Bytes();
}

// ---- The clock and gates ----

// Holds the thread that passes it while closed; counts the threads that have waited in it.
class Gate {
 public:
  void close() {
    std::lock_guard<std::mutex> hold(lock_);
    open_ = false;
  }
  void open() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      open_ = true;
    }
    changed_.notify_all();
  }
  void pass() {
    std::unique_lock<std::mutex> hold(lock_);
    if (open_) return;
    ++waiting_;
    changed_.notify_all();
    changed_.wait(hold, [&] { return open_; });
    --waiting_;
  }
  bool someoneWaiting(int timeoutMs = 10000) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return waiting_ > 0; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool open_ = true;
  int waiting_ = 0;
};

// Holds the receive thread when it asks for a decoder.
inline Gate& FactoryGate() {
  static Gate gate;
  return gate;
}

// Holds whoever reads the fake clock: the receive thread reads it once a packet is accepted.
inline Gate& ClockGate() {
  static Gate gate;
  return gate;
}

// The clock the link reads in these tests; starts far from 0.
inline std::atomic<double>& FakeNow() {
  static std::atomic<double> now{1000.0};
  return now;
}
inline double FakeClock() {
  ClockGate().pass();
  return FakeNow().load();
}

// Decoders as the product makes them, but with the current generation's TCP streams closed, and a
// legacy decoder whose usage datagrams go to UsagePort().
inline std::atomic<uint16_t>& UsagePort() {
  static std::atomic<uint16_t> port{ProtocolDecoderLegacy::kUsagePort};
  return port;
}
inline std::unique_ptr<ProtocolDecoder> TestDecoder(const uint8_t* packet, uint32_t length,
                                                    bool tcp) {
  FactoryGate().pass();
  if (ProtocolDecoder::classify(packet, length) == ProtocolGeneration::kLegacy) {
    return std::make_unique<ProtocolDecoderLegacy>(UsagePort().load());
  }
  return ProtocolDecoder::create(packet, length, ProtocolDecoder::TcpPorts{0, 0, tcp});
}
inline std::unique_ptr<ProtocolDecoder> UdpOnlyDecoder(const uint8_t* packet, uint32_t length) {
  return TestDecoder(packet, length, false);
}
// The current generation listens on ports the system chooses (tcpPort reads them).
inline std::unique_ptr<ProtocolDecoder> TcpDecoder(const uint8_t* packet, uint32_t length) {
  return TestDecoder(packet, length, true);
}

// ---- Occurrences ----

inline std::mutex& OccurLock() {
  static std::mutex lock;
  return lock;
}
inline std::map<uint32_t, uint64_t>& OccurCounts() {
  static std::map<uint32_t, uint64_t> counts;
  return counts;
}
inline int32_t RecordOccur(uint32_t occurrence) {
  std::lock_guard<std::mutex> hold(OccurLock());
  ++OccurCounts()[occurrence];
  return 0;
}
inline uint64_t OccurCount(uint32_t occurrence) {
  std::lock_guard<std::mutex> hold(OccurLock());
  return OccurCounts()[occurrence];
}

// ---- The fixture ----

// Builds the process-wide link object on system-chosen receive ports, replies to the `replies`
// socket, the fake clock, UDP-only decoders and recorded occurrences; a test may change `settings`
// before start().
class DesktopLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeNow() = 1000.0;
    FactoryGate().open();
    ClockGate().open();
    DesktopUsageReports::instance().clearForTesting();
    settings.controlPort = 0;
    settings.secondaryControlPort = 0;
    settings.replyPort = replies.port();
    settings.clock = FakeClock;
    settings.decoderFactory = UdpOnlyDecoder;
    settings.occur = RecordOccur;
  }

  void TearDown() override {
    FactoryGate().open();
    ClockGate().open();
    ProcessLink::Destroy();
    DesktopUsageReports::instance().clearForTesting();
  }

  void start() {
    LinkUse link = ProcessLink::Use(&settings);
    ASSERT_TRUE(link);
    controlPort = link->boundControlPort();
    secondaryPort = link->boundSecondaryControlPort();
    ASSERT_NE(0, controlPort);
    ASSERT_NE(0, secondaryPort);
  }

  LinkUse link() { return ProcessLink::Use(&settings); }

  // Sends the packet to the control port and returns the reply (empty when none came).
  Bytes exchange(const Bytes& packet, int timeoutMs = 10000) {
    ds.sendTo(controlPort, packet);
    Bytes reply;
    if (!replies.receive(reply, timeoutMs)) reply.clear();
    return reply;
  }

  // Lets the receive thread complete a whole pass that starts after everything sent and set so far:
  // a one-byte datagram (too short for a sequence number, so dropped) ends its wait. Twice, since
  // the first wait may end with a pass that was already running.
  void nudge() {
    Peer waker;
    for (int round = 0; round < 2; ++round) {
      const uint64_t before = link()->passCount();
      waker.sendTo(controlPort, Bytes{0});
      ASSERT_TRUE(WaitFor([&] { return link()->passCount() > before; }));
    }
  }

  int32_t controlWord() {
    int32_t word = 0;
    link()->getControlWord(&word);
    return word;
  }

  // The current generation's primary TCP port of the current decoder, 0 when none.
  uint16_t tcpPort() {
    return link()->withDecoder([](ProtocolDecoder* d) -> uint16_t {
      auto* current = dynamic_cast<ProtocolDecoder1*>(d);
      return current != nullptr ? current->tcpPrimaryPort() : 0;
    });
  }

  Peer ds;
  Peer replies;
  NetworkCommunication::Settings settings;
  uint16_t controlPort = 0;
  uint16_t secondaryPort = 0;
};

}  // namespace desktoptest
