// StatusChain: severity merge, copies, and the flattened form byte for byte.
#include "vq/zel/StatusChain.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "vq/zel/exception.h"

namespace vq {
namespace zel {
namespace {

StatusChain Chain(int32_t code, const wchar_t* message = nullptr) {
  StatusChain chain;
  chain.SetCode(code);
  // A null text leaves the chain without a message, which differs from an empty one.
  if (message != nullptr) chain.CreateMessage(message);
  return chain;
}

std::wstring Message(const StatusChain& chain) {
  const WideString* m = chain.GetMessage();
  // The marker keeps a missing message apart from an empty one in comparisons.
  return m == nullptr ? L"<none>" : std::wstring(m->Data(), m->Length());
}

// Gives Flatten exactly the announced size, so the cursor must end at the end of the buffer; this
// ties FlattenedSize to what is written.
std::vector<uint8_t> Flat(const StatusChain& chain) {
  std::vector<uint8_t> bytes(chain.FlattenedSize());
  uint8_t* cursor = bytes.data();
  chain.Flatten(cursor, bytes.data() + bytes.size());
  EXPECT_EQ(cursor, bytes.data() + bytes.size());
  return bytes;
}

// Compares code, message and nested items in order. An ASSERT here leaves only this helper, which
// is enough to keep the lines after it from following a null list or an index out of range.
void ExpectSame(const StatusChain& a, const StatusChain& b) {
  EXPECT_EQ(a.GetCode(), b.GetCode());
  EXPECT_EQ(Message(a), Message(b));
  ASSERT_EQ(a.GetNested() == nullptr, b.GetNested() == nullptr);
  if (a.GetNested() == nullptr) return;
  ASSERT_EQ(a.GetNested()->Size(), b.GetNested()->Size());
  for (uint32_t i = 0; i < a.GetNested()->Size(); ++i) {
    const StatusItem& x = (*a.GetNested())[i];
    const StatusItem& y = (*b.GetNested())[i];
    EXPECT_EQ(x.GetCode(), y.GetCode());
    EXPECT_EQ(x.GetMessage() == nullptr, y.GetMessage() == nullptr);
    // The line above reports when only one message is missing; this check then avoids reading
    // through null.
    if (x.GetMessage() != nullptr && y.GetMessage() != nullptr) {
      EXPECT_EQ(*x.GetMessage(), *y.GetMessage());
    }
  }
}

TEST(StatusChainTest, NewChainIsNotSet) {
  StatusChain chain;
  EXPECT_EQ(chain.GetCode(), static_cast<int32_t>(0x80004005u));
  EXPECT_EQ(chain.GetMessage(), nullptr);
  EXPECT_EQ(chain.GetNested(), nullptr);
  // A message is created only where there is none.
  chain.CreateMessage(L"first");
  chain.CreateMessage(L"second");
  EXPECT_EQ(Message(chain), L"first");
  chain.ClearMessage();
  // Once cleared, a message can be created again, and without a text it starts empty.
  EXPECT_EQ(chain.CreateMessage().Length(), 0u);
}

TEST(StatusChainTest, MergeBySeverity) {
  const struct {
    int32_t mine;
    int32_t other;
    int32_t expected;
  } cases[] = {
      {StatusChain::kNotSet, 0, 0},  // a new chain takes any code
      {0, 1, 1},                     // a warning replaces success
      {1, 0, 1},                     // success never replaces a warning
      {1, 2, 2},                     // a different warning replaces a warning
      {-5, 1, -5},                   // a warning never replaces an error
      {-5, 0, -5},
      {-5, -6, -6},                  // the latest error wins
      {0, -6, -6},
  };
  for (const auto& c : cases) {
    StatusChain chain = Chain(c.mine);
    // The argument order matters: the chain on the left keeps or gives up its code according to
    // the severity of the one on the right.
    chain.Merge(Chain(c.other));
    EXPECT_EQ(chain.GetCode(), c.expected) << c.mine << " merged with " << c.other;
  }
  StatusChain error = Chain(-5, L"old");
  StatusChain newer = Chain(-6, L"new");
  // PushSelf gives the newer chain a nested item, so the merge can show that message and nested
  // items come along with the winning code.
  newer.PushSelf();
  error.Merge(newer);
  EXPECT_EQ(Message(error), L"new");
  ASSERT_NE(error.GetNested(), nullptr);
  EXPECT_EQ(error.GetNested()->Size(), 1u);
  StatusChain same = Chain(-6, L"other text");
  same.Merge(Chain(-6, L"ignored"));
  EXPECT_EQ(Message(same), L"other text");  // an equal code changes nothing
}

TEST(StatusChainTest, AssignmentCopiesDeeply) {
  StatusChain a;
  {
    StatusChain b = Chain(3, L"m");
    // PushSelf appends the code and message of that moment. The later SetCode(4) does not touch
    // the first item, so the items carry 3 and 4, both with "m".
    b.PushSelf();
    b.SetCode(4);
    b.PushSelf();
    a = b;
  }
  ASSERT_NE(a.GetNested(), nullptr);
  ASSERT_EQ(a.GetNested()->Size(), 2u);
  EXPECT_EQ((*a.GetNested())[0].GetCode(), 3);
  EXPECT_EQ(*(*a.GetNested())[1].GetMessage(), WideString(L"m"));
  // Assigning a new chain must also remove the message and the nested list, not just reset the
  // code.
  a = StatusChain();
  EXPECT_EQ(a.GetNested(), nullptr);
  EXPECT_EQ(a.GetMessage(), nullptr);
}

TEST(StatusChainTest, FlattenedBytes) {
  // Code, message length, message bytes and nested count, with each number in four bytes, lowest
  // first: 4 + 4 + 1 + 4 = 13.
  const std::vector<uint8_t> expected = {5, 0, 0, 0, 1, 0, 0, 0, 'x', 0, 0, 0, 0};
  const StatusChain chain = Chain(5, L"x");
  EXPECT_EQ(chain.FlattenedSize(), 13u);
  EXPECT_EQ(Flat(chain), expected);

  // An empty message flattens like none and reads back as none.
  const std::vector<uint8_t> bare = Flat(Chain(-2, L""));
  EXPECT_EQ(bare, (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}));
  // Starts with a message of its own, to show that reading an empty one removes it.
  StatusChain back = Chain(9, L"replaced");
  const uint8_t* cursor = bare.data();
  back.Unflatten(cursor, bare.data() + bare.size());
  EXPECT_EQ(back.GetCode(), -2);
  EXPECT_EQ(back.GetMessage(), nullptr);

  // Nested items: count, then each item's code and message.
  StatusChain nested = Chain(1, L"\u00E9");
  nested.PushSelf();
  // An item without a message still takes eight bytes, its code and a zero length.
  nested.EnsureNested().PushBack(StatusItem(7, nullptr));
  const std::vector<uint8_t> bytes = Flat(nested);
  const std::vector<uint8_t> expectedNested = {
      1, 0, 0, 0, 2, 0, 0, 0, 0xC3, 0xA9,           // code 1, message "é" as 2 UTF-8 bytes
      2, 0, 0, 0,                                   // two nested items
      1, 0, 0, 0, 2, 0, 0, 0, 0xC3, 0xA9,           // the pushed copy of itself
      7, 0, 0, 0, 0, 0, 0, 0};                      // code 7, no message
  EXPECT_EQ(bytes, expectedNested);
  StatusChain read;
  cursor = bytes.data();
  read.Unflatten(cursor, bytes.data() + bytes.size());
  EXPECT_EQ(cursor, bytes.data() + bytes.size());
  // The round trip is compared by content, which would also reveal a mistake that writing and
  // reading shared with the size.
  ExpectSame(read, nested);
}

TEST(StatusChainTest, FlattenWithoutRoomWritesNothing) {
  const StatusChain chain = Chain(5, L"x");
  // One byte less than the 13 needed. The 0xAA filling shows any byte written before the lack of
  // room was noticed.
  std::vector<uint8_t> buffer(12, 0xAA);
  uint8_t* cursor = buffer.data();
  EXPECT_THROW(chain.Flatten(cursor, buffer.data() + buffer.size()), exception::BufferOverflow);
  EXPECT_EQ(cursor, buffer.data());
  EXPECT_EQ(buffer, std::vector<uint8_t>(12, 0xAA));
}

// Every malformed input leaves the chain and the cursor exactly as they were.
TEST(StatusChainTest, FailedUnflattenChangesNothing) {
  // Each input fails at a different stage, from the first number to the message of the last nested
  // item. The late ones matter most, because by then valid parts have already been read and must
  // not have reached the chain.
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"3 bytes", {1, 2, 3}},
      {"no count", {1, 0, 0, 0, 0, 0, 0, 0}},
      {"message longer than the input", {1, 0, 0, 0, 9, 0, 0, 0, 'a'}},
      {"count beyond the bytes left", {1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0}},
      {"huge count", {1, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F}},
      {"bad UTF-8", {1, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0, 0, 0, 0}},
      {"last item cut short", {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 7, 0, 0, 0, 3, 0, 0, 0, 'a', 'b'}},
  };
  StatusChain original = Chain(-3, L"keep");
  // The nested item makes the comparison cover the list as well as code and message.
  original.PushSelf();
  for (const auto& c : cases) {
    StatusChain chain(original);
    const uint8_t* cursor = c.bytes.data();
    // The exception type differs between the cases, so the common base is expected here; two exact
    // types are checked below.
    EXPECT_THROW(chain.Unflatten(cursor, c.bytes.data() + c.bytes.size()), exception::Exception)
        << c.what;
    EXPECT_EQ(cursor, c.bytes.data()) << c.what;
    ExpectSame(chain, original);
  }
  StatusChain chain;
  const uint8_t three[] = {1, 2, 3};
  const uint8_t* cursor = three;
  EXPECT_THROW(chain.Unflatten(cursor, three + 3), exception::DeserializationError);
  const uint8_t huge[] = {1, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F};
  cursor = huge;
  // The count claims 0x7FFFFFFF items with nothing behind it, and must be refused as OutOfRange
  // instead of leading to a huge allocation.
  EXPECT_THROW(chain.Unflatten(cursor, huge + sizeof huge), exception::OutOfRange);
}

}  // namespace
}  // namespace zel
}  // namespace vq
