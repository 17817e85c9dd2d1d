/*
 * Tests the two limits of MessageBacklog, a message count and a byte total, and its count of
 * dropped messages. The tests fill the backlog to a limit, add more, and then check which messages
 * remain and in what order. The last one repeats this with several threads writing to one object.
 */
#include "MessageBacklog.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

TEST(MessageBacklog, KeepsTheNewestWithinTheCountBound) {
  MessageBacklog b;
  const size_t total = MessageBacklog::kMaxMessages + 5;
  // Sequences run from 0 to total - 1, so dropping the five oldest (0 to 4) leaves 5 at the front.
  for (size_t i = 0; i < total; ++i) b.addConsoleLine(0.5, static_cast<uint16_t>(i), "x");
  EXPECT_EQ(b.size(), MessageBacklog::kMaxMessages);
  EXPECT_EQ(b.droppedCount(), 5u);
  std::vector<MessageBacklog::Message> kept = b.messages();
  EXPECT_EQ(kept.front().sequence, 5);  // oldest dropped first, order kept
  EXPECT_EQ(kept.back().sequence, total - 1);
}

TEST(MessageBacklog, KeepsTheNewestWithinTheByteBound) {
  MessageBacklog b;
  const std::string quarter(MessageBacklog::kMaxBytes / 4, 'q');
  // Four quarters fill the byte budget exactly, and nothing is dropped yet.
  for (uint16_t i = 0; i < 4; ++i) b.addError(1.0, i, 1, -1, false, quarter, "", "");
  EXPECT_EQ(b.size(), 4u);
  EXPECT_EQ(b.bytes(), MessageBacklog::kMaxBytes);
  // Location and call stack count too.
  b.addError(2.0, 4, 0, 7, true, "", "at", "stack");
  EXPECT_EQ(b.size(), 4u);
  EXPECT_EQ(b.droppedCount(), 1u);
  // "at" and "stack" add 2 + 5 = 7 bytes; one quarter has to go to make room, leaving three
  // quarters plus 7.
  EXPECT_EQ(b.bytes(), 3 * quarter.size() + 7);
  std::vector<MessageBacklog::Message> kept = b.messages();
  EXPECT_EQ(kept.front().sequence, 1);
  EXPECT_EQ(kept.back().location, "at");
  EXPECT_EQ(kept.back().isError, 0);
  EXPECT_EQ(kept.back().errorCode, 7);
  EXPECT_TRUE(kept.back().fbCode);
  EXPECT_FALSE(kept.back().isConsoleLine);
}

// An oversized message must not push out older ones, since even an empty backlog could not hold
// it. A message of exactly kMaxBytes is kept, at the cost of "keep", which raises the drop count
// to 2.
TEST(MessageBacklog, AMessageLargerThanTheWholeBudgetIsDroppedAlone) {
  MessageBacklog b;
  b.addConsoleLine(0, 1, "keep");
  b.addConsoleLine(0, 2, std::string(MessageBacklog::kMaxBytes + 1, 'x'));
  EXPECT_EQ(b.size(), 1u);
  EXPECT_EQ(b.droppedCount(), 1u);
  EXPECT_EQ(b.messages().front().text, "keep");
  b.addConsoleLine(0, 3, std::string(MessageBacklog::kMaxBytes, 'y'));  // exactly fits alone
  EXPECT_EQ(b.size(), 1u);
  EXPECT_EQ(b.droppedCount(), 2u);
  EXPECT_EQ(b.messages().front().sequence, 3);
}

TEST(MessageBacklog, StaysBoundedUnderConcurrentWriters) {
  MessageBacklog b;
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&b] {
      for (int i = 0; i < 2000; ++i) b.addConsoleLine(0, 0, std::string(100, 'c'));
    });
  }
  for (std::thread& w : writers) w.join();
  EXPECT_LE(b.size(), MessageBacklog::kMaxMessages);
  EXPECT_LE(b.bytes(), MessageBacklog::kMaxBytes);
  // Each of the 4 * 2000 messages is either kept or counted as dropped; an update lost between
  // threads would break this sum.
  EXPECT_EQ(b.size() + b.droppedCount(), 8000u);
}

}  // namespace
