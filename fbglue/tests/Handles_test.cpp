// The handle model under both layout profiles, against the run-time stand-in's default instance
// (linked directly, as on the controller).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fbglue/Handles.h"
#include "fbrt_sim.h"

namespace {

using namespace fbglue;

// Every test here works on this one shared instance, so a switch set on it or a handle left in it
// outlives the test that did so. That is why ProfileTest resets the switches and counts the live
// handles.
fbrt_sim::Runtime& Rt() { return fbrt_sim::Default(); }

// The size is in bytes and takes in the count. The block starts zeroed, so with 4 bytes or more it
// reads as count 0, while size 0 leaves no room even for a count.
template <class H>
H NewHandle(size_t size) {
  return reinterpret_cast<H>(DSNewHClr(size));
}

std::vector<uint8_t> BlockBytes(void** h) {
  uint8_t* block = BlockOf(h);
  return std::vector<uint8_t>(block, block + Rt().BlockSize(h));
}

// What differs between the profiles, in one row each.
struct Expected {
  size_t emptyString, fiveBytes, threeInt32, emptyDoubles, threeDoubles, doubleOffset, nineFloats2D;
  size_t int64AfterFloat, recordSize, twoRecordsBlock;
};

// Each typed test runs once per layout profile L. Handles given to Own are disposed by TearDown,
// so a test must not dispose them itself. An array of strings with live elements goes through
// DisposeArrString instead, because Own knows nothing of elements.
template <class L>
struct ProfileTest : public ::testing::Test {
  static const Expected kExpected;
  void SetUp() override {
    Rt().SetAlwaysMove(false);
    Rt().InjectFailures(0, 0);
    liveBefore_ = Rt().LiveHandles();
  }
  void TearDown() override {
    // The switches go back before the disposals, so no leftover failure reaches the clean-up, and
    // the next test starts from plain behaviour.
    Rt().SetAlwaysMove(false);
    Rt().HandOutHighHandles(0);
    Rt().InjectFailures(0, 0);
    for (void** h : owned_) DSDisposeHandle(h);
    EXPECT_EQ(liveBefore_, Rt().LiveHandles()) << "a handle leaked";
  }
  template <class H>
  H Own(H h) {
    owned_.push_back(AsUHandle(h));
    return h;
  }
  // Disposes an ArrStringHandle's elements below its count and the handle itself.
  void DisposeArrString(ArrStringHandle h) {
    for (int32_t i = 0; i < DimensionSize(h); ++i) {
      // The array block holds the elements' handles, so they have to go first. A slot may be null
      // after a fill that stopped early.
      if (ArrStringElement(h, i) != nullptr) DSDisposeHandle(AsUHandle(ArrStringElement(h, i)));
    }
    DSDisposeHandle(AsUHandle(h));
  }

  std::vector<void**> owned_;
  size_t liveBefore_ = 0;
};

// Elements follow the 4-byte count with no gap: three doubles take 4 + 24 = 28, nine floats behind
// two dimension sizes 8 + 36 = 44, and two 12-byte records 4 + 24 = 28.
template <>
const Expected ProfileTest<X86Layout>::kExpected{4, 9, 16, 4, 28, 4, 44, 4, 12, 28};
// Eight-byte elements start at offset 8, so three doubles take 8 + 24 = 32 and an empty array
// still takes 8. The record grows to 16 with its int64 at 8, giving 8 + 32 = 40 for two. Byte
// blocks come to the count plus 7: 7 for none, 12 for five.
template <>
const Expected ProfileTest<ControllerLayout>::kExpected{7, 12, 16, 8, 32, 8, 44, 8, 16, 40};

using Profiles = ::testing::Types<X86Layout, ControllerLayout>;
TYPED_TEST_SUITE(ProfileTest, Profiles);

TYPED_TEST(ProfileTest, SizeRule_GivesEachProfilesBlockSizes) {
  using L = TypeParam;
  const Expected& x = this->kExpected;
  EXPECT_EQ(x.emptyString, BlockSize<L>(kByteElement, 0));
  EXPECT_EQ(x.fiveBytes, BlockSize<L>(kByteElement, 5));
  EXPECT_EQ(x.threeInt32, BlockSize<L>(ElementOf<int32_t>(), 3));
  EXPECT_EQ(x.emptyDoubles, BlockSize<L>(ElementOf<double>(), 0));
  EXPECT_EQ(x.threeDoubles, BlockSize<L>(ElementOf<double>(), 3));
  EXPECT_EQ(x.doubleOffset, ElementOffset<L>(ElementOf<double>()));
  EXPECT_EQ(4u, ElementOffset<L>(ElementOf<float>()));
  EXPECT_EQ(x.nineFloats2D, BlockSize<L>(ElementOf<float>(), 9, 2));
  EXPECT_EQ(0u, BlockSize<L>(kByteElement, -1));

  // The writers size by the same rule.
  StringHandle text = this->Own(NewHandle<StringHandle>(64));
  // The handle starts with 64 bytes, so the expected 4 or 7 shows that the writer also shrinks a
  // block to the exact size.
  ASSERT_EQ(0, (WriteBytes<L>(text, "", 0, TextCopy::kBoundedCString)));
  EXPECT_EQ(static_cast<int64_t>(x.emptyString), Rt().BlockSize(AsUHandle(text)));
  ArrayHandle numbers = this->Own(NewHandle<ArrayHandle>(64));
  // A null source is accepted for count 0. It carries no element type, so double is named, and the
  // extra parentheses keep the comma between the template arguments from splitting the macro's
  // argument.
  ASSERT_EQ(0, (WriteArray<L, double>(numbers, nullptr, 0)));
  EXPECT_EQ(static_cast<int64_t>(x.emptyDoubles), Rt().BlockSize(AsUHandle(numbers)));
  const double three[] = {1.0, -2.5, 1e300};
  ASSERT_EQ(0, (WriteArray<L>(numbers, three, 3)));
  EXPECT_EQ(static_cast<int64_t>(x.threeDoubles), Rt().BlockSize(AsUHandle(numbers)));
  EXPECT_EQ(3, DimensionSize(numbers));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(three[i], (ReadElement<double, L>(numbers, i)));
  Array2DHandle matrix = this->Own(NewHandle<Array2DHandle>(4));
  const float nine[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  ASSERT_EQ(0, (WriteArray2D<L>(matrix, nine, 3, 3)));
  EXPECT_EQ(static_cast<int64_t>(x.nineFloats2D), Rt().BlockSize(AsUHandle(matrix)));
  EXPECT_EQ(3, DimensionSize(matrix, 1));
  // The index is flat across both dimensions: 5 is row 1, column 2 of the 3 x 3 matrix, which
  // holds 6. The last argument gives the number of dimension sizes in front of the elements.
  EXPECT_EQ(6.0f, (ReadElement<float, L>(matrix, 5, 2)));
}

TYPED_TEST(ProfileTest, Record_Int64AfterFloat32SitsWhereTheProfilePutsIt) {
  using L = TypeParam;
  RecordBuilder<L> builder;
  size_t at0 = builder.Add(ElementOf<float>());
  size_t at1 = builder.Add(ElementOf<int64_t>());
  ElementType record = builder.Finish();
  EXPECT_EQ(0u, at0);
  EXPECT_EQ(this->kExpected.int64AfterFloat, at1);
  EXPECT_EQ(this->kExpected.recordSize, record.size);

  ArrayHandle array = this->Own(NewHandle<ArrayHandle>(4));
  // Nothing else in the test writes the count, so the later check for 2 rests on the resize
  // storing it.
  ASSERT_EQ(0, ResizeForElements<L>(array, record, 2, Resize::kSetHSzClr));
  EXPECT_EQ(static_cast<int64_t>(this->kExpected.twoRecordsBlock), Rt().BlockSize(AsUHandle(array)));
  for (int32_t i = 0; i < 2; ++i) {
    uint8_t* element = ElementAddress<L>(array, record, i);
    StoreField<float>(element + at0, 0.5f + static_cast<float>(i));
    // On x86 the second record's int64 lies 4 + 12 + 4 = 20 bytes into the block, which is no
    // multiple of 8, so fields go through StoreField and LoadField instead of typed pointers. The
    // value needs more than 32 bits, so a cut-off store would show.
    StoreField<int64_t>(element + at1, -(int64_t{1} << 40) - i);
  }
  EXPECT_EQ(2, DimensionSize(array));
  EXPECT_EQ(1.5f, LoadField<float>(ElementAddress<L>(array, record, 1) + at0));
  EXPECT_EQ(-(int64_t{1} << 40) - 1, LoadField<int64_t>(ElementAddress<L>(array, record, 1) + at1));
}

TYPED_TEST(ProfileTest, Text_BoundedCopyStopsAtZeroByteWhileExactCopyKeepsAll) {
  using L = TypeParam;
  StringHandle text = this->Own(NewHandle<StringHandle>(0));
  const char source[] = {'a', 'b', '\0', 'c', 'd'};
  // The bounded copy ends at the zero byte after ab, yet the count stays 5 and the remaining three
  // bytes are zero.
  ASSERT_EQ(0, (WriteBytes<L>(text, source, 5, TextCopy::kBoundedCString)));
  EXPECT_EQ(std::string("ab\0\0\0", 5), std::string(ReadBytes(text)));
  ASSERT_EQ(0, (WriteBytes<L>(text, source, 5, TextCopy::kExact, Resize::kSetHSzClr)));
  EXPECT_EQ(std::string(source, 5), std::string(ReadBytes(text)));
  EXPECT_EQ(kStatusArgument, (WriteBytes<L>(text, source, -1, TextCopy::kExact)));
  EXPECT_EQ(5, DimensionSize(text));

  // Long texts are searched and copied piece by piece; a zero byte far in still ends the copy.
  for (size_t zeroAt : {size_t{9000}, size_t{8192}, size_t{20000}}) {
    std::string longText(20000, 'x');
    if (zeroAt < longText.size()) longText[zeroAt] = '\0';
    ASSERT_EQ(0, (WriteBytes<L>(text, longText.data(), 20000, TextCopy::kBoundedCString)));
    // For 9000 this is 9000 x's and 11000 zero bytes. 20000 equals the length, so no zero byte is
    // planted and the whole text has to come through.
    std::string expected = longText.substr(0, zeroAt) + std::string(20000 - std::min(zeroAt, longText.size()), '\0');
    EXPECT_EQ(expected, std::string(ReadBytes(text))) << zeroAt;
  }
}

TYPED_TEST(ProfileTest, ArrString_CreatesElementsThenReusesThemForASmallerCount) {
  using L = TypeParam;
  ArrStringHandle array = NewHandle<ArrStringHandle>(4);
  const std::vector<std::string> first = {"alpha", "", "gamma"};
  // The accessor refers to the vector instead of copying it, so the vector must outlive each fill
  // that uses it.
  auto at = [](const std::vector<std::string>& v) { return [&v](int32_t i) { return std::string_view(v[i]); }; };
  size_t live = Rt().LiveHandles();
  ASSERT_EQ(0, (FillArrString<L>(array, 3, at(first), TextCopy::kBoundedCString)));
  EXPECT_EQ(live + 3, Rt().LiveHandles());
  EXPECT_EQ(16, Rt().BlockSize(AsUHandle(array)));
  StringHandle kept0 = ArrStringElement(array, 0);
  StringHandle kept1 = ArrStringElement(array, 1);
  EXPECT_EQ(static_cast<int64_t>(this->kExpected.emptyString), Rt().BlockSize(AsUHandle(kept1)));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(first[i], ReadArrStringElement(array, i));

  const std::vector<std::string> second = {"b", "longer than before"};
  ASSERT_EQ(0, (FillArrString<L>(array, 2, at(second), TextCopy::kExact)));
  EXPECT_EQ(2, DimensionSize(array));
  EXPECT_EQ(12, Rt().BlockSize(AsUHandle(array)));
  // Text 1 grew from empty to 18 characters, but a resize keeps the handle, so both slots still
  // hold their old values.
  EXPECT_EQ(kept0, ArrStringElement(array, 0));
  EXPECT_EQ(kept1, ArrStringElement(array, 1));
  EXPECT_EQ(live + 2, Rt().LiveHandles());  // the dropped third element was disposed
  for (int i = 0; i < 2; ++i) EXPECT_EQ(second[i], ReadArrStringElement(array, i));

  // Without DSDisposeHandle the dropped element stays a live handle of its own.
  ASSERT_EQ(0, (FillArrString<L, DroppedElements::kKeepUndisposed>(array, 1, at(second), TextCopy::kExact)));
  EXPECT_EQ(live + 2, Rt().LiveHandles());
  // The count is now 1, so DisposeArrString no longer reaches the second element and it must be
  // disposed through the saved handle.
  DSDisposeHandle(AsUHandle(kept1));
  this->DisposeArrString(array);
}

// A run time that hands out an element handle above 4 GiB: the fill stops there, and the handle
// that cannot be stored goes back to the run time.
TYPED_TEST(ProfileTest, ArrString_DisposesANewElementHandleItCannotStore) {
  using L = TypeParam;
  ArrStringHandle array = NewHandle<ArrStringHandle>(4);
  const std::vector<std::string> words = {"kept", "refused", "never"};
  auto at = [&](int32_t i) { return std::string_view(words[i]); };
  const size_t live = Rt().LiveHandles();
  const uint64_t disposals = Rt().Calls(fbrt_sim::Function::DSDisposeHandle);
  ASSERT_EQ(0, (FillArrString<L>(array, 1, at, TextCopy::kExact)));
  Rt().HandOutHighHandles(1);
  EXPECT_EQ(kStatusMemoryFull, (FillArrString<L>(array, 3, at, TextCopy::kExact)));
  Rt().HandOutHighHandles(0);
  EXPECT_EQ(live + 1, Rt().LiveHandles());
  EXPECT_EQ(disposals + 1, Rt().Calls(fbrt_sim::Function::DSDisposeHandle));
  // The count had already been raised when the fill stopped, so the slots without an element must
  // be null for readers and clean-up to pass over them.
  EXPECT_EQ(3, DimensionSize(array));
  EXPECT_EQ("kept", ReadArrStringElement(array, 0));
  EXPECT_EQ(nullptr, ArrStringElement(array, 1));
  EXPECT_EQ(nullptr, ArrStringElement(array, 2));
  this->DisposeArrString(array);
}

TYPED_TEST(ProfileTest, Readers_TreatNullsAndNegativeCountsAsEmpty) {
  EXPECT_EQ("", ReadBytes(StringHandle{nullptr}));
  ArrStringHandle array = this->Own(NewHandle<ArrStringHandle>(12));  // count 2, both slots null
  StoreField<int32_t>(BlockOf(array), 2);
  EXPECT_EQ(nullptr, ArrStringElement(array, 1));
  EXPECT_EQ("", ReadArrStringElement(array, 1));
  StringHandle text = this->Own(NewHandle<StringHandle>(8));
  StoreField<int32_t>(BlockOf(text), -3);
  EXPECT_EQ(0, DimensionSize(text));
  EXPECT_EQ("", ReadBytes(text));

  uint8_t field[4] = {1, 2, 3, 4};
  // 2^32 is the first address that four bytes cannot hold. The store reports false and leaves the
  // field as it was.
  EXPECT_FALSE(StoreHandleField(field, reinterpret_cast<void**>(uintptr_t{1} << 32)));
  EXPECT_EQ(1, field[0]);
  ASSERT_TRUE(StoreHandleField(field, AsUHandle(text)));
  EXPECT_EQ(AsUHandle(text), LoadHandleField(field));
}

TYPED_TEST(ProfileTest, MovedBlock_ReceivesTheCountAndElements) {
  using L = TypeParam;
  // Each resize now puts the block at a new address, so a writer that kept a block pointer from
  // before its resize would write to the old place.
  Rt().SetAlwaysMove(true);
  StringHandle text = this->Own(NewHandle<StringHandle>(4));
  void* before = BlockOf(text);
  ASSERT_EQ(0, (WriteBytes<L>(text, "moved", 5, TextCopy::kBoundedCString)));
  EXPECT_NE(before, BlockOf(text));
  EXPECT_EQ("moved", ReadBytes(text));

  ArrStringHandle array = NewHandle<ArrStringHandle>(4);
  const std::string words[] = {"one", "two"};
  auto at = [&](int32_t i) { return std::string_view(words[i]); };
  ASSERT_EQ(0, (FillArrString<L>(array, 2, at, TextCopy::kBoundedCString)));
  ASSERT_EQ(0, (FillArrString<L>(array, 2, at, TextCopy::kBoundedCString)));  // every element moves
  EXPECT_EQ("two", ReadArrStringElement(array, 1));
  this->DisposeArrString(array);
}

// Each writer with each of its run-time calls failing in turn: a failed resize writes nothing (ASan
// sees any byte past the old block), and nothing leaks.
TYPED_TEST(ProfileTest, FailedResize_WritesNothingAndLeaksNothing) {
  using L = TypeParam;
  const double values[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  struct Writer {
    const char* name;
    std::function<int32_t(void**)> write;
  };
  const Writer writers[] = {
      {"bytes", [](void** h) { return WriteBytes<L>(reinterpret_cast<StringHandle>(h), "a longer text", 13, TextCopy::kBoundedCString); }},
      {"array", [&](void** h) { return WriteArray<L>(reinterpret_cast<ArrayHandle>(h), values, 9); }},
      {"2-D", [&](void** h) { return WriteArray2D<L>(reinterpret_cast<Array2DHandle>(h), values, 3, 3); }},
  };
  for (const Writer& w : writers) {
    SCOPED_TRACE(w.name);
    void** h = this->Own(DSNewHClr(6));
    // A count of 2 in little-endian order, then xy, so a stray byte shows in the comparison below.
    // Creating and filling come before InjectFailures, or the failure would strike DSNewHClr
    // instead of the writer.
    std::memcpy(*h, "\x02\0\0\0xy", 6);
    Rt().InjectFailures(0, 1);
    EXPECT_NE(0, w.write(h));
    EXPECT_EQ(6, Rt().BlockSize(h));
    EXPECT_EQ(std::vector<uint8_t>({2, 0, 0, 0, 'x', 'y'}), BlockBytes(h));
  }

  const std::vector<std::string> words = {"first", "second", "third", "fourth"};
  auto at = [&](int32_t i) { return std::string_view(words[i]); };
  // Each pass lets one more run-time call succeed before the failure, starting from a fresh array
  // of two, so growing to four covers both reused and new elements. There is no upper bound
  // because the pass in which the fill succeeds ends the loop.
  for (uint32_t skip = 0;; ++skip) {
    SCOPED_TRACE(skip);
    ArrStringHandle array = NewHandle<ArrStringHandle>(4);
    ASSERT_EQ(0, (FillArrString<L>(array, 2, at, TextCopy::kExact)));
    std::vector<uint8_t> before = BlockBytes(AsUHandle(array));
    Rt().InjectFailures(skip, 1);
    int32_t status = FillArrString<L>(array, 4, at, TextCopy::kExact);
    // A failure the fill never reached is still pending and would otherwise strike the clean-up or
    // the next pass.
    Rt().InjectFailures(0, 0);
    if (skip == 0) {
      EXPECT_NE(0, status);
      EXPECT_EQ(before, BlockBytes(AsUHandle(array)));
    }
    ASSERT_LE(DimensionSize(array), 4);
    for (int32_t i = 0; i < DimensionSize(array); ++i) {
      StringHandle e = ArrStringElement(array, i);
      if (e != nullptr) {
        // An element may have been created but not yet written, so any leading part of its word is
        // accepted, the empty text included.
        EXPECT_EQ(words[i].substr(0, ReadBytes(e).size()), ReadBytes(e));
      }
    }
    this->DisposeArrString(array);
    if (status == 0) break;  // the failure fell past the writer's last call
  }
}

}  // namespace
