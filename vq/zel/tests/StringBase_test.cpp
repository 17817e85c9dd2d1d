// Storage, capacity rules, editing, search and comparison of the four string instantiations.
#include "vq/zel/StringBase.h"

#include <gtest/gtest.h>

#include <cwchar>

#include <cstring>
#include <string>
#include <utility>

namespace ex = vq::zel::exception;
using vq::zel::AsciiString;
using vq::zel::NarrowString;
using vq::zel::Utf8Char;
using vq::zel::Utf8String;
using vq::zel::WideString;

namespace {

// Builds a string of any instantiation from ASCII text.
template <class S>
S Make(const char* ascii) {
  using C = typename S::CharType;
  // Appending one character at a time works for each character type but leaves spare capacity. The
  // copy removes it, so tests can rely on the capacity being the length.
  S s;
  for (const char* p = ascii; *p != '\0'; ++p) s.Append(static_cast<C>(*p));
  S exact(s.Data(), s.Length());  // capacity == length, as a constructor gives
  return exact;
}

// The text of any instantiation as ASCII, for readable expectations.
template <class S>
std::string Text(const S& s) {
  std::string out;
  // Goes by length, so characters after an embedded NUL are kept.
  for (uint32_t i = 0; i < s.Length(); ++i) out += static_cast<char>(s[i]);
  return out;
}

// Runs f and returns a copy of the exception, so a test can look at its line, file and text.
// Another exception type passes through and fails the test; if nothing is thrown, there is no E to
// return, so the helper throws after reporting.
template <class E, class F>
E Catch(F f) {
  try {
    f();
  } catch (const E& e) {
    return e;
  }
  ADD_FAILURE() << "nothing thrown";
  throw std::logic_error("nothing thrown");
}

template <class S>
class StringStorage : public ::testing::Test {};
using AllStrings = ::testing::Types<NarrowString, WideString, Utf8String, AsciiString>;
// Runs each TYPED_TEST of this suite once for each of the four string types.
TYPED_TEST_SUITE(StringStorage, AllStrings);

TYPED_TEST(StringStorage, DefaultIsEmptyNulTerminatedWithCapacityZero) {
  TypeParam s;
  EXPECT_EQ(0u, s.Length());
  EXPECT_EQ(0u, s.Capacity());
  EXPECT_TRUE(s.IsEmpty());
  // Even an empty string without capacity points to a terminator, so Data() can be passed on as a
  // C string.
  ASSERT_NE(nullptr, s.Data());
  EXPECT_EQ(0, s.Data()[0]);
  TypeParam fromNull(static_cast<const typename TypeParam::CharType*>(nullptr));
  EXPECT_TRUE(fromNull.IsEmpty());
}

TYPED_TEST(StringStorage, ConstructorsAllocateExactlyTheLength) {
  using C = typename TypeParam::CharType;
  TypeParam hello = Make<TypeParam>("hello");
  EXPECT_EQ(5u, hello.Capacity());
  TypeParam copy(hello);
  EXPECT_EQ("hello", Text(copy));
  EXPECT_EQ(5u, copy.Capacity());
  TypeParam range(hello.Begin() + 1, hello.End());
  EXPECT_EQ("ello", Text(range));
  TypeParam repeated(3u, static_cast<C>('x'));
  EXPECT_EQ("xxx", Text(repeated));
  EXPECT_EQ(3u, repeated.Capacity());
  // The terminator lies after the counted characters and is not part of the capacity.
  EXPECT_EQ(0, repeated.Data()[3]);
  EXPECT_EQ("llo", Text(TypeParam(hello, 2)));
  EXPECT_EQ("el", Text(TypeParam(hello, 1, 2)));
  // A start equal to the length is allowed and gives an empty string; only a start beyond it
  // throws.
  EXPECT_EQ("", Text(TypeParam(hello, 5)));
}

TYPED_TEST(StringStorage, EmbeddedNulCountsInTheLength) {
  using C = typename TypeParam::CharType;
  const C text[] = {'a', 0, 'b'};
  // With an explicit length a NUL is an ordinary character, and searching goes on past it.
  TypeParam s(text, 3);
  EXPECT_EQ(3u, s.Length());
  EXPECT_TRUE(s.ContainsNul());
  EXPECT_EQ(2u, s.Find(static_cast<C>('b')));
  EXPECT_FALSE(Make<TypeParam>("ab").ContainsNul());
}

TYPED_TEST(StringStorage, AssignKeepsBufferOnlyWithinTwiceTheLength) {
  TypeParam s = Make<TypeParam>("fifteen chars!!");
  ASSERT_EQ(15u, s.Capacity());
  const auto* buffer = s.Data();
  // 15 is not more than 2 x 10, so the buffer stays. The source is a temporary that lives until
  // the end of the statement.
  s.Assign(Make<TypeParam>("ten chars!").Data());
  EXPECT_EQ(15u, s.Capacity());
  EXPECT_EQ(buffer, s.Data());
  EXPECT_EQ("ten chars!", Text(s));

  s.Assign(Make<TypeParam>("fifteen chars!!").Data());
  s = Make<TypeParam>("abc");
  // 15 is more than 2 x 3, so the string is laid out again for exactly three characters.
  EXPECT_EQ(3u, s.Capacity());
  EXPECT_EQ("abc", Text(s));

  TypeParam t = Make<TypeParam>("fifteen chars!!");
  t = Make<TypeParam>("twenty characters!!!");
  // A text that does not fit gets exactly its own length, without the spare room that Append adds.
  EXPECT_EQ(20u, t.Capacity());
  EXPECT_EQ("twenty characters!!!", Text(t));
}

TYPED_TEST(StringStorage, AssignFromItsOwnBuffer) {
  TypeParam s = Make<TypeParam>("0123456789");
  // The count of 3 does not shorten the string when the source is its own beginning.
  s.Assign(s.Data(), 3);  // own begin: nothing changes at all
  EXPECT_EQ("0123456789", Text(s));
  s = s;
  EXPECT_EQ("0123456789", Text(s));
  // The source lies in the buffer being replaced: 10 is more than 2 x 4, so the characters must be
  // copied before the old storage goes away.
  s.Assign(s.Data() + 6, 4);  // elsewhere inside: what the source held before
  EXPECT_EQ("6789", Text(s));
  s.Assign(static_cast<const typename TypeParam::CharType*>(nullptr), 0);
  EXPECT_TRUE(s.IsEmpty());
}

TYPED_TEST(StringStorage, AppendGrowsToTwiceTheNeededLength) {
  using C = typename TypeParam::CharType;
  TypeParam s = Make<TypeParam>("0123456789");
  ASSERT_EQ(10u, s.Capacity());
  s.Append(static_cast<C>('a'));
  // Eleven characters are needed, so the new capacity is 2 x 11.
  EXPECT_EQ(22u, s.Capacity());
  EXPECT_EQ("0123456789a", Text(s));
  const auto* buffer = s.Data();
  s.Append(Make<TypeParam>("bcdefghijkl"));  // fits: written in place
  EXPECT_EQ(buffer, s.Data());
  // 11 + 11 fills the capacity exactly, and the terminator still has its place behind it.
  EXPECT_EQ(22u, s.Length());
  EXPECT_EQ(0, s.Data()[22]);

  // A loop of single appends reallocates about log2(n) times.
  TypeParam grown;
  int moves = 0;
  const C* last = grown.Data();
  for (int i = 0; i < 10000; ++i) {
    grown += static_cast<C>('x');
    // A changed address means the text moved. The capacities run 2, 6, 14, 30 and so on up to
    // 16382, thirteen steps in all, well below the limit of 20.
    if (grown.Data() != last) ++moves, last = grown.Data();
  }
  EXPECT_EQ(10000u, grown.Length());
  EXPECT_LE(moves, 20);
}

TYPED_TEST(StringStorage, AppendForms) {
  using C = typename TypeParam::CharType;
  TypeParam s = Make<TypeParam>("ab");
  // From offset 2 to the end: npos is cut to the three characters that remain, "llo".
  s.Append(Make<TypeParam>("hello"), 2, TypeParam::npos);
  EXPECT_EQ("abllo", Text(s));
  s.Append(Make<TypeParam>("hello"), 1, 2);
  EXPECT_EQ("ablloel", Text(s));
  s.Append(Make<TypeParam>("xyz"), 3);  // start at the end: nothing
  s.Append(static_cast<const C*>(nullptr));
  // A null source adds nothing, even with a count of 4.
  s.Append(static_cast<const C*>(nullptr), 4);
  s.Append(2u, static_cast<C>('!'));
  s += Make<TypeParam>("?").Data();
  EXPECT_EQ("ablloel!!?", Text(s));
}

TYPED_TEST(StringStorage, AppendingAStringToItselfDoublesIt) {
  TypeParam s = Make<TypeParam>("abc");
  // The string has to grow while it is also the source, so the characters must be taken from the
  // old buffer or found again in the new one.
  s.Append(s);
  EXPECT_EQ("abcabc", Text(s));
  // Six characters had left room for twelve, so this time the doubling happens within the same
  // buffer.
  s += s;
  EXPECT_EQ("abcabcabcabc", Text(s));
  TypeParam t = Make<TypeParam>("0123456789");
  t.Append(t.Data() + 5, 5);  // source inside the buffer that has to move
  EXPECT_EQ("012345678956789", Text(t));
}

TYPED_TEST(StringStorage, AppendWithStartPastTheEndThrowsAndChangesNothing) {
  TypeParam s = Make<TypeParam>("keep");
  const TypeParam other = Make<TypeParam>("abc");
  // Offset 3 would still be valid for "abc"; 4 is the first that is not.
  const auto e = Catch<ex::OutOfRange2>([&] { s.Append(other, 4, 1); });
  EXPECT_STREQ("Out of range: String offset out of range", e.what());
  EXPECT_EQ(691, e.GetLine());
  EXPECT_STREQ("vq/zel/StringBase", e.GetFile());
  EXPECT_EQ("keep", Text(s));
  EXPECT_EQ(4u, s.Capacity());
}

TYPED_TEST(StringStorage, EraseClearAndResize) {
  using C = typename TypeParam::CharType;
  TypeParam s = Make<TypeParam>("hello world");
  // Removes " wo", and the tail "rld" moves up.
  s.Erase(5, 3);
  EXPECT_EQ("hellorld", Text(s));
  s.Erase(s.Length(), 5);  // at the end: nothing, no throw
  EXPECT_EQ("hellorld", Text(s));
  const auto e = Catch<ex::OutOfRange2>([&] { s.Erase(s.Length() + 1, 0); });
  EXPECT_EQ(1347, e.GetLine());
  EXPECT_EQ("hellorld", Text(s));
  // Removes "el" and returns the position of the character that followed it. Erase may lay the
  // string out again, so callers should go on with the returned pointer and not with older ones.
  C* next = s.Erase(s.Begin() + 1, s.Begin() + 3);
  EXPECT_EQ("hlorld", Text(s));
  EXPECT_EQ(static_cast<C>('l'), *next);
  // Without a count everything from the offset on is removed.
  s.Erase(2);
  EXPECT_EQ("hl", Text(s));

  TypeParam big;
  big.Reserve(100);
  big.Append(Make<TypeParam>("abc"));
  // False keeps the buffer for reuse; the plain form below gives it back.
  big.Clear(false);
  EXPECT_EQ(100u, big.Capacity());
  EXPECT_TRUE(big.IsEmpty());
  big.Clear();
  EXPECT_EQ(0u, big.Capacity());

  TypeParam r = Make<TypeParam>("ab");
  r.Resize(5, static_cast<C>('x'));
  EXPECT_EQ("abxxx", Text(r));
  // The fill character matters only when the string grows; when it shrinks or keeps its length, it
  // is ignored.
  r.Resize(1, static_cast<C>('x'));
  EXPECT_EQ("a", Text(r));
  r.Resize(1, static_cast<C>('y'));
  EXPECT_EQ("a", Text(r));
}

TYPED_TEST(StringStorage, ShrinkingEraseReturnsMemory) {
  TypeParam s = Make<TypeParam>("0123456789012345678901234567890123456789");
  s.Erase(4);
  // 40 is more than 2 x 4, so erasing applies the same rule as assigning and lays the string out
  // for four.
  EXPECT_EQ(4u, s.Capacity());
  EXPECT_EQ("0123", Text(s));
  TypeParam t = Make<TypeParam>("0123456789");
  // The last argument turns the shrinking off, although 10 is more than 2 x 4.
  t.Erase(4, TypeParam::npos, false);
  EXPECT_EQ(10u, t.Capacity());
}

TYPED_TEST(StringStorage, ReplaceCases) {
  struct Row {
    const char* text;
    // A range may reach past the end and is cut there; an offset past the end throws.
    uint32_t pos, count;
    const char* other;
    uint32_t otherPos, otherCount;
    const char* expected;
  };
  const Row rows[] = {
      {"abcd", 1, 2, "XYZ", 0, TypeParam::npos, "aXYZd"},  // grows
      {"abcd", 1, 3, "X", 0, TypeParam::npos, "aX"},       // shrinks
      {"abcd", 1, 2, "XY", 0, TypeParam::npos, "aXYd"},    // same size
      {"abcd", 4, 0, "ef", 0, TypeParam::npos, "abcdef"},  // at the end: appends
      {"abcd", 0, TypeParam::npos, "wxyz", 1, 2, "xy"},    // count and otherCount clamp
      {"abcd", 2, 1, "", 0, TypeParam::npos, "abd"},       // removes
  };
  for (const Row& row : rows) {
    TypeParam s = Make<TypeParam>(row.text);
    // Growing, shrinking and equal sizes move the tail in different directions or not at all, so
    // each has its own row.
    s.Replace(row.pos, row.count, Make<TypeParam>(row.other), row.otherPos, row.otherCount);
    EXPECT_EQ(row.expected, Text(s)) << row.text << " " << row.pos;
    EXPECT_EQ(0, s.Data()[s.Length()]);
  }
  TypeParam self = Make<TypeParam>("abcdef");
  // Puts "cde" in place of "a". Making room shifts the very characters that are being copied, so
  // the source must be read as it was before.
  self.Replace(0, 1, self, 2, 3);  // from itself: the characters the range held before
  EXPECT_EQ("cdebcdef", Text(self));

  TypeParam s = Make<TypeParam>("abcd");
  // Both offsets are checked at the same place: 5 is past the end of "abcd" here, and 2 past the
  // end of "x" below.
  EXPECT_EQ(1383, Catch<ex::OutOfRange2>([&] { s.Replace(5, 0, Make<TypeParam>("x")); }).GetLine());
  EXPECT_EQ(1383,
            Catch<ex::OutOfRange2>([&] { s.Replace(0, 0, Make<TypeParam>("x"), 2); }).GetLine());
  EXPECT_EQ("abcd", Text(s));
}

TYPED_TEST(StringStorage, CopySubStringAndSwap) {
  using C = typename TypeParam::CharType;
  TypeParam s = Make<TypeParam>("hello");
  C out[8] = {};
  // The count comes before the offset: three characters from offset 1. The return value tells how
  // many were copied, since fewer may be left.
  EXPECT_EQ(3u, s.Copy(out, 3, 1));
  EXPECT_EQ(static_cast<C>('e'), out[0]);
  EXPECT_EQ(static_cast<C>('l'), out[2]);
  EXPECT_EQ(0, out[3]);  // no NUL written
  EXPECT_EQ(2u, s.Copy(out, 10, 3));
  EXPECT_EQ(0u, s.Copy(out, 10, 5));
  EXPECT_EQ(1175, Catch<ex::OutOfRange2>([&] { s.Copy(out, 1, 6); }).GetLine());

  EXPECT_EQ("ell", Text(s.SubString(1, 3)));
  EXPECT_EQ("llo", Text(s.SubString(2)));
  EXPECT_EQ("lo", Text(s.SubString(3, 100)));
  EXPECT_EQ("", Text(s.SubString(5)));
  Catch<ex::OutOfRange2>([&] { s.SubString(6); });
  // 2 + 0xFFFFFFFE is 2^32 and does not fit in 32 bits, so this is refused, while 3 + 100 above is
  // merely cut to the end.
  const auto overflow = Catch<ex::OutOfRange>([&] { s.SubString(2, 0xFFFFFFFEu); });
  EXPECT_EQ(125, overflow.GetLine());

  TypeParam t = Make<TypeParam>("xy");
  s.Swap(t);
  EXPECT_EQ("xy", Text(s));
  EXPECT_EQ("hello", Text(t));
}

TYPED_TEST(StringStorage, MoveTakesTheTextAndLeavesAnEmptyUsableString) {
  // Longer than the object's own buffer: the heap buffer itself changes hands.
  TypeParam a = Make<TypeParam>("a text too long for the string object itself");
  const auto* buffer = a.Data();
  TypeParam b(std::move(a));
  // The same address shows that the characters were not copied.
  EXPECT_EQ(buffer, b.Data());
  EXPECT_EQ("a text too long for the string object itself", Text(b));
  EXPECT_TRUE(a.IsEmpty());
  EXPECT_EQ(0u, a.Capacity());
  // The source must not keep a pointer to the buffer it gave away; it has to end in a valid empty
  // text.
  EXPECT_EQ(0, a.Data()[0]);
  a.Append(Make<TypeParam>("again"));  // usable after the move
  EXPECT_EQ("again", Text(a));

  // A short text, with the capacity it had.
  TypeParam c = Make<TypeParam>("abc");
  c.Reserve(6);
  TypeParam d(std::move(c));
  EXPECT_EQ("abc", Text(d));
  // Capacity moves along with the text: the reserved 6 stays, though only three characters are
  // used.
  EXPECT_EQ(6u, d.Capacity());
  EXPECT_TRUE(c.IsEmpty());
  EXPECT_EQ(0u, c.Capacity());

  // Assignment frees what the target held and takes the source's text.
  b = std::move(d);
  EXPECT_EQ("abc", Text(b));
  EXPECT_TRUE(d.IsEmpty());
  // Both sides were moved from before; the target is empty and takes a new text as any other
  // string would.
  d = std::move(a);
  EXPECT_EQ("again", Text(d));
  TypeParam& same = d;
  // Clearing the source after taking its text would empty the string here, so moving onto itself
  // needs care.
  d = std::move(same);  // onto itself: unchanged
  EXPECT_EQ("again", Text(d));
}

TYPED_TEST(StringStorage, SwapExchangesTextsAndCapacitiesOfEitherStorage) {
  const char* const longText = "a text too long for the string object itself";
  struct Row {
    const char* first;
    const char* second;
  };
  // Pairs long with long, long with short, and short or empty with either, because a short text
  // may lie in the object itself and then has to be copied, while a heap buffer only changes
  // owner.
  const Row rows[] = {{longText, "the other long text, also longer than the object"},
                      {longText, "short"},
                      {"short", longText},
                      {"one", "two"},
                      {"", longText}};
  for (const Row& row : rows) {
    TypeParam x = Make<TypeParam>(row.first);
    TypeParam y = Make<TypeParam>(row.second);
    x.Swap(y);
    EXPECT_EQ(row.second, Text(x));
    EXPECT_EQ(row.first, Text(y));
    // Make gives capacity equal to length, so the text length is also the capacity that must
    // arrive with it.
    EXPECT_EQ(std::strlen(row.second), x.Capacity());
    EXPECT_EQ(std::strlen(row.first), y.Capacity());
    // Unqualified, so it is found through the namespace of the argument, just as generic code
    // would find it.
    swap(x, y);  // the free form, for generic code
    EXPECT_EQ(row.first, Text(x));
    EXPECT_EQ(0, x.Data()[x.Length()]);
    EXPECT_EQ(0, y.Data()[y.Length()]);
  }
  TypeParam self = Make<TypeParam>("self");
  self.Swap(self);
  EXPECT_EQ("self", Text(self));
}

TYPED_TEST(StringStorage, SearchAndCompareWorkForEveryWidth) {
  using C = typename TypeParam::CharType;
  const TypeParam s = Make<TypeParam>("hello");
  EXPECT_EQ(2u, s.Find(static_cast<C>('l')));
  EXPECT_EQ(3u, s.FindLast(static_cast<C>('l')));
  EXPECT_EQ(1u, s.Find(Make<TypeParam>("ell")));
  // Looks for either character, not for the sequence: 'e' at 1 comes before 'l' at 2.
  EXPECT_EQ(1u, s.FindFirstOf(Make<TypeParam>("le")));
  EXPECT_EQ(0, s.Compare(Make<TypeParam>("hello")));
  EXPECT_LT(s.Compare(Make<TypeParam>("help")), 0);
  EXPECT_TRUE(s.EqualsNoCase(Make<TypeParam>("HeLLo")));
  EXPECT_TRUE(s == Make<TypeParam>("hello"));
  EXPECT_TRUE(s != Make<TypeParam>("hellO"));
  const TypeParam sum = s + Make<TypeParam>(" world");
  EXPECT_EQ("hello world", Text(sum));
  // A sum is laid out for exactly its length, unlike Append, which would have asked for 22.
  EXPECT_EQ(11u, sum.Capacity());
  EXPECT_EQ("hello!", Text(s + static_cast<C>('!')));
}

TEST(StringConstructor, StartPastTheEndOfOtherThrows) {
  const NarrowString other("abc");
  const auto e = Catch<ex::OutOfRange2>([&] { NarrowString s(other, 4); });
  EXPECT_EQ(691, e.GetLine());
  EXPECT_STREQ("Out of range: String offset out of range", e.what());
}

TEST(StringSearch, FindTable) {
  // Searches report a miss as npos and do not throw, even when the start is at the end of the
  // text.
  const uint32_t npos = NarrowString::npos;
  const NarrowString hello("hello");
  struct Row {
    uint32_t actual, expected;
    // Holds the row's own source line, since the EXPECT in the loop would report the same line for
    // each row.
    int line;
  };
  // For the forward searches the second argument is where the search starts; for the backward ones
  // it is the last position where a match may begin, so "ab" in "abab" from 1 is found at 0. An
  // empty pattern matches at the start position, except in an empty string, where the result is
  // npos.
  const Row rows[] = {
      {hello.Find('l', 0), 2, __LINE__},
      {hello.Find('l', 4), npos, __LINE__},
      {hello.Find('h', 5), npos, __LINE__},
      {NarrowString("abc").Find(NarrowString(), 0), 0, __LINE__},
      {NarrowString("abc").Find(NarrowString(), 2), 2, __LINE__},
      {NarrowString().Find(NarrowString(), 0), npos, __LINE__},
      {hello.Find(NarrowString("lo"), 0), 3, __LINE__},
      {hello.Find(NarrowString("lo"), 4), npos, __LINE__},
      {hello.Find(NarrowString("hello!"), 0), npos, __LINE__},
      {hello.FindLast('l', npos), 3, __LINE__},
      {hello.FindLast('l', 2), 2, __LINE__},
      {hello.FindLast('h', 0), 0, __LINE__},
      {NarrowString().FindLast('h', npos), npos, __LINE__},
      {NarrowString("ab").FindLast(NarrowString("abc"), npos), npos, __LINE__},
      {NarrowString("abab").FindLast(NarrowString("ab"), npos), 2, __LINE__},
      {NarrowString("abab").FindLast(NarrowString("ab"), 1), 0, __LINE__},
      {NarrowString("  x").FindFirstNotOf(NarrowString(" "), 0), 2, __LINE__},
      {NarrowString("x  ").FindLastNotOf(NarrowString(" "), npos), 0, __LINE__},
      {NarrowString("a/b/c").FindLastOf(NarrowString("/"), npos), 3, __LINE__},
      {NarrowString("a/b/c").FindLastOf(NarrowString("/"), 2), 1, __LINE__},
      {NarrowString("a/b/c").FindLastOf('/', npos), 3, __LINE__},
      {NarrowString("a//").FindLastNotOf('/', npos), 0, __LINE__},
      {NarrowString("abc").FindFirstOf(NarrowString("xc"), 0), 2, __LINE__},
      {NarrowString("abc").FindFirstOf(NarrowString("xyz"), 0), npos, __LINE__},
      {NarrowString("abc").FindFirstOf(NarrowString("a"), 3), npos, __LINE__},
      {NarrowString().FindLastOf(NarrowString("a"), npos), npos, __LINE__},
  };
  for (const Row& row : rows) EXPECT_EQ(row.expected, row.actual) << "row at line " << row.line;
}

TEST(StringCompare, ExactAndCaseInsensitive) {
  EXPECT_LT(NarrowString("ab").Compare(NarrowString("abc")), 0);
  EXPECT_GT(NarrowString("b").Compare(NarrowString("abc")), 0);
  // When one text is the beginning of the other, the result is the difference of the lengths, 2 -
  // 3.
  EXPECT_EQ(-1, NarrowString("ab").Compare(NarrowString("abc")));  // remaining lengths
  EXPECT_LT(NarrowString("ab").Compare("abc"), 0);
  // A null C string compares like an empty one, so any text is greater.
  EXPECT_GT(NarrowString("ab").Compare(static_cast<const char*>(nullptr)), 0);
  EXPECT_TRUE(NarrowString("Path").EqualsNoCase(NarrowString("PATH")));
  EXPECT_TRUE(NarrowString("Path").EqualsNoCase("pATH"));
  EXPECT_TRUE(NarrowString("abc").LessNoCase(NarrowString("ABCD")));
  EXPECT_TRUE(NarrowString("abd").GreaterNoCase("ABC"));
  EXPECT_TRUE(NarrowString("abd").NotEqualsNoCase("ABC"));
  // The two are equal apart from case, so neither is less.
  EXPECT_FALSE(NarrowString("abc").LessNoCase("ABC"));
  EXPECT_TRUE(WideString(L"Path").EqualsNoCase(L"pATH"));
  EXPECT_TRUE(WideString(L"abc").LessNoCase(WideString(L"ABCD")));
  EXPECT_LT(WideString(L"ab").Compare(WideString(L"abc")), 0);

  // A part of this string against a part of a C string.
  const NarrowString s("xxHELLOyy");
  EXPECT_EQ(0, s.CompareNoCase(2, 5, "hello world", 5));
  // npos means up to the end on both sides: "HELLOyy" against "helloYY".
  EXPECT_EQ(0, s.CompareNoCase(2, NarrowString::npos, "helloYY", NarrowString::npos));
  EXPECT_LT(s.CompareNoCase(2, 5, "helloo", NarrowString::npos), 0);
  // The string has nine characters, so 9 would be the last valid start.
  EXPECT_EQ(691, Catch<ex::OutOfRange2>([&] { s.CompareNoCase(10, 1, "x", 1); }).GetLine());

  // C-string forms stop at this string's first NUL.
  const char withNul[] = {'a', 0, 'b'};
  EXPECT_EQ(0, NarrowString(withNul, 3).Compare("a"));
  // Against another string object the full length counts, so the NUL and the 'b' make this one
  // greater.
  EXPECT_GT(NarrowString(withNul, 3).Compare(NarrowString("a")), 0);
}

TEST(StringConcatenate, CStringOnTheLeft) {
  EXPECT_STREQ("ab", ("a" + NarrowString("b")).Data());
  EXPECT_STREQ("ab", (NarrowString("a") + "b").Data());
  EXPECT_STREQ(L"ab", (L"a" + WideString(L"b")).Data());
  // A null left side adds nothing instead of being read.
  EXPECT_STREQ("b", (static_cast<const char*>(nullptr) + NarrowString("b")).Data());
}

TEST(StringReserve, GrowsExactlyAndNeverShrinks) {
  NarrowString s("abc");
  // Reserve gives exactly what is asked for, without doubling; a smaller request later is ignored.
  s.Reserve(50);
  EXPECT_EQ(50u, s.Capacity());
  EXPECT_STREQ("abc", s.Data());
  s.Reserve(10);
  EXPECT_EQ(50u, s.Capacity());
}

TEST(StringResizeForOverwrite, KeepsABufferThatHoldsTheLengthAndEndsTheText) {
  WideString s(L"abcdef");
  const wchar_t* buffer = s.Data();
  // Length and terminator are set at once, and the caller then fills in the characters; until that
  // happens the text holds what was there before.
  wchar_t* out = s.ResizeForOverwrite(3);
  EXPECT_EQ(out, buffer);  // kept: no allocation for a text that fits
  std::wmemcpy(out, L"xyz", 3);
  EXPECT_EQ(3u, s.Length());
  EXPECT_EQ(0, std::wcscmp(L"xyz", s.Data()));
  // The capacity stays 6 although it is twice the new length; 6 is not more than 2 x 3.
  EXPECT_EQ(6u, s.Capacity());
  out = s.ResizeForOverwrite(10);
  EXPECT_EQ(10u, s.Capacity());
  EXPECT_EQ(0, std::wmemcmp(L"xyz", out, 3));  // what was there stays
  // Only the seven added characters are written, because the first three came along to the larger
  // buffer.
  std::wmemcpy(out + 3, L"0123456", 7);
  EXPECT_EQ(0, std::wcscmp(L"xyz0123456", s.Data()));
  EXPECT_EQ(L'\0', s.Data()[10]);
}

// Strings over an allocator that counts its blocks: with the object's own buffer (as the library's
// strings have) and without one (as the Windows build's have).
struct BlockCount {
  // Blocks handed out and not yet freed, next to the number of requests that obtained or resized
  // one. The first shows leaks, the second shows needless work.
  static int live;
  static int allocations;
};
int BlockCount::live = 0;
int BlockCount::allocations = 0;

struct CountingAllocator {
  static void* Allocate(size_t n) {
    ++BlockCount::allocations;
    ++BlockCount::live;
    return vq::zel::Allocate(n);
  }
  static void* Reallocate(void* p, size_t n) {
    // Reallocating null creates a block; otherwise one block replaces another and the live count
    // stays the same.
    if (p == nullptr) ++BlockCount::live;
    ++BlockCount::allocations;
    return vq::zel::Reallocate(p, n);
  }
  static void* TryReallocate(void* p, size_t n) noexcept {
    void* q = vq::zel::TryReallocate(p, n);
    // Counts only after success, because a failed attempt returns null and leaves the old block in
    // place.
    if (q != nullptr && p == nullptr) ++BlockCount::live;
    if (q != nullptr) ++BlockCount::allocations;
    return q;
  }
  static void Deallocate(void* p) noexcept {
    // Freeing null is allowed and must not be counted as a block.
    if (p != nullptr) --BlockCount::live;
    vq::zel::Deallocate(p);
  }
};
struct InlineCountingAllocator : CountingAllocator {
  // Room for seven characters in the object; longer capacities go to the heap.
  static constexpr uint32_t InlineCapacity(size_t) { return 7; }
};
// Changes nothing but the allocator, so the strings below behave like the narrow one in every
// other respect.
template <class A>
struct CountingTraits : vq::zel::NarrowStringTraits {
  using Allocator = A;
};
using HeapOnlyString =
    vq::zel::StringBase<char, wchar_t, wchar_t, CountingTraits<CountingAllocator>>;
using ShortInlineString =
    vq::zel::StringBase<char, wchar_t, wchar_t, CountingTraits<InlineCountingAllocator>>;

template <class S>
class StringAllocation : public ::testing::Test {
 protected:
  // The counters are static and shared by all tests, so each test starts them again.
  void SetUp() override { BlockCount::live = BlockCount::allocations = 0; }
  // Runs after the locals of the test body are destroyed, so a block that is still live has
  // leaked.
  void TearDown() override { EXPECT_EQ(0, BlockCount::live) << "a block was not freed"; }
};
using CountedStrings = ::testing::Types<HeapOnlyString, ShortInlineString>;
TYPED_TEST_SUITE(StringAllocation, CountedStrings);

TYPED_TEST(StringAllocation, MoveAndSwapNeverAllocate) {
  TypeParam empty;
  TypeParam a("a text longer than seven");
  TypeParam b("short");
  // Taken after the strings are built, so only moves and swaps are measured. The long text goes
  // from a to c to b and back to a; the short one goes from b to a to b, then through empty to d.
  const int before = BlockCount::allocations;
  TypeParam c(std::move(a));
  a = std::move(b);
  b = std::move(c);
  a.Swap(b);
  b.Swap(empty);
  TypeParam d(std::move(empty));
  EXPECT_EQ(before, BlockCount::allocations);
  EXPECT_STREQ("a text longer than seven", a.Data());
  EXPECT_STREQ("short", d.Data());
  EXPECT_TRUE(b.IsEmpty());
}

TEST(StringAllocation, ShortTextsStayInTheObjectAndCapacityFollowsTheRules) {
  // This test has no fixture, so it resets the counters itself and checks them after the block,
  // when both strings are gone.
  BlockCount::live = BlockCount::allocations = 0;
  {
    ShortInlineString s("1234567");  // exactly the object's own room
    EXPECT_EQ(0, BlockCount::allocations);
    EXPECT_EQ(7u, s.Capacity());
    s.Append('8');  // rule B asks for 16: from the heap, the text moves along
    EXPECT_EQ(1, BlockCount::live);
    EXPECT_EQ(16u, s.Capacity());
    EXPECT_STREQ("12345678", s.Data());
    s.Erase(3);  // rule A re-lays for 3: back into the object, the block is freed
    EXPECT_EQ(0, BlockCount::live);
    EXPECT_EQ(3u, s.Capacity());
    EXPECT_STREQ("123", s.Data());
    s.Append('4');  // rule B: 8 is more than the object holds
    EXPECT_EQ(8u, s.Capacity());
    EXPECT_EQ(1, BlockCount::live);
    s.Assign("ab");  // 8 > 2 x 2: re-laid for 2, in the object again
    EXPECT_EQ(2u, s.Capacity());
    EXPECT_EQ(0, BlockCount::live);
    s.Append("c");  // rule B: 6 fits the object, no block
    EXPECT_EQ(6u, s.Capacity());
    EXPECT_EQ(0, BlockCount::live);
    EXPECT_STREQ("abc", s.Data());
    ShortInlineString t;
    t.Reserve(5);
    // Reports the five asked for, not the seven the object has room for, so the capacity rules
    // give the same numbers wherever the text lies.
    EXPECT_EQ(5u, t.Capacity());
    EXPECT_EQ(0, BlockCount::live);
  }
  EXPECT_EQ(0, BlockCount::live);
}

}  // namespace
