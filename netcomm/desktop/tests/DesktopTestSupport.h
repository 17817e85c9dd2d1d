// Test support for the desktop link in process: the driver station (DriverStationSim.h), a settable
// clock, gates that hold the receive thread at a chosen point, recorded occurrences, and a fixture
// that builds the process-wide link object on ports of the test's own.
#pragma once

#include <gtest/gtest.h>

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
#include "netcomm/desktop/tests/DriverStationSim.h"
#include "netcomm/testsupport/Gate.h"

namespace desktoptest {

// ---- The clock and gates ----

using nettest::Gate;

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
