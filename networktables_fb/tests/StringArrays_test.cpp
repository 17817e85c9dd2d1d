// The string-array exports of both builds: pairs from the environment's arrays, arrays from ntcore's
// pairs, and publishing.
#include "BindingFixture.h"

namespace ntfb_test {
namespace {

using fbrt_sim::Function;

class StringArraysTest : public BindingTest {};

// Each pair must refer to the element's own block, not to a copy. An empty string and a null slot
// both have length 0, but only the null slot gives a null pointer.
TEST_P(StringArraysTest, MakeNTPtrs_PointsIntoTheElementsAndWritesNothingForNoCount) {
  Env& env = E();
  ArrStringHandle array = env.Strings({"ab", Env::kNullSlot, ""});
  auto make = Fn<MakePtrsFn>("MakeNTPtrsFromStringHandle");
  const NT_String untouched{"sentinel", 8};

  // A count of -1 or 0 returns 0, and the unchanged sentinel pointer shows that the output was
  // left alone.
  for (int32_t count : {-1, 0}) {
    NT_String pairs[1] = {untouched};
    EXPECT_EQ(0, make(count, array, pairs));
    EXPECT_EQ(untouched.str, pairs[0].str);
  }

  // Beyond the array's own three slots the pairs are empty: nothing is read past its block.
  std::vector<NT_String> pairs(5, untouched);
  EXPECT_EQ(5, make(5, array, pairs.data()));
  const uint8_t* first = fbglue::BlockOf(fbglue::ArrStringElement(array, 0));
  const uint8_t* third = fbglue::BlockOf(fbglue::ArrStringElement(array, 2));
  // The characters start 4 bytes into the element's block, after its int32 length.
  EXPECT_EQ(reinterpret_cast<const char*>(first + 4), pairs[0].str);
  EXPECT_EQ(2u, pairs[0].len);
  EXPECT_EQ(reinterpret_cast<const char*>(third + 4), pairs[2].str);
  EXPECT_EQ(0u, pairs[2].len);
  for (size_t i : {1, 3, 4}) {
    EXPECT_EQ(nullptr, pairs[i].str) << i;
    EXPECT_EQ(0u, pairs[i].len) << i;
  }
}

TEST_P(StringArraysTest, CopyArrString_CreatesReusesAndDisposesElementHandles) {
  Env& env = E();
  auto copy = Fn<CopyArrStringFn>("CopyArrStringHandleFromNTPtrs");
  ArrStringHandle array = env.Strings({});
  // The middle string has a zero byte inside it. Copying stops there but the length stays 3, so it
  // arrives as "t" followed by two zero bytes.
  const NT_String three[] = {{"one", 3}, {"t\0o", 3}, {"three!", 6}};
  // The array's own handle is already in this baseline, so later differences count element handles
  // only.
  const size_t handles = env.Rt().LiveHandles();

  copy(3, array, three);
  EXPECT_EQ(std::vector<std::string>({"one", std::string("t\0\0", 3), "three!"}), Env::ReadStrings(array));
  EXPECT_EQ(handles + 3, env.Rt().LiveHandles());
  EXPECT_EQ(static_cast<int64_t>(env.Size(fbglue::kByteElement, 6)),
            env.BlockSize(fbglue::ArrStringElement(array, 2)));
  StringHandle kept = fbglue::ArrStringElement(array, 0);

  const NT_String one[] = {{"x", 1}};
  // Going from three elements to one keeps the first handle and disposes the other two. The array
  // block shrinks to 8 bytes: a 4-byte count and one 4-byte handle slot.
  copy(1, array, one);
  EXPECT_EQ(std::vector<std::string>({"x"}), Env::ReadStrings(array));
  EXPECT_EQ(kept, fbglue::ArrStringElement(array, 0));
  EXPECT_EQ(handles + 1, env.Rt().LiveHandles()) << "dropped elements are disposed";
  EXPECT_EQ(8, env.BlockSize(array));

  copy(-1, array, one);
  EXPECT_EQ(std::vector<std::string>({"x"}), Env::ReadStrings(array));

  // With a count of zero the source may be null; only the 4-byte count remains.
  copy(0, array, nullptr);
  EXPECT_EQ(0, fbglue::DimensionSize(array));
  EXPECT_EQ(4, env.BlockSize(array));
  EXPECT_EQ(handles, env.Rt().LiveHandles());
}

TEST_P(StringArraysTest, CopyArrString_GivesBackAnElementHandleItCannotStore) {
  Env& env = E();
  auto copy = Fn<CopyArrStringFn>("CopyArrStringHandleFromNTPtrs");
  ArrStringHandle array = env.Strings({});
  const NT_String two[] = {{"one", 3}, {"two", 3}};
  const size_t handles = env.Rt().LiveHandles();
  env.Rt().HandOutHighHandles(1);  // the first element's handle lies above 4 GiB
  copy(2, array, two);
  env.Rt().HandOutHighHandles(0);
  // A 32-bit slot cannot hold the high handle. Both slots end up null, not just the first, and the
  // unchanged handle count shows that nothing leaked.
  EXPECT_EQ(std::vector<std::string>({Env::kNullSlot, Env::kNullSlot}), Env::ReadStrings(array));
  EXPECT_EQ(handles, env.Rt().LiveHandles());
}

TEST_P(StringArraysTest, SetStringArray_PublishesThePairsAndReturnsNtcoresResult) {
  Env& env = E();
  auto set = Fn<int32_t (*)(NT_Handle, int64_t, ArrStringHandle)>("FB_SetStringArrayWrapper");
  NT_Topic topic = ntcoreffi_sim::AddTopic(inst_, "/names", NT_STRING_ARRAY);
  ArrStringHandle array = env.Strings({"left", Env::kNullSlot, std::string("a\0b", 3)});
  const uint64_t newPtr = env.Rt().Calls(Function::DSNewPtr);
  const uint64_t disposePtr = env.Rt().Calls(Function::DSDisposePtr);

  // The time needs more than 32 bits, so a truncated parameter would show.
  EXPECT_EQ(1, set(topic, 123456789012, array));
  int64_t time = 0;
  Value published = ntcoreffi_sim::CurrentValue(topic, &time);
  EXPECT_EQ(std::vector<std::string>({"left", "", std::string("a\0b", 3)}), published.strings);
  EXPECT_EQ(123456789012, time);

  EXPECT_EQ(0, set(topic + 99, 5, array));  // no such publisher
  EXPECT_EQ(1, set(topic, 6, env.Strings({})));
  EXPECT_TRUE(ntcoreffi_sim::CurrentValue(topic).strings.empty());
  // Three calls make three allocations and three releases, so the rejected publish and the empty
  // array must free their memory too.
  EXPECT_EQ(3u, env.Rt().Calls(Function::DSNewPtr) - newPtr);
  EXPECT_EQ(3u, env.Rt().Calls(Function::DSDisposePtr) - disposePtr);
}

NTFB_INSTANTIATE(StringArraysTest);

}  // namespace
}  // namespace ntfb_test
