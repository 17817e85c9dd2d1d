// The link object's event list: registration, firing after accepted packets and new TCP data, and
// collection by checkEvent with its age rule on the link's clock.
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "netcomm/link/tests/LinkMessageSpy.h"
#include "netcomm/decoders/ProtocolDecoder1Tcp.h"
#include "netcomm/decoders/TcpMessages.h"
#include "netcomm/testsupport/TcpTestClient.h"
#include "vq/zel/osdep/tests/ThreadSleeping.h"

using namespace linktest;

namespace {

QMTNetComm_Event MakeEvent(int8_t type, int32_t name, int32_t refnum = 0) {
  QMTNetComm_Event e;  // the other fields start at zero
  e.type = type;
  e.name = name;
  e.refnum = refnum;
  return e;
}

struct Key {
  int8_t type;
  int32_t name;
  int32_t mask;
  bool operator==(const Key& o) const { return type == o.type && name == o.name && mask == o.mask; }
};

std::ostream& operator<<(std::ostream& out, const Key& k) {
  return out << "(" << int(k.type) << "," << k.name << ",mask " << k.mask << ")";
}

std::vector<Key> Keys(const std::vector<QMTNetComm_Event>& events) {
  std::vector<Key> keys;
  for (const QMTNetComm_Event& e : events) keys.push_back({e.type, e.name, e.dataMask});
  return keys;
}

class LinkEventsTest : public LinkFixture {
 protected:
  std::vector<QMTNetComm_Event> check(int32_t maxAgeMs = 100) {
    std::vector<QMTNetComm_Event> result{MakeEvent(9, 9)};  // must be emptied
    link->checkEvent(result, maxAgeMs);
    return result;
  }
};

TEST_F(LinkEventsTest, CheckWithNothingRegisteredWaitsItsSecondAndReturnsNothing) {
  startLink();
  uint16_t seq = 0;
  std::atomic<bool> sending{true};
  std::thread packets([&] {
    while (sending) {
      ds.sendTo(controlPort, ControlPacket(++seq));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  const auto start = std::chrono::steady_clock::now();
  std::vector<QMTNetComm_Event> result = check();
  const auto waited = std::chrono::steady_clock::now() - start;
  sending = false;
  packets.join();
  EXPECT_TRUE(result.empty());
  EXPECT_GE(waited, std::chrono::milliseconds(NetworkCommunication::kCheckEventWaitMs - 50));
  EXPECT_GT(seq, 10);
}

TEST_F(LinkEventsTest, AcceptedPacketFiresZeroZeroAndOneOneInRegistrationOrder) {
  startLink();
  link->setEvent(MakeEvent(1, 1, 11));
  link->setEvent(MakeEvent(0, 0, 10));
  link->setEvent(MakeEvent(0, 2, 12));  // TCP data only
  FakeNow() = 1000.0;
  ASSERT_FALSE(exchange(ControlPacket(1)).empty());
  std::vector<QMTNetComm_Event> result = check();
  EXPECT_EQ(Keys(result), (std::vector<Key>{{1, 1, 0}, {0, 0, 0}}));
  for (const QMTNetComm_Event& e : result) {
    EXPECT_TRUE(e.onEvent);
    EXPECT_EQ(e.timeStamp, 1000.0);
    EXPECT_EQ(e.refnum, e.type == 1 ? 11 : 10);  // the registered refnum stays
  }
}

TEST_F(LinkEventsTest, EventOlderThanMaxAgeIsDroppedAndItsFiredStateCleared) {
  startLink();
  link->setEvent(MakeEvent(0, 0));
  link->setEvent(MakeEvent(5, 5));
  FakeNow() = 1000.0;
  ASSERT_FALSE(exchange(ControlPacket(1)).empty());
  FakeNow() = 1000.150;
  EXPECT_TRUE(check(100).empty());
  // Back to the firing time: a (0, 0) still marked as fired would now count as young.
  FakeNow() = 1000.0;
  EXPECT_TRUE(link->fireEvent(5, 5, 1000.0, 0x40));
  EXPECT_EQ(Keys(check(100)), (std::vector<Key>{{5, 5, 0x40}}));
}

TEST_F(LinkEventsTest, RegisteringTheSamePairAgainReplacesTheFirstRegistration) {
  startLink();
  link->setEvent(MakeEvent(1, 1, 7));
  QMTNetComm_Event second = MakeEvent(1, 1, 9);
  second.dataMask = 0x3;
  link->setEvent(second);
  EXPECT_TRUE(link->fireEvent(1, 1, FakeNow(), 0x10));
  std::vector<QMTNetComm_Event> result = check();
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result[0].refnum, 9);
  EXPECT_EQ(result[0].dataMask, 0x13);  // the second registration's mask, ORed with the firing's
}

TEST_F(LinkEventsTest, ListIsBoundedButTheLinksOwnEventsAreAlwaysTaken) {
  startLink();
  for (int32_t n = 0; n < 1000; ++n) link->setEvent(MakeEvent(5, n));
  EXPECT_EQ(link->registeredEventCount(), NetworkCommunication::kMaxEvents);
  link->setEvent(MakeEvent(5, 3, 8));  // a known key is still replaced
  EXPECT_EQ(link->registeredEventCount(), NetworkCommunication::kMaxEvents);
  for (const Key& k : {Key{0, 0, 0}, Key{1, 1, 0}, Key{0, 2, 0}, Key{1, 2, 0}}) {
    link->setEvent(MakeEvent(k.type, k.name));
  }
  EXPECT_EQ(link->registeredEventCount(), NetworkCommunication::kMaxEvents + 4);
  link->signalTcpDataEvents(0x4);
  EXPECT_EQ(Keys(check()), (std::vector<Key>{{0, 2, 0x4}, {1, 2, 0x4}}));
}

TEST_F(LinkEventsTest, FiringsOrTheirMasksUntilCollectedAndUnknownEventsDoNothing) {
  startLink();
  link->setEvent(MakeEvent(0, 2));
  EXPECT_FALSE(link->fireEvent(7, 7, FakeNow(), 1));
  link->signalTcpDataEvents(0x100);
  link->signalTcpDataEvents(0x004);
  EXPECT_EQ(Keys(check()), (std::vector<Key>{{0, 2, 0x104}}));
  link->signalTcpDataEvents(0x400);
  EXPECT_EQ(Keys(check()), (std::vector<Key>{{0, 2, 0x400}}));  // collected masks start afresh
}

TEST_F(LinkEventsTest, OnlyOneOfTwoWaitersTakesAFiring) {
  startLink();
  link->setEvent(MakeEvent(0, 0));
  std::vector<QMTNetComm_Event> a, b;
  std::atomic<long> firstId{0}, secondId{0};
  std::thread first([&] {
    firstId = ::syscall(SYS_gettid);
    link->checkEvent(a, 100);
  });
  std::thread second([&] {
    secondId = ::syscall(SYS_gettid);
    link->checkEvent(b, 100);
  });
  // Fired once both wait (each for up to a second), not after a fixed time that could outlast them.
  ASSERT_TRUE(WaitFor([&] {
    return firstId != 0 && secondId != 0 && ThreadSleeping(firstId) && ThreadSleeping(secondId);
  }));
  link->fireEvent(0, 0, FakeNow(), 0);
  first.join();
  second.join();
  EXPECT_EQ(a.size() + b.size(), 1u);
}

// New TCP data from a real driver-station stream fires (0, 2) and (1, 2) with the decoder's mask.
class LinkEventsTcpTest : public LinkEventsTest {
 protected:
  void SetUp() override {
    LinkEventsTest::SetUp();
    settings.decoderFactory = TcpDecoderFactory;
  }
};

TEST_F(LinkEventsTcpTest, NewTcpDataFiresZeroTwoAndOneTwoWithTheMask) {
  startLink();
  for (auto [type, name] : {std::pair<int8_t, int32_t>{0, 0}, {0, 2}, {1, 2}, {3, 3}}) {
    link->setEvent(MakeEvent(type, name));
  }
  ASSERT_FALSE(exchange(ControlPacket(1)).empty());
  tcptest::Client client;
  ASSERT_TRUE(client.Connect(PrimaryTcpPort(link)));
  ASSERT_TRUE(WaitFor([&] { return TcpConnected(link); }));
  check();  // the first packet's firing

  ASSERT_TRUE(client.Send(tcptest::Frame(nTcpMessages::kTagGameData, tcptest::Text("LRL"))));
  // The decoder reads the stream when a packet comes: packets go until the data has been read.
  const int32_t mask = static_cast<int32_t>(ProtocolDecoder1Tcp::kMaskGameData);
  const std::vector<Key> packetOnly = {{0, 0, 0}};
  const std::vector<Key> packetAndData = {{0, 0, 0}, {0, 2, mask}, {1, 2, mask}};
  std::vector<Key> keys;
  uint16_t seq = 1;
  WaitFor([&] {
    EXPECT_FALSE(exchange(ControlPacket(++seq)).empty());
    keys = Keys(check());
    if (keys == packetAndData) return true;
    EXPECT_EQ(keys, packetOnly);
    return false;
  });
  EXPECT_EQ(keys, packetAndData);
}

}  // namespace
