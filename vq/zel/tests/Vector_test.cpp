/*
 * Drives Vector through growth, copying, checked access and its flattened form. One group of tests
 * stores elements that count themselves in static counters; the fixture resets these before each
 * test and expects no live object afterwards, so a leaked or doubly destroyed element fails the
 * test. The same elements can be armed to throw while being copied, and a test must disarm them
 * before it copies again. The other group writes and reads variable-sized elements through a
 * cursor, checking the exact bytes and that a failed call leaves both cursor and target as they
 * were.
 */
#include "vq/zel/Vector.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace ex = vq::zel::exception;
using vq::zel::Vector;

namespace {

// Counts live objects and can be told to throw on the n-th copy, to check that failed copies leak
// nothing and leave the vector as it was.
struct Tracked {
  // Goes up in each constructor that completes and down in the destructor.
  static int live;
  // With k set, k copies succeed and the next one throws. It then stays at 0, so further copies
  // throw too until a test resets it.
  static int copiesUntilThrow;  // < 0: never throw

  int value = 0;
  Tracked() { ++live; }
  explicit Tracked(int v) : value(v) { ++live; }
  Tracked(const Tracked& o) : value(o.value) {
    // Throws before live is raised: no destructor runs for an object whose constructor failed, so
    // counting it would look like a leak.
    if (copiesUntilThrow == 0) throw std::runtime_error("copy failed");
    if (copiesUntilThrow > 0) --copiesUntilThrow;
    ++live;
  }
  // Assignment creates no object, so it neither counts nor throws.
  Tracked& operator=(const Tracked&) = default;
  ~Tracked() { --live; }
};
int Tracked::live = 0;
int Tracked::copiesUntilThrow = -1;

class VectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Tracked::live = 0;
    Tracked::copiesUntilThrow = -1;
  }
  // Runs after the locals of the test body are gone, so it also covers what the vectors destroy
  // themselves.
  void TearDown() override { EXPECT_EQ(0, Tracked::live); }
};

std::vector<int> Values(const Vector<Tracked>& v) {
  std::vector<int> out;
  // An empty vector has two null pointers here, which compare equal, so the loop does not run.
  for (const Tracked* p = v.Begin(); p != v.End(); ++p) out.push_back(p->value);
  return out;
}

// A flattenable element with a variable size: u8 length, then that many bytes. Reading fails with
// DeserializationError when the bytes are short, like the library's own forms.
struct Blob {
  std::string text;
  uint32_t FlattenedSize() const { return 1 + static_cast<uint32_t>(text.size()); }
  void Flatten(uint8_t*& cursor, const uint8_t* end) const {
    // Room for the whole element is checked before the first byte is written, so a failure leaves
    // the output alone.
    vq::zel::flattening::RequireRoom(cursor, end, FlattenedSize());
    *cursor = static_cast<uint8_t>(text.size());
    std::memcpy(cursor + 1, text.data(), text.size());
    cursor += FlattenedSize();
  }
  void Unflatten(const uint8_t*& cursor, const uint8_t* end) {
    vq::zel::flattening::RequireBytes(cursor, end, 1);
    const uint8_t n = *cursor;
    // The length byte must be known to exist before it is read, hence two checks. The cursor moves
    // after both, so a short element leaves it in place.
    vq::zel::flattening::RequireBytes(cursor + 1, end, n);
    text.assign(reinterpret_cast<const char*>(cursor + 1), n);
    cursor += 1 + n;
  }
};

Vector<Blob> Blobs(std::initializer_list<const char*> texts) {
  Vector<Blob> v;
  for (const char* t : texts) v.PushBack(Blob{t});
  return v;
}

}  // namespace

TEST_F(VectorTest, DefaultIsEmptyWithoutStorage) {
  Vector<Tracked> v;
  EXPECT_EQ(0u, v.Size());
  EXPECT_EQ(0u, v.Capacity());
  EXPECT_EQ(nullptr, v.Begin());
  EXPECT_EQ(nullptr, v.End());
}

TEST_F(VectorTest, PushBackGrowsToTwiceCapacityPlusOne) {
  Vector<Tracked> v;
  std::vector<uint32_t> capacities;
  for (int i = 0; i < 15; ++i) {
    v.PushBack(Tracked(i));
    // Records a capacity when it changes. From 0 the rule 2c + 1 gives 1, 3, 7 and 15, and the
    // fifteenth push fills the last block exactly.
    if (capacities.empty() || capacities.back() != v.Capacity()) capacities.push_back(v.Capacity());
  }
  EXPECT_EQ((std::vector<uint32_t>{1, 3, 7, 15}), capacities);
  EXPECT_EQ(15u, v.Size());
  EXPECT_EQ(15, Tracked::live);
  EXPECT_EQ(14, v[14].value);
}

TEST_F(VectorTest, PushBackOfOwnElementWhileGrowing) {
  Vector<Tracked> v;
  v.PushBack(Tracked(1));
  v.PushBack(Tracked(2));
  v.PushBack(Tracked(3));
  ASSERT_EQ(v.Size(), v.Capacity());  // the next push reallocates
  // The argument refers into the block being replaced, so it has to be copied before that block is
  // released.
  v.PushBack(v[0]);
  // Index 3 is the element just added, with value 1. Capacity is now 7, so this push stays in
  // place.
  v.PushBack(v[4 - 1]);
  EXPECT_EQ((std::vector<int>{1, 2, 3, 1, 1}), Values(v));
}

TEST_F(VectorTest, FailedCopyWhileGrowingLeavesVectorUnchanged) {
  Vector<Tracked> v;
  for (int i = 0; i < 3; ++i) v.PushBack(Tracked(i));
  const Tracked* oldBegin = v.Begin();
  // Two copies succeed, and they have to be destroyed before the exception leaves; otherwise live
  // would be 5 instead of 3 below.
  Tracked::copiesUntilThrow = 2;  // the third copy (of the old elements) throws
  EXPECT_THROW(v.PushBack(Tracked(9)), std::runtime_error);
  Tracked::copiesUntilThrow = -1;
  // The same address means that the old block was kept, not rebuilt with equal contents.
  EXPECT_EQ(oldBegin, v.Begin());
  EXPECT_EQ(3u, v.Capacity());
  EXPECT_EQ((std::vector<int>{0, 1, 2}), Values(v));
  EXPECT_EQ(3, Tracked::live);
}

TEST_F(VectorTest, CopyHasExactCapacityAndFailedCopyLeaksNothing) {
  Vector<Tracked> v;
  for (int i = 0; i < 5; ++i) v.PushBack(Tracked(i));
  // Five pushes pass through capacities 1 and 3 to 7, so the spare room of the source must not
  // carry over to the copy.
  ASSERT_EQ(7u, v.Capacity());
  Vector<Tracked> copy(v);
  EXPECT_EQ(5u, copy.Capacity());
  EXPECT_EQ(Values(v), Values(copy));

  Tracked::copiesUntilThrow = 3;
  EXPECT_THROW(Vector<Tracked>{v}, std::runtime_error);
  Tracked::copiesUntilThrow = -1;
  // Five in v and five in copy; the three elements built before the failure are gone again.
  EXPECT_EQ(10, Tracked::live);

  Vector<Tracked> empty;
  Vector<Tracked> emptyCopy(empty);
  EXPECT_EQ(nullptr, emptyCopy.Begin());

  Vector<Tracked> assigned;
  assigned.PushBack(Tracked(42));
  assigned = v;
  EXPECT_EQ(Values(v), Values(assigned));
  // The second element copied throws, so the assignment must finish its copies before it gives up
  // the old contents.
  Tracked::copiesUntilThrow = 1;
  EXPECT_THROW(assigned = copy, std::runtime_error);
  Tracked::copiesUntilThrow = -1;
  EXPECT_EQ(Values(v), Values(assigned));
}

TEST_F(VectorTest, ReserveGrowsToExactlyNAndNeverShrinks) {
  Vector<Tracked> v;
  v.PushBack(Tracked(1));
  v.Reserve(10);
  // Reserve takes the number as given and does not apply the growth rule of PushBack.
  EXPECT_EQ(10u, v.Capacity());
  v.Reserve(4);
  EXPECT_EQ(10u, v.Capacity());
  EXPECT_EQ((std::vector<int>{1}), Values(v));
}

TEST_F(VectorTest, SizesBeyondThirtyTwoBitsOfBytesRaiseOutOfRange) {
  Vector<uint32_t> v;
  // 0x40000000 four-byte elements need 2^32 bytes.
  try {
    // One past what 32 bits can hold. The size is computed before any storage is taken, so the
    // capacity stays 0.
    v.Reserve(0x40000000u);
    FAIL() << "no exception";
  } catch (const ex::OutOfRange& e) {
    EXPECT_EQ(163, e.GetLine());
    EXPECT_STREQ("./vq/zel/SafeInteger", e.GetFile());
  }
  EXPECT_EQ(0u, v.Capacity());
}

TEST_F(VectorTest, AtChecksTheIndex) {
  Vector<Tracked> v;
  v.PushBack(Tracked(7));
  EXPECT_EQ(7, v.At(0).value);
  const Vector<Tracked>& cv = v;
  // With one element, index 1 is the first invalid one; the other is the largest index there is.
  for (uint32_t i : {1u, 0xFFFFFFFFu}) {
    try {
      cv.At(i);
      FAIL() << "no exception for " << i;
    } catch (const ex::OutOfRange& e) {
      EXPECT_EQ(782, e.GetLine());
      EXPECT_STREQ("./vq/zel/Vector", e.GetFile());
      EXPECT_EQ(static_cast<int32_t>(0x8ABC7007u), e.GetCode());
    }
  }
}

TEST(VectorFlatten, WritesCountThenElements) {
  const Vector<Blob> v = Blobs({"ab", "", "c"});
  // Four bytes of count, then 1 + 2, 1 + 0 and 1 + 1 for the elements: 10 in all.
  EXPECT_EQ(4u + 3 + 1 + 2, v.FlattenedSize());
  uint8_t buf[16];
  std::memset(buf, 0xEE, sizeof buf);
  uint8_t* cursor = buf;
  v.Flatten(cursor, buf + 10);
  EXPECT_EQ(buf + 10, cursor);
  // The count is stored low byte first. The last 0xEE is buf[10], just past the end given, and
  // must still hold the fill.
  const uint8_t expected[] = {3, 0, 0, 0, 2, 'a', 'b', 0, 1, 'c', 0xEE};
  EXPECT_EQ(0, std::memcmp(expected, buf, sizeof expected));

  // Reading replaces the old contents and takes exactly as much capacity as the count asks for.
  Vector<Blob> back = Blobs({"old"});
  const uint8_t* in = buf;
  back.Unflatten(in, buf + 10);
  EXPECT_EQ(buf + 10, in);
  ASSERT_EQ(3u, back.Size());
  EXPECT_EQ(3u, back.Capacity());
  EXPECT_EQ("ab", back[0].text);
  EXPECT_EQ("", back[1].text);
  EXPECT_EQ("c", back[2].text);
}

TEST(VectorFlatten, EmptyVectorIsAZeroCount) {
  Vector<Blob> v;
  uint8_t buf[4];
  uint8_t* cursor = buf;
  v.Flatten(cursor, buf + 4);
  EXPECT_EQ(buf + 4, cursor);
  EXPECT_EQ(0u, vq::zel::flattening::LoadU32(buf));

  Vector<Blob> back = Blobs({"x", "y"});
  const uint8_t* in = buf;
  back.Unflatten(in, buf + 4);
  EXPECT_EQ(0u, back.Size());
  // Reading a zero count also gives up the old storage.
  EXPECT_EQ(nullptr, back.Begin());
}

TEST(VectorFlatten, TooLittleRoomWritesNothing) {
  const Vector<Blob> v = Blobs({"ab", "c"});
  uint8_t buf[16];
  std::memset(buf, 0xEE, sizeof buf);
  // The size is 4 + 3 + 2 = 9, and each attempt below offers 8 bytes. The count alone would fit,
  // so the total must be checked before the count is written.
  const uint32_t size = v.FlattenedSize();
  uint8_t* const starts[] = {buf, buf + 2};
  for (uint8_t* start : starts) {
    uint8_t* cursor = start;
    try {
      v.Flatten(cursor, start + size - 1);
      FAIL() << "no exception";
    } catch (const ex::BufferOverflow& e) {
      // Errors of the flattened forms carry no throw site.
      EXPECT_EQ(0, e.GetLine());
      EXPECT_EQ(nullptr, e.GetFile());
    }
    EXPECT_EQ(start, cursor);
  }
  // A cursor already past the end is no room at all.
  uint8_t* past = buf + 8;
  // The distance to the end is -4 here; taken as unsigned it would look like plenty of room. Even
  // an empty vector needs four bytes for its count.
  EXPECT_THROW(Vector<Blob>().Flatten(past, buf + 4), ex::BufferOverflow);
  EXPECT_EQ(buf + 8, past);
  for (uint8_t b : buf) EXPECT_EQ(0xEE, b);
}

TEST(VectorFlatten, BadInputLeavesVectorAndCursorUnchanged) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // The first case lacks one byte of the count. In the second, nine elements are claimed with five
  // bytes left. In the third the first element reads well and the next wants three bytes but has
  // one, so elements must be built aside and put in place at the end. The last claims 4294967295
  // elements with nothing behind the count.
  const Case cases[] = {
      {"no count", {2, 0, 0}},
      {"count beyond the bytes left", {9, 0, 0, 0, 1, 'a', 1, 'b', 0}},
      {"second element short", {2, 0, 0, 0, 1, 'a', 3, 'b'}},
      {"count of zero-byte elements too large", {0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    Vector<Blob> v = Blobs({"keep", "me"});
    const Blob* oldBegin = v.Begin();
    const uint8_t* cursor = c.bytes.data();
    try {
      v.Unflatten(cursor, c.bytes.data() + c.bytes.size());
      ADD_FAILURE() << c.name << ": no exception";
    } catch (const ex::DeserializationError& e) {
      EXPECT_EQ(0, e.GetLine()) << c.name;
      EXPECT_EQ(nullptr, e.GetFile()) << c.name;
    }
    EXPECT_EQ(c.bytes.data(), cursor) << c.name;
    // An unchanged address shows that the old storage was never swapped out.
    EXPECT_EQ(oldBegin, v.Begin()) << c.name;
    ASSERT_EQ(2u, v.Size()) << c.name;
    EXPECT_EQ("keep", v[0].text);
    EXPECT_EQ("me", v[1].text);
  }
}

TEST(VectorFlatten, NestedVectorsRoundTrip) {
  // Vector has the three flattening methods it asks of its elements, so it can be one itself. Each
  // inner vector brings its own count: 4 + (4 + 2) + 4 + (4 + 3 + 2) = 23 bytes.
  Vector<Vector<Blob>> outer;
  outer.PushBack(Blobs({"a"}));
  outer.PushBack(Blobs({}));
  outer.PushBack(Blobs({"bc", "d"}));
  std::vector<uint8_t> buf(outer.FlattenedSize());
  uint8_t* cursor = buf.data();
  outer.Flatten(cursor, buf.data() + buf.size());
  EXPECT_EQ(buf.data() + buf.size(), cursor);

  Vector<Vector<Blob>> back;
  const uint8_t* in = buf.data();
  back.Unflatten(in, buf.data() + buf.size());
  ASSERT_EQ(3u, back.Size());
  EXPECT_EQ(1u, back[0].Size());
  EXPECT_EQ(0u, back[1].Size());
  ASSERT_EQ(2u, back[2].Size());
  EXPECT_EQ("d", back[2][1].text);
}
