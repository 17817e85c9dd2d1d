// The receive parser through recording handlers: what each transfer hands on, in what order, what it
// keeps waiting, and what it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ferrolink/usb/UsbCodec.h"
#include "ferrolink/usb/tests/UsbTestFrames.h"

using usbtest::Bytes;
using usbtest::Cat;
using usbtest::Part;
using usbtest::PartB;
using usbtest::Pattern;
using usbtest::Single;
using Log = std::vector<std::string>;

namespace {

// Feeds hand-built transfers to the receive parser and compares the handler calls, the rebuilt CAN
// frames and the parser's result with what is expected. One codec state lives through a test, so a
// part stored by one feed can pair in a later one. The recorder's log and frames grow until a test
// clears them. The last test takes its transfer from the transmit builders, so both directions
// must agree on the header bits.
constexpr unsigned kA = FERROLINK_USB_TYPE_PART_A;
constexpr unsigned kC = FERROLINK_USB_TYPE_PART_C;

// Looks at each byte rather than at the type bits alone: freeing zeroes a whole slot, so any byte
// left over from a part counts as a failure.
template <typename Slot>
bool RingFree(const Slot (&ring)[8]) {
  const uint8_t* b = reinterpret_cast<const uint8_t*>(ring);
  return std::all_of(b, b + sizeof ring, [](uint8_t x) { return x == 0; });
}

class UsbReceiveTest : public ::testing::Test {
 protected:
  void SetUp() override { ferrolink_usb_set_rx_handlers(rec_.table(), &state_); }

  int32_t Feed(const Bytes& transfer) {
    return ferrolink_usb_manage_frame_rx(&rec_, transfer.data(), static_cast<uint32_t>(transfer.size()),
                                         &state_);
  }

  Bytes Data(size_t frame) const { return rec_.frames.at(frame).data; }

  UsbCodecState state_{};
  usbtest::Recorder rec_;
};

// The stray 0x09 looks like the start of a frame, but the walk needs two bytes to go on, so it
// stops without calling malformed.
TEST_F(UsbReceiveTest, SingleFrameFollowedByStrayByte) {
  Bytes transfer = Single(3, 5, 0x20);
  transfer.push_back(0x09);
  EXPECT_EQ(0, Feed(transfer));
  EXPECT_EQ((Log{"frame_status 0", "single"}), rec_.log);
  EXPECT_EQ(Pattern(0x20, 5), Data(0));
}

// The length is tested before the transfer is read, so null works with length 0. The lone 0x0D
// would be the malformed type 13 if it were looked at.
TEST_F(UsbReceiveTest, EmptyTransfersCallNothing) {
  const uint8_t one = 0x0D;
  EXPECT_EQ(0, ferrolink_usb_manage_frame_rx(&rec_, nullptr, 0, &state_));
  EXPECT_EQ(0, ferrolink_usb_manage_frame_rx(&rec_, &one, 1, &state_));
  EXPECT_TRUE(rec_.log.empty());
}

TEST_F(UsbReceiveTest, NoHandlerTableGivesMinusOne) {
  UsbCodecState bare{};
  const Bytes transfer = Single(1, 1, 0);
  EXPECT_EQ(-1, ferrolink_usb_manage_frame_rx(&rec_, transfer.data(), 16, &bare));
  EXPECT_TRUE(rec_.log.empty());
}

// Parts of long frames arrive in any order and in separate transfers; the frame completes with the
// last part, and the slots it used are free again.
TEST_F(UsbReceiveTest, PartsPairInAnyOrder) {
  // Take C, B, A: C and B are stored, then A finds B, sees its second tail length of 7 and looks
  // up C. The frames are 48 + 3 = 51 bytes from A with the first tail and 10 + 7 = 17 bytes from C
  // with the second.
  struct Case {
    const char* name;
    std::vector<Bytes> transfers;  // each fed on its own
    Log log;
    std::vector<Bytes> frames;
  } cases[] = {
      {"A then B", {Part(kA, 2, 0x00), PartB(2, 16, 0, 0x80, 0)},
       {"frame_status 0", "two"}, {Cat({Pattern(0x00, 48), Pattern(0x80, 16)})}},
      {"B before A", {PartB(2, 5, 0, 0x80, 0), Part(kA, 2, 0x00)},
       {"frame_status 0", "two"}, {Cat({Pattern(0x00, 48), Pattern(0x80, 5)})}},
      {"C, B, A", {Part(kC, 4, 0x40, 10), PartB(4, 3, 7, 0x80, 0xA0), Part(kA, 4, 0x00, 48)},
       {"frame_status 0", "three"},
       {Cat({Pattern(0x00, 48), Pattern(0x80, 3)}), Cat({Pattern(0x40, 10), Pattern(0xA0, 7)})}},
      {"A, B waiting for C, C", {Part(kA, 6, 0x00), PartB(6, 1, 16, 0x80, 0xA0), Part(kC, 6, 0x40)},
       {"frame_status 0", "three"},
       {Cat({Pattern(0x00, 48), Pattern(0x80, 1)}), Cat({Pattern(0x40, 48), Pattern(0xA0, 16)})}},
      {"B, C, A in one transfer",
       {Cat({PartB(7, 2, 2, 0x80, 0xA0), Part(kC, 7, 0x40, 1), Part(kA, 7, 0x00, 0)})},
       {"frame_status 0", "three"},
       {Pattern(0x80, 2), Cat({Pattern(0x40, 1), Pattern(0xA0, 2)})}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh state empties the rings and resets their indexes, but also drops the handler
    // pointer, so the table must be set again.
    state_ = UsbCodecState{};
    ferrolink_usb_set_rx_handlers(rec_.table(), &state_);
    rec_.log.clear();
    rec_.frames.clear();
    for (size_t i = 0; i < c.transfers.size(); ++i) {
      EXPECT_EQ(0, Feed(c.transfers[i]));
      // Nothing is handed on before the last part.
      if (i + 1 < c.transfers.size()) {
        EXPECT_TRUE(rec_.log.empty());
      }
    }
    EXPECT_EQ(c.log, rec_.log);
    ASSERT_EQ(c.frames.size(), rec_.frames.size());
    for (size_t i = 0; i < c.frames.size(); ++i) EXPECT_EQ(c.frames[i], Data(i)) << "frame " << i;
    // The part that completes a frame is handled straight from the transfer and never stored; only
    // those that waited have slots to clear.
    EXPECT_TRUE(RingFree(state_.part_a));
    EXPECT_TRUE(RingFree(state_.part_b));
    EXPECT_TRUE(RingFree(state_.part_c));
  }
}

TEST_F(UsbReceiveTest, MalformedInputReturnsHandlerResultAndKeepsWhatCameBefore) {
  usbtest::Header type13;
  type13.type = 13;
  // The header reaches at least to byte 14, so 20 data bytes need 35 or more; 30 are too few.
  Bytes cut_frame = Single(1, 20, 0);
  cut_frame.resize(30);
  // The lengths 17 and 49 are one past the limits for a tail and for data, yet they fit their
  // 5-bit and 6-bit header fields, so the parser has to refuse them itself.
  struct Case {
    const char* name;
    Bytes transfer;
    Log log;
  } cases[] = {
      {"first tail 17", PartB(1, 17, 0, 0, 0), {"malformed"}},
      {"second tail 17", PartB(1, 0, 17, 0, 0), {"malformed"}},
      {"data length 49", Single(1, 49, 0), {"malformed"}},
      {"part A data length 49", Part(kA, 1, 0, 49), {"malformed"}},
      {"frame longer than the transfer", cut_frame, {"malformed"}},
      {"part B cut in its header", Bytes{0x0B, 0x00, 0x00}, {"malformed"}},
      {"length byte outside the transfer", Bytes{0x09, 0x00}, {"malformed"}},
      {"status frame cut before byte 14", Bytes(14, 0x0E), {"malformed"}},
      {"type 13 after good frames", Cat({Single(1, 0, 0), Single(2, 0, 0), usbtest::Frame(type13)}),
       {"frame_status 0", "single", "frame_status 0", "single", "malformed"}},
      {"type 0", Bytes(20, 0), {"malformed"}},
  };
  // The state is not reset between cases: a bad part is refused before it is stored, so none is
  // left to pair later.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rec_.log.clear();
    EXPECT_EQ(-7, Feed(c.transfer));
    EXPECT_EQ(c.log, rec_.log);
  }
  // The malformed handler's result is returned whatever it is; a 0 still ends the walk.
  rec_.log.clear();
  rec_.malformed_result = 0;
  EXPECT_EQ(0, Feed(Cat({Single(1, 49, 0), Single(2, 0, 0)})));
  EXPECT_EQ((Log{"malformed"}), rec_.log);
}

TEST_F(UsbReceiveTest, MalformedFrameLeavesWaitingPartsWaiting) {
  EXPECT_EQ(0, Feed(Part(kA, 5, 0x00)));
  // 63 is the most the 6-bit length field can hold. The refusal ends this transfer only; part A
  // keeps its slot.
  EXPECT_EQ(-7, Feed(Single(1, 63, 0)));
  EXPECT_EQ(0, Feed(PartB(5, 1, 0, 0x90, 0)));
  EXPECT_EQ((Log{"malformed", "frame_status 0", "two"}), rec_.log);
}

TEST_F(UsbReceiveTest, StatusFrameEndsTheWalk) {
  usbtest::Header status;
  status.type = FERROLINK_USB_TYPE_STATUS;
  status.status_value = 0x42;
  status.status_flags = 0x20;  // flag 0; reported although byte 1 bit 2 is clear
  status.frame_status = 9;
  rec_.status_result = 3;  // ignored
  EXPECT_EQ(0, Feed(Cat({Single(1, 0, 0), usbtest::Frame(status), Single(2, 0, 0)})));
  // 0x42 is logged in decimal as 66, and the three digits are flags 0, 1 and 2.
  EXPECT_EQ((Log{"frame_status 0", "single", "status 66 100", "frame_status 9"}), rec_.log);
}

TEST_F(UsbReceiveTest, EventEndsTheWalkWithItsResult) {
  usbtest::Header event;
  event.type = FERROLINK_USB_TYPE_EVENT;
  EXPECT_EQ(0, Feed(Cat({usbtest::Frame(event), Single(2, 0, 0)})));
  EXPECT_EQ((Log{"event"}), rec_.log);
  rec_.result = 4;
  EXPECT_EQ(4, Feed(Bytes{0x0F, 0x00}));
}

TEST_F(UsbReceiveTest, StatusReportsComeBeforeFrameStatusBeforeTheFrame) {
  usbtest::Header single;
  single.status = true;
  single.status_value = 7;
  single.status_flags = 0x08 | 0x10;  // flags 1 and 2
  single.frame_status = 1;
  usbtest::Header a;
  a.type = kA;
  a.sequence = 3;
  a.length = 48;
  a.status = true;
  a.status_value = 8;
  a.status_flags = 0x20;
  a.frame_status = 2;
  usbtest::Header c = a;
  c.type = kC;
  c.status_value = 9;
  c.status_flags = 0x10;
  c.frame_status = 3;  // only part A's byte 14 is reported
  usbtest::Header quiet = single;
  quiet.status = false;  // no report without byte 1 bit 2
  // Part C comes first, but its status waits with it in the ring. The reports are made once A
  // completes the three, A's before C's. The second tail of 1 byte is what makes the frame need C.
  EXPECT_EQ(0, Feed(Cat({usbtest::Frame(single), usbtest::Frame(c), PartB(3, 0, 1, 0, 0),
                         usbtest::Frame(a), usbtest::Frame(quiet)})));
  EXPECT_EQ((Log{"status 7 011", "frame_status 1", "single", "status 8 100", "status 9 001",
                 "frame_status 2", "three", "frame_status 1", "single"}),
            rec_.log);
}

TEST_F(UsbReceiveTest, NonZeroFrameResultStopsAfterItsSlotsAreFreed) {
  rec_.result = 2;
  EXPECT_EQ(0, Feed(PartB(1, 4, 0, 0, 0)));
  // A completes the pair and its handler returns 2. B's slot is cleared before the loop tests that
  // result, so stopping early leaves nothing waiting.
  EXPECT_EQ(2, Feed(Cat({Part(kA, 1, 0), Single(2, 0, 0)})));
  EXPECT_EQ((Log{"frame_status 0", "two"}), rec_.log);
  EXPECT_TRUE(RingFree(state_.part_b));
  // The result starts at 0 for each transfer, so the earlier 2 does not block this one.
  EXPECT_EQ(2, Feed(Cat({Single(2, 0, 0), Single(3, 0, 0)})));
  EXPECT_EQ((Log{"frame_status 0", "two", "frame_status 0", "single"}), rec_.log);
}

TEST_F(UsbReceiveTest, NinthUnpairedPartAOverwritesTheFirst) {
  // Sequences 0..7 then 0 again, each with its own data.
  for (unsigned i = 0; i < 9; ++i) EXPECT_EQ(0, Feed(Part(kA, i % 8, static_cast<uint8_t>(i * 16))));
  // Eight stores bring the index back to 0; the ninth goes to slot 0 and leaves 1.
  EXPECT_EQ(1u, state_.part_a_index);
  EXPECT_EQ(0, Feed(Cat({PartB(0, 0, 0, 0, 0), PartB(1, 0, 0, 0, 0)})));
  ASSERT_EQ(2u, rec_.frames.size());
  EXPECT_EQ(Pattern(8 * 16, 48), Data(0));  // the ninth, in the first's slot
  EXPECT_EQ(Pattern(1 * 16, 48), Data(1));
}

// A zeroed slot reads as sequence 0; the adapter's parts may carry 0, so only an occupied slot pairs.
TEST_F(UsbReceiveTest, SequenceZeroNeverPairsWithAFreeSlot) {
  EXPECT_EQ(0, Feed(PartB(0, 3, 0, 0x80, 0)));
  // C finds the waiting B but no A, so it is stored too. If free slots matched sequence 0, the
  // feed above would already have paired B with a zeroed part A.
  EXPECT_EQ(0, Feed(Part(kC, 0, 0x40)));
  EXPECT_TRUE(rec_.log.empty());
  EXPECT_EQ(0, Feed(Part(kA, 0, 0x00)));
  EXPECT_EQ((Log{"frame_status 0", "two"}), rec_.log);
  EXPECT_EQ(Cat({Pattern(0x00, 48), Pattern(0x80, 3)}), Data(0));
}

// Frames built by the transmit builders come back equal through the parser and the readers, with
// the parts of long frames reordered.
TEST_F(UsbReceiveTest, BuiltFramesRoundTrip) {
  // The values sit on edges: 1999 ns truncates to 1 us, 0xFFFFFFFFFFFF us fills the 48-bit time
  // stamp, 48 bytes still fit a single frame and 49 need a tail of one byte.
  struct Sent {
    uint32_t id;
    uint32_t length;
    uint8_t flags;
    uint64_t time_ns;
  } sent[] = {
      {0x123, 8, 0x00, 1999},
      {0x1FFFFFFF, 64, 0x04, 0xFFFFFFFFFFFFull * 1000},
      {0x7FF, 49, 0x06, 5000},
      {0x10, 0, 0x02, 0},
      {0x11, 48, 0x04, 123456000},
      {0x12, 64, 0x04, 1000},
  };
  UsbCodecState tx{};
  Bytes transfer;
  std::vector<usbtest::CanFrame> expected;
  for (const Sent& s : sent) {
    const Bytes data = Pattern(static_cast<uint8_t>(s.id), s.length);
    UsbFrame a{};
    // Zeroing matters: the builder leaves the second tail length as the buffer has it, and a value
    // other than 0 would make the parser wait for a part C.
    UsbFrameTail b{};
    const Bytes a_bytes = [&] {
      // Must run before the size is asked for, which is read from the built header, and before the
      // tail is built, which reuses the sequence set here.
      ferrolink_usb_prepare_frame_tx1(&a, s.id, s.length, data.data(), s.time_ns, &s.flags, &tx);
      return Bytes(reinterpret_cast<uint8_t*>(&a),
                   reinterpret_cast<uint8_t*>(&a) + ferrolink_usb_get_tx1_size(&a));
    }();
    if (s.length > 48) {
      ferrolink_usb_prepare_frame_tx2(&b, s.id, s.length, data.data(), s.time_ns, &s.flags, &tx);
      const Bytes b_bytes(reinterpret_cast<uint8_t*>(&b),
                          reinterpret_cast<uint8_t*>(&b) + ferrolink_usb_get_tx2_size(&b));
      transfer = Cat({transfer, b_bytes, a_bytes});  // part B first
    } else {
      transfer = Cat({transfer, a_bytes});
    }
    usbtest::CanFrame e;
    e.can_id = s.id;
    e.data = data;
    e.time_ns = s.time_ns / 1000 * 1000;
    e.fd = (s.flags & 0x04) != 0;
    e.flags = s.flags & 0x02;
    expected.push_back(e);
  }
  EXPECT_EQ(0, Feed(transfer));
  EXPECT_EQ(expected, rec_.frames);
}

}  // namespace
