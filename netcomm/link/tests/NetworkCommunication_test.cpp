// The link object over real loopback UDP: decoder choice, datagram selection, locking, link loss,
// byte-exact replies and status data, with the settable clock and the simulated FPGA.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "netcomm/link/tests/DelegatingDecoder.h"
#include "netcomm/link/tests/LinkTestSupport.h"
#include "netcomm/decoders/ProtocolDecoder.h"

using namespace linktest;

namespace {

// Records the generation of every datagram offered to the factory.
std::mutex gOfferedLock;
std::vector<ProtocolGeneration> gOffered;

std::unique_ptr<ProtocolDecoder> RecordingFactory(const uint8_t* packet, uint32_t length) {
  {
    std::lock_guard<std::mutex> guard(gOfferedLock);
    gOffered.push_back(ProtocolDecoder::classify(packet, length));
  }
  return linktest::UdpOnlyDecoder(packet, length);
}

std::vector<ProtocolGeneration> Offered() {
  std::lock_guard<std::mutex> guard(gOfferedLock);
  return gOffered;
}

// The reply a new current-generation decoder sends for its first accepted packet with nothing set:
// header (sequence, protocol 1, status 0, trace bit 4, battery 37.37 V, request date and time) and
// the memory record of the fixture's 2000 KiB.
Bytes FirstReply(uint16_t sequence) {
  // clang-format off
  return {static_cast<uint8_t>(sequence >> 8), static_cast<uint8_t>(sequence), 0x01, 0x00, 0x10,
          0x25, 0x60, 0x01, 9, 6, 0, 0, 0, 0, 0x00, 0x1F, 0x40, 0x00};
  // clang-format on
}

}  // namespace

class NetworkCommunicationTest : public LinkFixture {};

TEST_F(NetworkCommunicationTest, RepliesByteExactWithBatteryFromTheRawReading) {
  fabriclink_sim::SetInputVoltageRaw(2000);
  startLink();
  EXPECT_EQ(exchange(ControlPacket(1)), FirstReply(1));
  // The battery measured after the first packet travels with the second reply: 2000 raw is
  // 12.536 V, 0x0C8A in 8.8 fixed point. The date-and-time request stays until it is answered.
  EXPECT_EQ(exchange(ControlPacket(2)), (Bytes{0x00, 0x02, 0x01, 0x00, 0x10, 0x0C, 0x8A, 0x01}));
  // Test and autonomous mode come back in the status byte.
  EXPECT_EQ(exchange(ControlPacket(3, kControlTest | kControlAutonomous)),
            (Bytes{0x00, 0x03, 0x01, 0x03, 0x10, 0x0C, 0x8A, 0x01}));
}

TEST_F(NetworkCommunicationTest, FailedFpgaCreationAtStartLeavesTheLinkSilent) {
  fabriclink_sim::SetCreateStatus(fabriclink_sim::Block::kPower, -1);
  startLink();
  EXPECT_LT(link->getFpgaStatus(), 0);
  EXPECT_EQ(fabriclink_sim::GetLiveCount(fabriclink_sim::Block::kWatchdog), 0u);
  ds.sendTo(controlPort, ControlPacket(1));
  EXPECT_TRUE(noReply(1500));
  EXPECT_EQ(link->getCommProtocolVersion(), -1);
}

TEST_F(NetworkCommunicationTest, FactorySeesEveryDatagramUntilOneFitsAGeneration) {
  {
    std::lock_guard<std::mutex> guard(gOfferedLock);
    gOffered.clear();
  }
  settings.decoderFactory = RecordingFactory;
  startLink();
  struct Case {
    Bytes packet;
    ProtocolGeneration generation;
  };
  const Case cases[] = {
      {{0, 1, 9, 0, 0, 0}, ProtocolGeneration::kNone},     // unknown protocol byte
      {{0, 1, 1, 0x10, 0, 0}, ProtocolGeneration::kNone},  // undefined mode bit
      {{0, 1, 1, 0, 0}, ProtocolGeneration::kNone},        // 5 bytes: no decoder takes them
      {{0, 1, 0x44, 0, 0}, ProtocolGeneration::kNone},     // the legacy pattern, no record
      {ControlPacket(100), ProtocolGeneration::kCurrent},  // a decoder, but out of its window
  };
  for (const Case& c : cases) {
    ds.sendTo(controlPort, c.packet);
    EXPECT_TRUE(noReply(200));
  }
  const size_t n = sizeof cases / sizeof cases[0];
  ASSERT_TRUE(WaitFor([&] { return Offered().size() == n; }));
  for (size_t i = 0; i < n; ++i) EXPECT_EQ(Offered()[i], cases[i].generation) << i;
  // The link installs the factory's decoder after the factory has returned.
  EXPECT_TRUE(WaitFor(
      [&] { return link->getCommProtocolVersion() == ProtocolDecoder::kVersionCurrent; }));
  // That is in the middle of the pass that drains packet 100, which would keep it over a packet 1
  // drained in the same pass: the next packet goes once that pass is over.
  idlePassAt(1000.5);
  // The decoder stays: later datagrams are not offered again, and a valid one is answered.
  EXPECT_EQ(exchange(ControlPacket(1)), FirstReply(1));
  EXPECT_EQ(Offered().size(), n);
}

TEST_F(NetworkCommunicationTest, StrayShortDatagramsNeverChooseTheGeneration) {
  // Before the link is locked, datagrams no decoder would take (from anywhere) create no decoder,
  // so the real station's first packet is answered at once.
  startLink();  // the product's factory, without TCP streams
  for (const Bytes& stray : {Bytes{0, 1, 0x44, 0, 0}, Bytes{0, 1, 0x7F, 0xFF, 0xFF},
                             Bytes{0, 1, 1, 0, 0}, Bytes{0, 1, 0, 0, 0}}) {
    stranger.sendTo(controlPort, stray);
    stranger.sendTo(secondaryPort, stray);
  }
  idlePassAt(1000.5);
  EXPECT_EQ(link->getCommProtocolVersion(), -1);
  EXPECT_EQ(exchange(ControlPacket(1)), FirstReply(1));
  EXPECT_EQ(link->getCommProtocolVersion(), ProtocolDecoder::kVersionCurrent);
}

TEST_F(NetworkCommunicationTest, DecodesOnlyTheNewestOfTheDatagramsWaitingInOnePass) {
  startLink();
  sendInOnePass([&] {
    ds.sendTo(controlPort, ControlPacket(3));
    ds.sendTo(controlPort, ControlPacket(5));
    ds.sendTo(controlPort, ControlPacket(4));
  });
  EXPECT_EQ(Bytes(FirstReply(5)), [&] {
    Bytes r;
    replies.receive(r);
    return r;
  }());
  EXPECT_TRUE(noReply());
}

// A decoder that can hold the network thread at the end of a pass (the battery voltage is handed
// over after the reply), so that datagrams sent meanwhile are all read in the next pass. Once a
// decoder exists, the network thread takes no lock in its pass that a test could hold instead.
// It also counts the datagrams it has decided on, so that a test knows when a pass that sends no
// reply is over.
class GatedDecoder : public DelegatingDecoder {
 public:
  using DelegatingDecoder::DelegatingDecoder;
  static std::atomic<int> decoded;
  static std::atomic<int> accepted;
  bool decodePacket(const uint8_t* data, uint32_t length) override {
    const bool ok = DelegatingDecoder::decodePacket(data, length);
    if (ok) ++accepted;
    ++decoded;
    return ok;
  }
  static void Close() {
    std::lock_guard<std::mutex> guard(mutex_);
    closed_ = true;
  }
  static void Open() {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      closed_ = false;
    }
    changed_.notify_all();
  }
  void setBatteryVoltage(float volts) override {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [] { return !closed_; });
    lock.unlock();
    DelegatingDecoder::setBatteryVoltage(volts);
  }

 private:
  static std::mutex mutex_;
  static std::condition_variable changed_;
  static bool closed_;
};
std::atomic<int> GatedDecoder::decoded{0};
std::atomic<int> GatedDecoder::accepted{0};
std::mutex GatedDecoder::mutex_;
std::condition_variable GatedDecoder::changed_;
bool GatedDecoder::closed_ = false;

std::unique_ptr<ProtocolDecoder> GatedFactory(const uint8_t* packet, uint32_t length) {
  std::unique_ptr<ProtocolDecoder> inner = UdpOnlyDecoder(packet, length);
  if (!inner) return nullptr;
  return std::make_unique<GatedDecoder>(std::move(inner));
}

TEST_F(NetworkCommunicationTest, SequenceNumbersCompareAsSigned16BitWithoutWrapAround) {
  GatedDecoder::decoded = 0;
  GatedDecoder::accepted = 0;
  settings.decoderFactory = GatedFactory;
  startLink();
  // Move the decoder's window up to 0x7FFB through a resync run (the first two are refused). Each
  // is sent once the pass before it has decided, so that no two are read in one pass and the pass
  // of 0x7FFA is over before the gate closes.
  ds.sendTo(controlPort, ControlPacket(0x7FF9));
  ASSERT_TRUE(WaitFor([] { return GatedDecoder::decoded == 1; }));
  ds.sendTo(controlPort, ControlPacket(0x7FFA));
  ASSERT_TRUE(WaitFor([] { return GatedDecoder::decoded == 2; }));
  EXPECT_EQ(GatedDecoder::accepted, 0);
  // The pass that answers 0x7FFB stops after its reply until both datagrams wait.
  GatedDecoder::Close();
  {
    // Opened on every way out, so the link's destructor never waits for a held network thread.
    struct OpenOnExit {
      ~OpenOnExit() { GatedDecoder::Open(); }
    } open;
    ASSERT_FALSE(exchange(ControlPacket(0x7FFB)).empty());
    ds.sendTo(controlPort, ControlPacket(0x8000));
    ds.sendTo(controlPort, ControlPacket(0x7FFF));
  }
  Bytes reply;
  ASSERT_TRUE(replies.receive(reply));
  EXPECT_EQ(reply[0], 0x7F);
  EXPECT_EQ(reply[1], 0xFF);
  EXPECT_TRUE(noReply());
}

TEST_F(NetworkCommunicationTest, OnlyTheControlPortIsDrainedWhenBothHaveDatagrams) {
  startLink();
  sendInOnePass([&] {
    ds.sendTo(controlPort, ControlPacket(1));
    ds.sendTo(secondaryPort, ControlPacket(2));
  });
  // Two passes, two replies: the secondary port's datagram waits for the next pass.
  Bytes first;
  Bytes second;
  ASSERT_TRUE(replies.receive(first));
  ASSERT_TRUE(replies.receive(second));
  EXPECT_EQ(first[1], 1);
  EXPECT_EQ(second[1], 2);
}

TEST_F(NetworkCommunicationTest, DatagramTooShortForASequenceNumberNeverWins) {
  startLink();
  sendInOnePass([&] {
    ds.sendTo(controlPort, ControlPacket(1));
    // One byte: its "sequence number" would be 0x7F followed by a stale byte of the buffer.
    ds.sendTo(controlPort, Bytes{0x7F});
  });
  Bytes reply;
  ASSERT_TRUE(replies.receive(reply));
  EXPECT_EQ(reply, FirstReply(1));
}

TEST_F(NetworkCommunicationTest, LocksToTheSenderOfTheDecodedDatagram) {
  startLink();
  // The driver station's packet (3) and a stranger's older one (1) are read in one pass, the
  // stranger's last. The link must lock to the driver station, whose packet was decoded.
  sendInOnePass([&] {
    ds.sendTo(controlPort, ControlPacket(3));
    stranger.sendTo(controlPort, ControlPacket(1));
  });
  Bytes reply;
  ASSERT_TRUE(replies.receive(reply));  // the reply goes to 127.0.0.1, where the fixture listens
  EXPECT_EQ(reply[1], 3);
  stranger.sendTo(controlPort, ControlPacket(4));
  EXPECT_TRUE(noReply());
  EXPECT_EQ(exchange(ControlPacket(4)).at(1), 4);
}

TEST_F(NetworkCommunicationTest, LockedLinkDropsOtherAddressesAndOtherPortsOnlyOnTheField) {
  startLink();
  UdpPeer samePcOtherPort{"127.0.0.1"};
  ASSERT_FALSE(exchange(ControlPacket(1)).empty());
  EXPECT_NE(controlWord() & 0x20, 0);  // driver station attached

  stranger.sendTo(controlPort, ControlPacket(2));
  EXPECT_TRUE(noReply());
  // Another port of the same address is answered while no field is attached...
  samePcOtherPort.sendTo(controlPort, ControlPacket(2));
  Bytes reply;
  ASSERT_TRUE(replies.receive(reply));
  EXPECT_EQ(reply[1], 2);
  // ...and dropped while one is.
  ASSERT_FALSE(exchange(ControlPacket(3, kControlFieldAttached)).empty());
  samePcOtherPort.sendTo(controlPort, ControlPacket(4, kControlFieldAttached));
  EXPECT_TRUE(noReply());
  // The reply goes to port 1150's stand-in whatever port the packet came to.
  ds.sendTo(secondaryPort, ControlPacket(4, kControlFieldAttached));
  ASSERT_TRUE(replies.receive(reply));
  EXPECT_EQ(reply[1], 4);
}

TEST_F(NetworkCommunicationTest, LinkIsLostOnlyAfterMoreThanFiveSecondsWithoutAcceptedPacket) {
  startLink();
  FakeNow() = 2000.0;
  ASSERT_FALSE(exchange(ControlPacket(1)).empty());
  idlePassAt(2005.0);
  EXPECT_EQ(link->getCommProtocolVersion(), 1);
  EXPECT_NE(controlWord() & 0x20, 0);

  idlePassAt(2005.01);
  EXPECT_EQ(link->getCommProtocolVersion(), -1);
  EXPECT_EQ(controlWord() & 0x20, 0);
  // The address is forgotten: a new driver station elsewhere gets a new decoder, which asks for the
  // date and time again.
  stranger.sendTo(controlPort, ControlPacket(1));
  Bytes reply;
  // Replies go to the new station's address, 127.0.0.2, where nobody listens; the state shows it.
  EXPECT_TRUE(WaitFor([&] { return (controlWord() & 0x20) != 0; }));
  EXPECT_EQ(link->getCommProtocolVersion(), 1);
}

TEST_F(NetworkCommunicationTest, DecoderThatAcceptsNothingIsDeletedAfterFiveSeconds) {
  startLink();
  FakeNow() = 3000.0;
  // A current-generation packet far above the window creates a decoder, which refuses it.
  ds.sendTo(controlPort, ControlPacket(100));
  ASSERT_TRUE(WaitFor([&] { return link->getCommProtocolVersion() == 1; }));
  idlePassAt(3005.0);
  EXPECT_EQ(link->getCommProtocolVersion(), 1);
  idlePassAt(3005.5);
  EXPECT_EQ(link->getCommProtocolVersion(), -1);
  EXPECT_EQ(controlWord() & 0x20, 0);
}

TEST_F(NetworkCommunicationTest, RunOfOutOfWindowPacketsDoesNotLeaveTheWindowStuck) {
  startLink();
  ASSERT_FALSE(exchange(ControlPacket(1)).empty());
  // The driver station restarts its count at 1000: two refused, the third accepted.
  EXPECT_TRUE(exchange(ControlPacket(1000), 300).empty());
  EXPECT_TRUE(exchange(ControlPacket(1001), 300).empty());
  EXPECT_EQ(exchange(ControlPacket(1002)).at(1), 1002 & 0xFF);
  // A stray out-of-window packet, then the count goes on: every in-window packet is answered, and
  // a later jump resynchronises again after three.
  EXPECT_TRUE(exchange(ControlPacket(5000), 300).empty());
  EXPECT_FALSE(exchange(ControlPacket(1003)).empty());
  EXPECT_TRUE(exchange(ControlPacket(20), 300).empty());
  EXPECT_TRUE(exchange(ControlPacket(21), 300).empty());
  EXPECT_EQ(exchange(ControlPacket(22)).at(1), 22);
  EXPECT_EQ(exchange(ControlPacket(23)).at(1), 23);
}

TEST_F(NetworkCommunicationTest, ReplyNeverExceedsItsBufferWhateverRobotProgramsSet) {
  startLink();
  ASSERT_FALSE(exchange(ControlPacket(1)).empty());
  // Outputs for every joystick index would need 8 + 256 * 10 bytes.
  link->withDecoder([](ProtocolDecoder* d) {
    for (int j = 0; j < 256; ++j) d->setJoystickOutputs(static_cast<uint8_t>(j), 1, 2, 3);
    return 0;
  });
  Bytes reply = exchange(ControlPacket(2));
  EXPECT_EQ(reply.size(), 8u + 149u * 10u);
  EXPECT_LE(reply.size(), static_cast<size_t>(NetworkCommunication::kReplyCapacity));
}

TEST_F(NetworkCommunicationTest, FailedFpgaRecreationIsRetriedAfterLaterPackets) {
  using fabriclink_sim::Block;
  startLink();
  ASSERT_EQ(fabriclink_sim::GetLiveCount(Block::kWatchdog), 1u);
  // The FPGA is reloaded (the next power read reports -63195) and the watchdog cannot be created
  // for a while. Each attempt creates (and releases) a power object, so those count the attempts.
  fabriclink_sim::SetCreateStatus(Block::kWatchdog, -52001);
  fabriclink_sim::InjectCallStatus(Block::kPower, nFPGA::nQMT_2023_23_0_0::kStatusFpgaReloaded, 1);
  ASSERT_FALSE(exchange(ControlPacket(1)).empty());
  ASSERT_TRUE(WaitFor([] { return fabriclink_sim::GetCreateCount(Block::kPower) == 2; }));
  ASSERT_FALSE(exchange(ControlPacket(2)).empty());
  // The failed attempt releases its power object after creating it: wait for the release too.
  ASSERT_TRUE(WaitFor([] {
    return fabriclink_sim::GetCreateCount(Block::kPower) == 3 &&
           fabriclink_sim::GetLiveCount(Block::kWatchdog) == 0 &&
           fabriclink_sim::GetLiveCount(Block::kPower) == 0;
  }));

  fabriclink_sim::SetCreateStatus(Block::kWatchdog, 0);
  // Measured without a power object after packet 2: the raw reading counts as 0, -0.029 V.
  Bytes reply = exchange(ControlPacket(3));
  ASSERT_GE(reply.size(), 8u);
  EXPECT_EQ(reply[5], 0x00);
  EXPECT_EQ(reply[6], 0x00);
  // The watchdog is created before the power object: wait for both.
  ASSERT_TRUE(WaitFor([] {
    return fabriclink_sim::GetLiveCount(Block::kWatchdog) == 1 &&
           fabriclink_sim::GetLiveCount(Block::kPower) == 1;
  }));
  // No further attempts once it worked, and the battery is measured again (1994 raw: 0x0C80).
  ASSERT_FALSE(exchange(ControlPacket(4)).empty());
  reply = exchange(ControlPacket(5));
  ASSERT_GE(reply.size(), 8u);
  EXPECT_EQ(reply[5], 0x0C);
  EXPECT_EQ(reply[6], 0x80);
  EXPECT_EQ(fabriclink_sim::GetCreateCount(Block::kPower), 4u);
}

TEST_F(NetworkCommunicationTest, StatusFiguresFollowTheirCountdown) {
  tree.makeDirs("/c");
  vq_emb_sim::SetDiskRoot(tree.path("/c"));
  tree.write("/proc/stat",
             "cpu  10 0 10 80 0 0 0 0 0 0\ncpu0 10 0 10 80 0 0 0 0 0 0\n"
             "cpu1 10 0 10 80 0 0 0 0 0 0\nintr 0\n");
  vq_emb_sim::SetProcStatPath(tree.path("/proc/stat"));
  startLink();
  std::vector<std::pair<int, uint8_t>> records;  // packet number, record id
  for (int n = 1; n <= 52; ++n) {
    Bytes reply = exchange(ControlPacket(static_cast<uint16_t>(n)));
    ASSERT_GE(reply.size(), 8u) << n;
    for (size_t i = 8; i + 1 < reply.size(); i += reply[i] + 1u)
      records.push_back({n, reply[i + 1]});
  }
  // Memory with the first packet and 50 packets later, CPU load 40 and disk 45 packets after it.
  std::vector<std::pair<int, uint8_t>> expected = {{1, 6}, {41, 5}, {46, 4}, {51, 6}};
  EXPECT_EQ(records, expected);
  EXPECT_TRUE(vq_emb_sim::MonitorInitialized());
}

struct MemoryCase {
  const char* freeKiB;
  Bytes bytes;  // big-endian free bytes in the memory record
};

// Keeps the test names readable (and free of pointer values).
void PrintTo(const MemoryCase& c, std::ostream* os) { *os << c.freeKiB << " KiB free"; }

class FreeMemoryTest : public LinkFixture, public ::testing::WithParamInterface<MemoryCase> {};

TEST_P(FreeMemoryTest, FreeBytesSaturateAt32Bits) {
  tree.write("/proc/meminfo",
             std::string("MemTotal: 99999999 kB\nMemFree: ") + GetParam().freeKiB + " kB\n");
  startLink();
  Bytes reply = exchange(ControlPacket(1));
  ASSERT_EQ(reply.size(), 18u);
  EXPECT_EQ(Bytes(reply.begin() + 14, reply.end()), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(Sizes, FreeMemoryTest,
                         ::testing::Values(MemoryCase{"2000", {0x00, 0x1F, 0x40, 0x00}},
                                           MemoryCase{"4194303", {0xFF, 0xFF, 0xFC, 0x00}},
                                           MemoryCase{"4194304", {0xFF, 0xFF, 0xFF, 0xFF}},
                                           MemoryCase{"64000000", {0xFF, 0xFF, 0xFF, 0xFF}}));

TEST_F(NetworkCommunicationTest, UnreadableMeminfoSendsNoMemoryRecord) {
  settings.memInfoPath = tree.path("/proc/missing");
  startLink();
  EXPECT_EQ(exchange(ControlPacket(1)).size(), 8u);
}

TEST_F(NetworkCommunicationTest, DestructorReturnsPromptlyAndReleasesEverything) {
  startLink();
  ASSERT_FALSE(exchange(ControlPacket(1)).empty());
  auto start = std::chrono::steady_clock::now();
  stopLink();
  EXPECT_FALSE(NetworkCommunication::hasInstance());
  EXPECT_EQ(fabriclink_sim::GetLiveCount(fabriclink_sim::Block::kWatchdog), 0u);
  EXPECT_EQ(fabriclink_sim::GetLiveCount(fabriclink_sim::Block::kPower), 0u);
  // Not a timing assertion on the product: only that shutdown does not hang.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}
