// Transmit builders, sizes, the enable request and the readers, byte for byte.
#include <gtest/gtest.h>

#include <cstring>

#include "ferrolink/usb/UsbCodec.h"
#include "ferrolink/usb/UsbTime.h"
#include "ferrolink/usb/tests/UsbTestFrames.h"

using usbtest::Bytes;
using usbtest::Pattern;

namespace {

// Copies the bytes into a vector, so a whole struct range is compared in one check whatever fields
// it spans.
Bytes Raw(const void* p, size_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  return Bytes(b, b + n);
}

// Rebuilds the 3-bit sequence from its two places: bit 0 is the top bit of byte 0, bits 1 and 2
// are the low bits of byte 1. Sequence 5 is 1 in byte 0 and 2 in byte 1, giving 1 | 2 << 1. A part
// B keeps it in the same places, so it may be cast and passed here.
unsigned Sequence(const UsbFrame& f) {
  return static_cast<unsigned>((f.type_counter_seq >> 7) | ((f.flags & 3) << 1));
}
// Bits 4-6 of byte 0, so the value wraps at 8. It takes a void pointer because both frame structs
// start with this byte.
unsigned Counter(const void* f) { return (static_cast<const uint8_t*>(f)[0] >> 4) & 7; }

// Each test gets its own zeroed state, so its first frame carries sequence 1 and counter 1.
class UsbTransmitTest : public ::testing::Test {
 protected:
  UsbCodecState state_{};
  uint8_t fd_ = FERROLINK_USB_FLAG_FD;
};

TEST_F(UsbTransmitTest, FirstLongFdFrameTravelsAsPartAAndTwentyBytePartB) {
  const Bytes data = Pattern(0x10, 64);
  UsbFrame a{};
  UsbFrameTail b{};
  // A result of 1 means a part B must follow. The second call takes the same arguments and state,
  // since part B carries only the bytes from 48 on and repeats the sequence of part A.
  EXPECT_EQ(1, ferrolink_usb_prepare_frame_tx1(&a, 0x1ABCDEF0, 64, data.data(), 0, &fd_, &state_));
  EXPECT_EQ(0, ferrolink_usb_prepare_frame_tx2(&b, 0x1ABCDEF0, 64, data.data(), 0, &fd_, &state_));

  // 0x9A is sequence bit 0 (0x80), counter 1 (0x10) and type 10. Then come the FD bit, data length
  // 48 and the id, low byte first.
  EXPECT_EQ((Bytes{0x9A, 0x40, 0x30, 0x00, 0xF0, 0xDE, 0xBC, 0x1A}), Raw(&a, 8));
  EXPECT_EQ(Bytes(data.begin(), data.begin() + 48), Raw(a.data, 48));
  EXPECT_EQ(63u, ferrolink_usb_get_tx1_size(&a));

  // 0xAB is the same sequence bit, counter 2 and type 11. Tail length 16 is split: its low two
  // bits (0) go to byte 2 bits 6-7, the upper three (4) to byte 3.
  EXPECT_EQ((Bytes{0xAB, 0x00, 0x00, 0x04}), Raw(&b, 4));
  EXPECT_EQ(Bytes(data.begin() + 48, data.end()), Raw(b.tail1, 16));
  // Four header bytes and the 16-byte first tail; the unused second tail is not sent, although the
  // struct has room for it.
  EXPECT_EQ(20u, ferrolink_usb_get_tx2_size(&b));
  EXPECT_EQ(16u, ferrolink_usb_get_frame_data_len(reinterpret_cast<const UsbFrame*>(&b)));
}

TEST_F(UsbTransmitTest, SequenceRunsOneToSevenAndCounterCountsEveryUsbFrame) {
  const Bytes data = Pattern(0, 49);
  // After 7 the sequence goes back to 1, not 0.
  const unsigned expected_sequences[] = {1, 2, 3, 4, 5, 6, 7, 1, 2};
  unsigned counter = 0;
  for (unsigned expected : expected_sequences) {
    UsbFrame a{};
    ++counter;
    // Every third frame is long: its part B has the same sequence and the next counter value.
    const uint32_t length = expected % 3 == 0 ? 49 : 8;
    const int32_t parts = ferrolink_usb_prepare_frame_tx1(&a, 1, length, data.data(), 0, &fd_, &state_);
    EXPECT_EQ(expected, Sequence(a));
    EXPECT_EQ(counter & 7, Counter(&a));
    if (parts == 1) {
      UsbFrameTail b{};
      ++counter;
      ferrolink_usb_prepare_frame_tx2(&b, 1, length, data.data(), 0, &fd_, &state_);
      EXPECT_EQ(FERROLINK_USB_TYPE_PART_B, b.type_counter_seq & 0x0F);
      EXPECT_EQ(expected, Sequence(*reinterpret_cast<const UsbFrame*>(&b)));
      EXPECT_EQ(counter & 7, Counter(&b));
    }
  }
  // Nine frames, two of them long (sequences 3 and 6), make 11 USB frames. The state holds the
  // full count, while the header shows only 11 & 7 = 3.
  EXPECT_EQ(counter, state_.frame_counter);
}

TEST_F(UsbTransmitTest, LengthDecidesBetweenSingleFrameAndTwoParts) {
  struct Case {
    uint32_t length;
    int32_t result;
    unsigned type, first_bytes, tail;
  } cases[] = {
      {0, 0, 9, 0, 0}, {8, 0, 9, 8, 0}, {48, 0, 9, 48, 0}, {49, 1, 10, 48, 1}, {64, 1, 10, 48, 16},
  };
  const Bytes data = Pattern(0x40, 64);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    UsbFrame a{};
    // Stops the test on a mismatch, because the result decides whether a part B is built below.
    ASSERT_EQ(c.result, ferrolink_usb_prepare_frame_tx1(&a, 7, c.length, data.data(), 0, &fd_, &state_));
    EXPECT_EQ(c.type, a.type_counter_seq & 0x0Fu);
    // The size is the 15-byte header plus the data present, so an empty frame takes 15 bytes and
    // 49 data bytes give 63 here and one in part B.
    EXPECT_EQ(c.first_bytes + 15, ferrolink_usb_get_tx1_size(&a));
    EXPECT_EQ(Bytes(data.begin(), data.begin() + c.first_bytes), Raw(a.data, c.first_bytes));
    if (c.result == 0) continue;
    UsbFrameTail b{};
    ferrolink_usb_prepare_frame_tx2(&b, 7, c.length, data.data(), 0, &fd_, &state_);
    EXPECT_EQ(c.tail, ferrolink_usb_get_frame_data_len(reinterpret_cast<const UsbFrame*>(&b)));
    EXPECT_EQ(Bytes(data.begin() + 48, data.begin() + 48 + c.tail), Raw(b.tail1, c.tail));
    // The rest of the first tail must be zero: 15 bytes for length 49, none for length 64.
    EXPECT_EQ(Bytes(16 - c.tail, 0), Raw(b.tail1 + c.tail, 16 - c.tail));
  }
}

TEST_F(UsbTransmitTest, HeaderCarriesIdTimeAndFlagsAndLeavesReceiveFieldsAlone) {
  UsbFrame f;
  // Starts from all ones, so a bit the builder leaves alone shows as 1 and a field it writes shows
  // its value.
  std::memset(&f, 0xFF, sizeof f);
  f.type_counter_seq = 0;
  const uint8_t data[2] = {1, 2};
  // 48-bit microsecond count; the nanoseconds below a microsecond are cut.
  const uint64_t us = 0x0000BEEF12345678ull;
  uint8_t flags = 0x02 | 0x01 | 0x08;  // only bit 1 travels (classic frame)
  ferrolink_usb_prepare_frame_tx1(&f, 0xCAFE, 2, data, us * 1000 + 999, &flags, &state_);
  // Ten bytes from the id on: four of id and six of time, both low byte first.
  EXPECT_EQ((Bytes{0xFE, 0xCA, 0, 0, 0x78, 0x56, 0x34, 0x12, 0xEF, 0xBE}), Raw(f.can_id, 10));
  // Byte 1: sequence 1 (bit 0 in byte 0), bits 2-5 untouched, no FD, flags bit 1 in bit 7.
  EXPECT_EQ(0xBC, f.flags);
  EXPECT_EQ(0xC2, f.length);  // bits 6-7 untouched
  EXPECT_EQ(0xFF, f.status_value);
  EXPECT_EQ(0xFF, f.frame_status);

  UsbFrameTail b;
  std::memset(&b, 0xFF, sizeof b);
  const Bytes long_data = Pattern(0, 50);
  ferrolink_usb_prepare_frame_tx2(&b, 0, 50, long_data.data(), 0, &flags, &state_);
  // Tail length 2: byte 2 bits 6-7 = 2, byte 3 bits 0-2 = 0; the second tail length stays, and so
  // do byte 1 bits 2-7.
  EXPECT_EQ(0xFC, b.sequence_high);
  EXPECT_EQ(0xBF, b.tail1_low);
  EXPECT_EQ(0xF8, b.tail_lengths);
}

TEST(UsbReadersTest, SingleFrameLengthTimeAndFlags) {
  struct Case {
    bool fd;
    unsigned length;
    uint8_t reported;
  } cases[] = {{false, 12, 8}, {false, 8, 8}, {true, 12, 12}, {true, 48, 48}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "fd " << c.fd << " length " << c.length);
    usbtest::Header h;
    h.fd = c.fd;
    h.length = c.length;
    h.seed = 0x30;
    h.can_id = 0x7FF;
    h.time_us = 1;
    const Bytes f = usbtest::Frame(h);
    uint32_t id = 0;
    // All flags start set, so the reader's clearing of bit 1 can be seen.
    uint8_t length = 0, flags = 0xFF;
    uint8_t out[64] = {};
    uint64_t ts = 0;
    ferrolink_usb_get_single_frame_data(reinterpret_cast<const UsbFrame*>(f.data()), &id, &length, out,
                                        &ts, &flags);
    EXPECT_EQ(0x7FFu, id);
    EXPECT_EQ(c.reported, length);
    EXPECT_EQ(Pattern(0x30, c.length), Raw(out, c.length));  // every byte of the field is copied
    EXPECT_EQ(1000u, ts);
    EXPECT_EQ(0xFD, flags);  // bit 1 cleared from the frame, the others as they were
  }
}

TEST(UsbReadersTest, TimeStampRoundTripTruncatesToMicroseconds) {
  UsbCodecState state{};
  const uint8_t fd = 0;
  // 1999 comes back as 1000 and 999 as 0. The last value is the largest count that 48 bits hold,
  // plus one nanosecond that must be dropped.
  for (uint64_t ns : {uint64_t{1999}, uint64_t{999}, uint64_t{0xFFFFFFFFFFFFull * 1000 + 1}}) {
    SCOPED_TRACE(ns);
    UsbFrame f{};
    // With length 0 there is no data to copy, so the data pointer may be null.
    ferrolink_usb_prepare_frame_tx1(&f, 0, 0, nullptr, ns, &fd, &state);
    uint32_t id;
    uint8_t length, out[64], flags = 0;
    uint64_t back = 0;
    ferrolink_usb_get_single_frame_data(&f, &id, &length, out, &back, &flags);
    EXPECT_EQ(ns / 1000 * 1000, back);
  }
}

// The 32-bit controller divides in steps; this host checks the steps against its own division.
TEST(UsbTimeTest, SteppedDivisionMatchesDivision) {
  // The values sit at edges: 65535999 is the last whose quotient fits 16 bits, and the largest
  // 64-bit value less 615 is an exact multiple of 1000.
  for (uint64_t v : {uint64_t{0}, uint64_t{999}, uint64_t{1000}, uint64_t{1999}, uint64_t{65535999},
                     uint64_t{0xFFFFFFFFull}, uint64_t{0x123456789ABCDEFull}, ~uint64_t{0},
                     ~uint64_t{0} - 615}) {
    EXPECT_EQ(v / 1000, ferrolink_usb::DivideBy1000InSteps(v)) << v;
  }
}

TEST(UsbEnableRequestTest, WritesOnlyTheFirstNFields) {
  // Fields 5 and 6 are the low and high halves of 0x9ABC5678.
  const uint16_t all[8] = {1, 0x1234, 3, 3, 0x5678, 0x9ABC, 9, 1};
  // 9 is more than the eight fields there are and must fill just those eight.
  for (uint32_t n : {0u, 3u, 7u, 8u, 9u}) {
    SCOPED_TRACE(n);
    EnableRequest r;
    for (uint16_t& f : r.field) f = 0xEEEE;
    ferrolink_usb_fill_enable_req(&r, n, 0x1234, 0x9ABC5678);
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(i < n ? all[i] : 0xEEEE, r.field[i]) << "field " << i + 1;
  }
}

TEST(UsbSizesTest, NullGivesLargestAndStateSizeFollowsLayout) {
  EXPECT_EQ(63u, ferrolink_usb_get_tx1_size(nullptr));
  EXPECT_EQ(36u, ferrolink_usb_get_tx2_size(nullptr));
  EXPECT_EQ(63u, ferrolink_usb_max_frame_sz);
  EXPECT_EQ(63u, sizeof(UsbFrame));
  EXPECT_EQ(36u, sizeof(UsbFrameTail));
  EXPECT_EQ(sizeof(UsbCodecState), ferrolink_usb_inst_vars_sz);
  // The state holds pointers, so its size depends on their width; arm32_layout_check.cpp expects
  // 1308 bytes for the 32-bit controller.
  if (sizeof(void*) == 8) {
    EXPECT_EQ(1320u, ferrolink_usb_inst_vars_sz);
  }
}

}  // namespace
