// The service-request buffer functions against a caller's buffer, with copy callbacks that can be
// told to fail on a chosen call.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ferrolink/usb/ServiceRequest.h"

namespace {

// Runs the service-request functions on a caller's buffer that holds capacity, timeout, status,
// spare, marker, payload length and payload, with 16-bit numbers in little-endian order. The
// functions are given the Copy callback, which counts its calls in one global record and can fail
// on a chosen one. That shows what each failed copy returns and leaves behind. The record must be
// reset before each case, or the call index carries over.
struct CopyControl {
  int calls = 0;
  int failOnCall = -1;         // 0-based index of the call that fails; -1 none
  unsigned long failure = 3;   // what a failing call returns: bytes not copied
};
CopyControl gCopy;

// A failing call is counted but copies nothing, whatever number it returns. The callback serves
// both directions, so reads and writes share one call index.
unsigned long Copy(void* to, const void* from, unsigned long count) {
  int call = gCopy.calls++;
  if (call == gCopy.failOnCall) return gCopy.failure;
  std::memcpy(to, from, count);
  return 0;
}

class UsbServiceRequest : public ::testing::Test {
 protected:
  void SetUp() override { gCopy = CopyControl(); }
  // Capacity 0x0E, timeout 100, status and spare as given, then a frame with payload.
  std::vector<uint8_t> Buffer(uint8_t status, uint8_t spare, std::vector<uint8_t> payload) {
    // 6 header bytes, the capacity of 14 and 16 bytes of slack make 36; the payload starts at 10,
    // so at most 26 bytes fit.
    std::vector<uint8_t> b(6 + 0x0E + 16, 0);
    const uint8_t head[] = {0x0E, 0x00, 0x64, 0x00, status, spare, 0xAA, 0xAA,
                            static_cast<uint8_t>(payload.size()), static_cast<uint8_t>(payload.size() >> 8)};
    for (size_t i = 0; i < sizeof head; ++i) b[i] = head[i];
    for (size_t i = 0; i < payload.size(); ++i) b[10 + i] = payload[i];
    return b;
  }
};

TEST_F(UsbServiceRequest, TxLengthNeedsTheMarkerAndACopy) {
  struct Case {
    uint8_t marker0, marker1;
    int failOnCall;
    uint16_t expected;
  } cases[] = {
      {0xAA, 0xAA, -1, 7},  // payload of 3 + marker and length
      {0xAB, 0xAA, -1, 0},
      {0xAA, 0x00, -1, 0},
      {0xAA, 0xAA, 0, 0},   // the copy fails
  };
  for (const Case& c : cases) {
    gCopy = CopyControl();
    gCopy.failOnCall = c.failOnCall;
    std::vector<uint8_t> b = Buffer(0, 0, {0xC6, 0x03, 0x01});
    b[6] = c.marker0;
    b[7] = c.marker1;
    EXPECT_EQ(ferrolink_usb_get_ioctl_tx_len(b.data(), Copy), c.expected)
        << std::hex << int(c.marker0) << " " << int(c.marker1) << " fail " << c.failOnCall;
  }
}

// 9000 is 0x2328, so both length bytes matter, and marker and length add 4. The capacity here is
// 0, which must not limit the result.
TEST_F(UsbServiceRequest, TxLengthOfTheLargestPayload) {
  std::vector<uint8_t> b(10 + 9000, 0);
  b[6] = b[7] = 0xAA;
  b[8] = 9000 & 0xFF;
  b[9] = 9000 >> 8;
  EXPECT_EQ(ferrolink_usb_get_ioctl_tx_len(b.data(), Copy), 9004);
}

TEST_F(UsbServiceRequest, RxInfoGivesCapacityAndTimeoutOrZeroesOnFailure) {
  std::vector<uint8_t> b = Buffer(0, 0, {0xBC});
  b[0] = 0x34;
  b[1] = 0x12;
  b[2] = 0x40;
  b[3] = 0x1F;
  uint16_t capacity = 1, timeout = 1;
  EXPECT_EQ(ferrolink_usb_fill_ioctl_rx_info(b.data(), &capacity, &timeout, Copy), 0u);
  EXPECT_EQ(capacity, 0x1234);
  EXPECT_EQ(timeout, 8000);

  // The count so far is the index of the next call, so that one fails however many the successful
  // run took. The outputs still hold 0x1234 and 8000, so the zeros must come from the failing run.
  gCopy.failOnCall = gCopy.calls;
  EXPECT_EQ(ferrolink_usb_fill_ioctl_rx_info(b.data(), &capacity, &timeout, Copy), gCopy.failure);
  EXPECT_EQ(capacity, 0);
  EXPECT_EQ(timeout, 0);
}

TEST_F(UsbServiceRequest, TxDataCopiesMarkerLengthAndPayload) {
  std::vector<uint8_t> b = Buffer(0, 0, {0xB7, 0x01, 0x23});
  uint8_t tx[7] = {};
  EXPECT_EQ(ferrolink_usb_fill_ioctl_tx_data(b.data(), tx, sizeof tx, Copy), 0u);
  EXPECT_EQ(std::vector<uint8_t>(tx, tx + 7), (std::vector<uint8_t>{0xAA, 0xAA, 3, 0, 0xB7, 0x01, 0x23}));
  gCopy.failOnCall = gCopy.calls;
  EXPECT_EQ(ferrolink_usb_fill_ioctl_tx_data(b.data(), tx, sizeof tx, Copy), gCopy.failure);
}

TEST_F(UsbServiceRequest, RxDataWritesTheCountOnlyAfterTheReply) {
  const uint8_t reply[] = {0xAA, 0xAA, 0x01, 0x00, 0xFC};
  // Call 0 copies the reply to offset 6, call 1 the count to offset 0. On success 5 replaces the
  // capacity 0x0E; when call 1 fails the reply is there but the capacity still stands.
  struct Case {
    int failOnCall;
    unsigned long result;
    uint8_t offset0;  // what offset 0 holds afterwards
    bool replyWritten;
  } cases[] = {
      {-1, 0, 5, true},
      {0, 3, 0x0E, false},  // first copy fails: the capacity stays
      {1, 3, 0x0E, true},   // count not written
  };
  for (const Case& c : cases) {
    gCopy = CopyControl();
    gCopy.failOnCall = c.failOnCall;
    std::vector<uint8_t> b = Buffer(0, 0, {0xBC});
    b[10] = 0;  // so a written reply is visible
    EXPECT_EQ(ferrolink_usb_fill_ioctl_rx_data(b.data(), reply, sizeof reply, Copy), c.result);
    EXPECT_EQ(b[0], c.offset0) << c.failOnCall;
    EXPECT_EQ(b[1], 0);
    EXPECT_EQ(b[10], c.replyWritten ? 0xFC : 0) << c.failOnCall;
  }
}

TEST_F(UsbServiceRequest, ErrorFlagsKeepTheOtherHeaderBytes) {
  using Flagger = unsigned long (*)(void*, ferrolink_usb_copy_in_fn, ferrolink_usb_copy_out_fn);
  // A transmit error sets bit 0 and a receive error bit 1, so 0x02 becomes 0x03. Call 0 reads and
  // call 1 writes; if either fails the status stays as it was.
  struct Case {
    Flagger flag;
    uint8_t statusBefore;
    int failOnCall;
    unsigned long result;
    uint8_t statusAfter;
  } cases[] = {
      {ferrolink_usb_fill_ioctl_tx_error, 0x00, -1, 0, 0x01},
      {ferrolink_usb_fill_ioctl_tx_error, 0x02, -1, 0, 0x03},  // an earlier receive error stays
      {ferrolink_usb_fill_ioctl_rx_error, 0x00, -1, 0, 0x02},
      {ferrolink_usb_fill_ioctl_rx_error, 0x01, -1, 0, 0x03},
      {ferrolink_usb_fill_ioctl_tx_error, 0x00, 0, 3, 0x00},   // read fails: nothing written
      {ferrolink_usb_fill_ioctl_rx_error, 0x00, 1, 3, 0x00},   // write fails
  };
  for (const Case& c : cases) {
    gCopy = CopyControl();
    gCopy.failOnCall = c.failOnCall;
    std::vector<uint8_t> b = Buffer(c.statusBefore, 0x5A, {0xBC});
    // Only byte 4 of this snapshot is changed later, so the full comparison catches a write to any
    // other byte, such as the spare 0x5A.
    std::vector<uint8_t> before = b;
    EXPECT_EQ(c.flag(b.data(), Copy, Copy), c.result);
    EXPECT_EQ(b[4], c.statusAfter);
    before[4] = c.statusAfter;
    EXPECT_EQ(b, before) << "capacity, timeout, spare and frame keep their values";
  }
}

// The numbers are spelled out as literals, so changing a constant fails here instead of silently
// changing what callers must pass.
TEST(UsbServiceRequestConstants, IoctlNumbers) {
  EXPECT_EQ(ferrolink_usb_ioctl_diag, 2);
  EXPECT_EQ(ferrolink_usb_ioctl_busutil, 3);
  EXPECT_EQ(ferrolink_usb_ioctl_ifprot, 0xFE);
}

}  // namespace
