/*
 * Checks how a text is split into 260-byte datagrams: a four-byte header, one dash for each
 * datagram already produced, then text, with zeros after its end. Split drains a writer by calling
 * next until it returns false, and the tests compare what it collected with layouts worked out by
 * hand. A drained writer yields nothing more, so every text gets its own writer.
 */
#include "netcomm/decoders/UsageDatagramWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

std::vector<Bytes> Split(UsageDatagramWriter& w) {
  std::vector<Bytes> out;
  // The eight extra 0xCC bytes are a guard: a write past kDatagramSize changes one of them.
  Bytes d(UsageDatagramWriter::kDatagramSize + 8, 0xCC);
  while (w.next(d.data())) {
    for (size_t i = UsageDatagramWriter::kDatagramSize; i < d.size(); ++i) EXPECT_EQ(d[i], 0xCC);
    out.emplace_back(d.begin(), d.begin() + UsageDatagramWriter::kDatagramSize);
    // Ends the loop if next never returns false; the longest text needs only 256 datagrams.
    if (out.size() > 1000) break;
  }
  return out;
}

TEST(UsageDatagramWriter, SplitsTheTextWithAGrowingDashPrefix) {
  const std::string text = "V1A2C0(x)";
  UsageDatagramWriter w(0x0102, 'R', '3', text.data(), static_cast<uint32_t>(text.size()));
  std::vector<Bytes> d = Split(w);
  ASSERT_EQ(d.size(), 1u);
  // The number 0x0102 is expected low byte first.
  Bytes want = {0x02, 0x01, 'R', '3', 'V', '1', 'A', '2', 'C', '0', '(', 'x', ')'};
  want.resize(260, 0);
  EXPECT_EQ(d[0], want);

  // 256 + 255 + 3 bytes: three datagrams, the third with two dashes.
  std::string longer(514, 'a');
  // Marks the first character of the second datagram (256) and of the third (256 + 255 = 511).
  longer[256] = 'b';
  longer[511] = 'c';
  UsageDatagramWriter w2(7, 'B', '1', longer.data(), static_cast<uint32_t>(longer.size()));
  d = Split(w2);
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[1][4], '-');
  EXPECT_EQ(d[1][5], 'b');
  EXPECT_EQ(d[2][4], '-');
  EXPECT_EQ(d[2][5], '-');
  EXPECT_EQ(d[2][6], 'c');
  EXPECT_EQ(d[2][8], 'a');
  EXPECT_EQ(d[2][9], 0);
}

TEST(UsageDatagramWriter, EmptyOrMissingTextGivesNoDatagram) {
  UsageDatagramWriter empty(1, 'R', '1', "", 0);
  EXPECT_TRUE(Split(empty).empty());
  // A null text counts as length 0 even though 100 is passed.
  UsageDatagramWriter missing(1, 'R', '1', nullptr, 100);
  EXPECT_EQ(missing.textLength(), 0u);
  EXPECT_TRUE(Split(missing).empty());
  UsageDatagramWriter one(1, 'R', '1', "x", 1);
  uint8_t d[UsageDatagramWriter::kDatagramSize];
  // A call with a null buffer must not use up the datagram, which the next call still delivers.
  EXPECT_FALSE(one.next(nullptr));
  EXPECT_TRUE(one.next(d));
  EXPECT_FALSE(one.next(d));
}

TEST(UsageDatagramWriter, TextIsCutAtWhatTheDashPrefixesAllow) {
  struct Case {
    uint32_t length;
    size_t datagrams;
    uint32_t sent;
  };
  const Case cases[] = {
      // 256 + 255 + ... + 2 = kMaxTextLength - 1 fills 255 datagrams exactly.
      {UsageDatagramWriter::kMaxTextLength - 1, 255, UsageDatagramWriter::kMaxTextLength - 1},
      {UsageDatagramWriter::kMaxTextLength, 256, UsageDatagramWriter::kMaxTextLength},
      {UsageDatagramWriter::kMaxTextLength + 1, 256, UsageDatagramWriter::kMaxTextLength},
      {100000, 256, UsageDatagramWriter::kMaxTextLength},
  };
  std::string text(100000, 't');
  for (const Case& c : cases) {
    UsageDatagramWriter w(1, 'R', '1', text.data(), c.length);
    EXPECT_EQ(w.textLength(), c.sent) << c.length;
    std::vector<Bytes> d = Split(w);
    ASSERT_EQ(d.size(), c.datagrams) << c.length;
    uint32_t sent = 0;
    for (size_t k = 0; k < d.size(); ++k) {
      for (size_t i = 0; i < k; ++i) ASSERT_EQ(d[k][4 + i], '-') << k;
      // Counting starts after the k dashes and skips zero padding, so the sum is the text really
      // sent.
      for (size_t i = 4 + k; i < 260; ++i) sent += d[k][i] == 't';
    }
    EXPECT_EQ(sent, c.sent) << c.length;
    EXPECT_EQ(d.back()[4 + d.size() - 1], 't');  // the last datagram still carries text
  }
}

}  // namespace
