/*
 * Exercises a byte buffer whose copies share one storage until a copy is changed. The cases follow
 * the bytes through appending, writing in place, growing and shrinking, then through two
 * serialized forms: a flat one and one that wraps around a ring. Both forms put a four-byte count
 * before the data and move the caller's cursor only on success. Failed calls are checked to leave
 * size, content and cursor as they were, and some cases also pin the line and file recorded in the
 * exception.
 */
#include "vq/zel/AutoBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "vq/zel/exception.h"

namespace ex = vq::zel::exception;
using vq::zel::AutoBuffer;
using vq::zel::ByteRange;

namespace {

std::vector<uint8_t> Bytes(const AutoBuffer& b) { return {b.Begin(), b.Begin() + b.Size()}; }

AutoBuffer FromString(const char* s) { return AutoBuffer(s, static_cast<uint32_t>(strlen(s))); }

}  // namespace

TEST(AutoBuffer, EmptyHasNoStorage) {
  AutoBuffer b;
  EXPECT_EQ(b.Data(), nullptr);
  EXPECT_EQ(b.Size(), 0u);
  b.Clear();
  // A null source is accepted when the count is zero, and no storage is allocated for it.
  b.Append(nullptr, 0);
  EXPECT_EQ(b.Data(), nullptr);
  AutoBuffer reserved(16);
  EXPECT_EQ(reserved.Size(), 0u);
  EXPECT_EQ(reserved.Capacity(), 16u);
}

TEST(AutoBuffer, AppendGrowthRule) {
  struct Row {
    uint32_t first;
    uint32_t capacity;
  };
  // needed + max(128, needed / 10)
  const Row rows[] = {{1, 129}, {2000, 2200}, {1280, 1408}, {1281, 1409}, {128, 256}};
  // Traced: 1 + 128 = 129, and 2000 + 200 = 2200. At 1280 both terms are 128, giving 1408. For
  // 1281 the integer division still yields 128, giving 1409.
  for (const Row& row : rows) {
    std::vector<uint8_t> data(row.first, 0xAB);
    AutoBuffer b;
    b.Append(data.data(), row.first);
    EXPECT_EQ(b.Capacity(), row.capacity) << row.first;
    EXPECT_EQ(b.Size(), row.first);
  }
  AutoBuffer b;
  b.Append("x", 1);
  const uint8_t* before = b.Data();
  std::vector<uint8_t> fill(128, 1);
  b.Append(fill.data(), 128);  // exactly the capacity: no reallocation
  EXPECT_EQ(b.Data(), before);
  EXPECT_EQ(b.Capacity(), 129u);
}

TEST(AutoBuffer, CopiesShareUntilOneChanges) {
  AutoBuffer a = FromString("abc");
  AutoBuffer copy = a;
  EXPECT_EQ(copy.Data(), a.Data());
  EXPECT_TRUE(a.IsShared());
  copy.Append("d", 1);
  EXPECT_NE(copy.Data(), a.Data());
  EXPECT_EQ(Bytes(a), (std::vector<uint8_t>{'a', 'b', 'c'}));
  EXPECT_EQ(Bytes(copy), (std::vector<uint8_t>{'a', 'b', 'c', 'd'}));
  EXPECT_GE(copy.Capacity(), copy.Size());
  // The append moved copy to storage of its own, which leaves a as the only holder of the old one.
  EXPECT_FALSE(a.IsShared());

  // Every changing operation unshares first.
  AutoBuffer base = FromString("wxyz");
  struct Op {
    const char* name;
    void (*run)(AutoBuffer&);
  };
  const Op ops[] = {
      {"AppendReversed", [](AutoBuffer& b) { b.AppendReversed("q", 1); }},
      {"WriteAt", [](AutoBuffer& b) { b.WriteAt(0, "Q", 1); }},
      {"Grow", [](AutoBuffer& b) { b.Grow(2); }},
      {"Shrink", [](AutoBuffer& b) { b.Shrink(1); }},
      {"Reserve", [](AutoBuffer& b) { b.Reserve(1000); }},
      {"MutableData", [](AutoBuffer& b) { b.MutableData()[1] = 'Q'; }},
      {"Clear", [](AutoBuffer& b) { b.Clear(); }},
  };
  // Each pass starts with other sharing the storage of base, so an operation that wrote before
  // detaching would show up in base.
  for (const Op& op : ops) {
    AutoBuffer other = base;
    op.run(other);
    EXPECT_EQ(Bytes(base), (std::vector<uint8_t>{'w', 'x', 'y', 'z'})) << op.name;
  }
}

// Clearing a shared buffer only drops its hold on the storage, so Data() becomes null and the
// other holder keeps its bytes. A sole holder keeps the storage for reuse, and a is one by the
// time it is cleared, because b has already let go.
TEST(AutoBuffer, ClearSharedReleasesUnsharedKeepsCapacity) {
  AutoBuffer a = FromString("abc");
  AutoBuffer b = a;
  b.Clear();
  EXPECT_EQ(b.Data(), nullptr);
  EXPECT_EQ(Bytes(a).size(), 3u);
  const uint32_t capacity = a.Capacity();
  a.Clear();
  EXPECT_EQ(a.Size(), 0u);
  EXPECT_EQ(a.Capacity(), capacity);
}

TEST(AutoBuffer, ReversedAppendAndReversingCopies) {
  AutoBuffer b;
  const uint8_t in[] = {1, 2, 3, 4};
  b.AppendReversed(in, 4);
  EXPECT_EQ(Bytes(b), (std::vector<uint8_t>{4, 3, 2, 1}));
  uint8_t out[4];
  // The two copies differ in which pointer runs backward, but must produce the same reversed
  // bytes.
  AutoBuffer::CopyBytesReversedReadBackward(4, out, in);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{4, 3, 2, 1}));
  AutoBuffer::CopyBytesReversedWriteBackward(4, out, in);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{4, 3, 2, 1}));
}

TEST(AutoBuffer, GrowShrinkAndTheirLimits) {
  AutoBuffer b;
  // Grow from empty allocates exactly what is asked for, without the spare room that Append adds:
  // 4 here, not 132.
  b.Grow(4);
  EXPECT_EQ(b.Size(), 4u);
  EXPECT_EQ(b.Capacity(), 4u);
  b.Shrink(4);
  EXPECT_EQ(b.Size(), 0u);
  b.Append("ab", 2);
  try {
    b.Shrink(3);
    FAIL() << "shrink past the start accepted";
  } catch (const ex::OutOfRange& e) {
    EXPECT_STREQ(e.GetFile(), "vq/zel/AutoBuffer");
  }
  EXPECT_EQ(b.Size(), 2u);
  AutoBuffer none;
  EXPECT_THROW(none.Shrink(1), ex::OutOfRange);
  // A size that leaves 32 bits.
  try {
    // The size is 2, so the sum would wrap to 1 in 32 bits. The checked addition throws first,
    // which is why the recorded file is that of SafeInteger.
    b.Grow(0xFFFFFFFFu);
    FAIL();
  } catch (const ex::OutOfRange& e) {
    EXPECT_EQ(e.GetLine(), 125);
    EXPECT_STREQ(e.GetFile(), "./vq/zel/SafeInteger");
  }
  EXPECT_EQ(b.Size(), 2u);
}

TEST(AutoBuffer, WriteAtGrowsTheCapacityLikeAppendAndKeepsTheSize) {
  AutoBuffer b = FromString("abcdef");
  b.WriteAt(2, "XY", 2);
  EXPECT_EQ(Bytes(b), (std::vector<uint8_t>{'a', 'b', 'X', 'Y', 'e', 'f'}));
  // Past the end: the size stays, the capacity takes the bytes in.
  b.WriteAt(5, "12", 2);
  // Offset 5 plus 2 bytes needs 7. The '1' lands on the last counted byte, and the '2' goes to
  // index 6, beyond the size but inside the capacity.
  EXPECT_EQ(Bytes(b), (std::vector<uint8_t>{'a', 'b', 'X', 'Y', 'e', '1'}));
  ASSERT_GE(b.Capacity(), 7u);
  EXPECT_EQ(b.Data()[6], '2');
  struct Row {
    uint32_t offset;
    uint32_t n;
    uint32_t capacity;  // of an empty buffer afterwards: needed + max(128, needed / 10)
  };
  // The offset counts toward the need even when nothing is written: 100 + 0 needs 100, so the
  // capacity becomes 100 + 128 = 228. For 1997 + 3 the need is 2000 and the tenth wins, giving
  // 2200.
  for (const Row& row : {Row{0, 3, 131}, Row{1997, 3, 2200}, Row{100, 0, 228}}) {
    AutoBuffer e;
    e.WriteAt(row.offset, "abc", row.n);
    EXPECT_EQ(e.Size(), 0u) << row.offset;
    EXPECT_EQ(e.Capacity(), row.capacity) << row.offset;
  }
  try {
    b.WriteAt(0xFFFFFFFFu, "12", 2);
    FAIL();
  } catch (const ex::OutOfRange& e) {
    EXPECT_EQ(e.GetLine(), 125);
    EXPECT_STREQ(e.GetFile(), "./vq/zel/SafeInteger");
  }
  EXPECT_EQ(Bytes(b), (std::vector<uint8_t>{'a', 'b', 'X', 'Y', 'e', '1'}));
}

TEST(AutoBuffer, SourceInsideOwnStorage) {
  AutoBuffer b = FromString("abcd");
  // Six doublings take 4 bytes to 256. The source lies in the storage being replaced, so its bytes
  // must be copied before that storage is released.
  for (int i = 0; i < 6; ++i) b.Append(b.Data(), b.Size());  // forces reallocations
  EXPECT_EQ(b.Size(), 4u * 64);
  for (uint32_t i = 0; i < b.Size(); ++i) ASSERT_EQ(b.Data()[i], "abcd"[i % 4]);
  AutoBuffer c = FromString("abcdef");
  c.Assign(ByteRange{c.Data() + 2, 3});
  EXPECT_EQ(Bytes(c), (std::vector<uint8_t>{'c', 'd', 'e'}));
  // Source and target overlap: "de" is moved one place down over "cde", which leaves "dee".
  c.WriteAt(0, c.Data() + 1, 2);
  EXPECT_EQ(Bytes(c), (std::vector<uint8_t>{'d', 'e', 'e'}));
}

TEST(AutoBuffer, Comparisons) {
  struct Row {
    const char* a;
    const char* b;
    bool less;
    bool equal;
  };
  // Bytes decide before length, so "b" is greater than "abc". Length counts only when one side is
  // a prefix of the other, as in "ab" and "abc".
  const Row rows[] = {{"", "", false, true},       {"", "a", true, false},
                      {"ab", "abc", true, false},  {"abd", "abc", false, false},
                      {"abc", "abd", true, false}, {"b", "abc", false, false},
                      {"abc", "abc", false, true}};
  for (const Row& row : rows) {
    AutoBuffer a = FromString(row.a);
    AutoBuffer b = FromString(row.b);
    EXPECT_EQ(a < b, row.less) << row.a << " < " << row.b;
    EXPECT_EQ(a == b, row.equal) << row.a << " == " << row.b;
  }
}

TEST(AutoBuffer, FlattenAndUnflatten) {
  AutoBuffer b = FromString("xyz");
  EXPECT_EQ(b.FlattenedSize(), 7u);
  uint8_t room[8] = {};
  uint8_t* cursor = room;
  // Seven bytes are needed and six offered. The room is checked before the first write, so not
  // even the count appears in the output.
  EXPECT_THROW(b.Flatten(cursor, room + 6), ex::BufferOverflow);
  EXPECT_EQ(cursor, room);
  EXPECT_EQ(room[0], 0);
  b.Flatten(cursor, room + 7);
  EXPECT_EQ(cursor, room + 7);
  uint32_t count;
  std::memcpy(&count, room, 4);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(std::memcmp(room + 4, "xyz", 3), 0);

  AutoBuffer back;
  const uint8_t* in = room;
  back.Unflatten(in, room + 7);
  EXPECT_EQ(in, room + 7);
  EXPECT_EQ(back, b);

  // Too short, or a count larger than the bytes that follow: nothing changes.
  AutoBuffer keep = FromString("keep");
  // Three bytes cannot hold the count. Six hold the count of 3 but only two of the data bytes.
  for (const uint8_t* end : {room + 3, room + 6}) {
    in = room;
    try {
      keep.Unflatten(in, end);
      ADD_FAILURE();
    } catch (const ex::DeserializationError& e) {
      EXPECT_EQ(e.GetLine(), 0);
      EXPECT_EQ(e.GetFile(), nullptr);
    }
    EXPECT_EQ(in, room);
    EXPECT_EQ(keep, FromString("keep"));
  }
  // Adding the four count bytes to 0xFFFFFFFF in 32 bits would wrap to 3 and seem to fit in these
  // 6 bytes, so the check must not rely on such a sum.
  const uint8_t huge[] = {0xFF, 0xFF, 0xFF, 0xFF, 1, 2};
  in = huge;
  EXPECT_THROW(keep.Unflatten(in, huge + sizeof huge), ex::DeserializationError);
}

TEST(AutoBuffer, RingItemWrapsAroundTheEnd) {
  uint8_t ring[16];
  std::memset(ring, 0xEE, sizeof ring);
  AutoBuffer item = FromString("hello");
  // The count takes indexes 14, 15, 0 and 1, and the data 2 to 6. The cursor ends at 14 + 4 + 5 -
  // 16 = 7.
  uint8_t* cursor = ring + 14;
  item.WriteRingItem(ring, ring + 16, cursor);
  EXPECT_EQ(cursor, ring + 7);
  EXPECT_EQ(ring[14], 5);
  EXPECT_EQ(ring[15], 0);
  EXPECT_EQ(ring[0], 0);
  EXPECT_EQ(ring[1], 0);
  EXPECT_EQ(std::memcmp(ring + 2, "hello", 5), 0);
  EXPECT_EQ(ring[7], 0xEE);

  AutoBuffer back;
  const uint8_t* in = ring + 14;
  back.ReadRingItem(ring, ring + 16, in);
  EXPECT_EQ(back, item);
  EXPECT_EQ(in, ring + 7);
}

TEST(AutoBuffer, RingItemWrapsInsideTheDataAndEndsOnTheEdge) {
  uint8_t ring[12];
  AutoBuffer item = FromString("abcdef");
  uint8_t* cursor = ring + 8;  // length fits exactly before the end, the data wraps
  item.WriteRingItem(ring, ring + 12, cursor);
  EXPECT_EQ(cursor, ring + 6);
  EXPECT_EQ(std::memcmp(ring, "abcdef", 6), 0);
  AutoBuffer back;
  const uint8_t* in = ring + 8;
  back.ReadRingItem(ring, ring + 12, in);
  EXPECT_EQ(back, item);

  // 2 + 4 + 6 = 12 is the ring's end. The cursor must wrap to the start, because a cursor equal to
  // the end is refused as an invalid argument by the next call.
  cursor = ring + 2;  // the item ends exactly on the ring's end: the cursor moves to the start
  item.WriteRingItem(ring, ring + 12, cursor);
  EXPECT_EQ(cursor, ring);
  in = ring + 2;
  back.ReadRingItem(ring, ring + 12, in);
  EXPECT_EQ(in, ring);
  EXPECT_EQ(back, item);
}

TEST(AutoBuffer, RingLimits) {
  uint8_t ring[8] = {};
  AutoBuffer item = FromString("abcde");
  uint8_t* cursor = ring;
  // The count and data need 4 + 5 = 9 bytes and the whole ring has 8.
  try {
    item.WriteRingItem(ring, ring + 8, cursor);
    FAIL();
  } catch (const ex::BufferOverflow& e) {
    EXPECT_EQ(e.GetLine(), 508);
    EXPECT_STREQ(e.GetFile(), "vq/zel/AutoBuffer");
  }
  EXPECT_EQ(cursor, ring);
  AutoBuffer small = FromString("ab");
  uint8_t* outside = ring + 8;
  EXPECT_THROW(small.WriteRingItem(ring, ring + 8, outside), ex::InvalidArgument);

  const uint8_t* in = ring;
  AutoBuffer back;
  // A ring of three bytes cannot hold even the count. This failure and the one for a count too
  // large for the ring are told apart by their recorded lines.
  try {
    back.ReadRingItem(ring, ring + 3, in);
    FAIL();
  } catch (const ex::DeserializationError& e) {
    EXPECT_EQ(e.GetLine(), 583);
  }
  const uint8_t lying[8] = {5, 0, 0, 0, 'a', 'b', 'c', 'd'};  // 5 + 4 > 8
  in = lying;
  try {
    back.ReadRingItem(lying, lying + 8, in);
    FAIL();
  } catch (const ex::DeserializationError& e) {
    EXPECT_EQ(e.GetLine(), 551);
  }
  EXPECT_EQ(in, lying);
  in = lying + 8;  // one past the ring
  EXPECT_THROW(back.ReadRingItem(lying, lying + 7, in), ex::InvalidArgument);
}

// Copies of one storage handed between threads: the count stays exact, so the storage is freed
// once (ASan would report a double free or a leak otherwise).
TEST(AutoBuffer, SharedStorageCopiedAndReleasedAcrossThreads) {
  AutoBuffer original = FromString("shared bytes");
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // Each thread's closure holds its own copy, so the storage stays shared while the loop runs.
    // Every hundredth pass appends, which must detach instead of writing into bytes that other
    // threads are reading.
    threads.emplace_back([original] {
      for (int i = 0; i < 10000; ++i) {
        AutoBuffer copy = original;
        AutoBuffer moved = std::move(copy);
        if (i % 100 == 0) moved.Append("!", 1);
      }
    });
  }
  for (auto& t : threads) t.join();
  // The closures are gone once the threads are joined, so the count must be back to one holder.
  EXPECT_FALSE(original.IsShared());
  EXPECT_EQ(original, FromString("shared bytes"));
}
