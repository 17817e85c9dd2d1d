#include "netcomm/decoders/TcpReceiveBuffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Message(uint32_t size, uint8_t fill) {
  Bytes m(size + 2, fill);
  m[0] = static_cast<uint8_t>(size >> 8);
  m[1] = static_cast<uint8_t>(size);
  return m;
}

void Append(TcpReceiveBuffer& b, const Bytes& bytes) {
  ASSERT_EQ(b.Append(bytes.data(), static_cast<uint32_t>(bytes.size())), bytes.size());
}

TEST(TcpReceiveBuffer, IncompleteMessageWaitsForItsRest) {
  TcpReceiveBuffer b;
  Bytes m = Message(10, 0x5A);
  Append(b, Bytes(m.begin(), m.begin() + 5));
  uint8_t out[64];
  EXPECT_EQ(b.NextMessageSize(), 0u);
  EXPECT_EQ(b.TakeMessage(out, sizeof out), 0u);
  EXPECT_EQ(b.Size(), 5u);
  Append(b, Bytes(m.begin() + 5, m.end()));
  EXPECT_EQ(b.TakeMessage(out, sizeof out), 12u);
  EXPECT_EQ(Bytes(out, out + 12), m);
  EXPECT_EQ(b.Size(), 0u);
}

TEST(TcpReceiveBuffer, TooSmallBufferTakesNothingAndTellsTheSize) {
  TcpReceiveBuffer b;
  Append(b, Message(38, 1));
  uint8_t out[40];
  EXPECT_EQ(b.TakeMessage(out, 16), 40u);
  EXPECT_EQ(b.Size(), 40u);
  EXPECT_EQ(b.TakeMessage(nullptr, 40), 0u);
  EXPECT_EQ(b.TakeMessage(out, 40), 40u);
}

// Size fields of 0xFFFE and 0xFFFF give totals of 65536 and 65537. A 16-bit total wraps to 0 and
// 1: the first message was then never taken, the second misread, and the stream lost its framing.
TEST(TcpReceiveBuffer, SizesNearTheTopKeepTheFraming) {
  for (uint32_t size : {0u, 1u, 0xFFFDu, 0xFFFEu, 0xFFFFu}) {
    TcpReceiveBuffer b;
    Append(b, Message(size, 0xEE));
    Bytes next = Message(3, 0x11);
    Append(b, next);
    std::vector<uint8_t> out(kTcpMaxFramedMessage);
    EXPECT_EQ(b.TakeMessage(out.data(), kTcpMaxFramedMessage), size + 2) << size;
    EXPECT_EQ(b.TakeMessage(out.data(), kTcpMaxFramedMessage), 5u) << size;
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 5), next) << size;
    EXPECT_EQ(b.Size(), 0u);
  }
}

TEST(TcpReceiveBuffer, BoundedAndAFullBufferAlwaysHoldsAWholeMessage) {
  TcpReceiveBuffer small(100);  // raised to one largest message
  Bytes big(300000, 0);
  EXPECT_EQ(small.Append(big.data(), static_cast<uint32_t>(big.size())), kTcpMaxFramedMessage);
  EXPECT_EQ(small.Room(), 0u);

  TcpReceiveBuffer b;
  uint32_t taken = 0;
  while (b.Room() > 0) {
    Bytes m = Message(0xFFFF, 7);
    taken += b.Append(m.data(), static_cast<uint32_t>(m.size()));
  }
  EXPECT_EQ(taken, TcpReceiveBuffer::kDefaultCapacity);
  EXPECT_EQ(b.NextMessageSize(), kTcpMaxFramedMessage);
}

// Appends and takes in uneven pieces: every message comes out whole and in order, also when taken
// bytes are dropped from the front to make room.
TEST(TcpReceiveBuffer, KeepsOrderAcrossManyAppendsAndTakes) {
  TcpReceiveBuffer b(kTcpMaxFramedMessage);
  Bytes stream;
  std::vector<Bytes> sent;
  for (uint32_t i = 0; i < 400; ++i) {
    Bytes m = Message((i * 7919u) % 3000u, static_cast<uint8_t>(i));
    sent.push_back(m);
    stream.insert(stream.end(), m.begin(), m.end());
  }
  size_t at = 0;
  size_t next = 0;
  std::vector<uint8_t> out(kTcpMaxFramedMessage);
  uint32_t step = 1;
  while (next < sent.size()) {
    uint32_t want = static_cast<uint32_t>(std::min<size_t>(stream.size() - at, step));
    at += b.Append(stream.data() + at, want);
    step = step * 3 % 5003 + 1;
    uint32_t total;
    while ((total = b.TakeMessage(out.data(), kTcpMaxFramedMessage)) != 0) {
      ASSERT_LT(next, sent.size());
      ASSERT_EQ(Bytes(out.begin(), out.begin() + total), sent[next]) << next;
      ++next;
    }
  }
  EXPECT_EQ(at, stream.size());
}

}  // namespace
