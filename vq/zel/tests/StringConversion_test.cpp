// Conversions between the string instantiations: UTF-8, the locale's code set and US-ASCII against
// wide text; failed conversions leave the target unchanged.
#include <gtest/gtest.h>

#include <cstring>

#include "vq/zel/MakeLower.h"
#include "vq/zel/StringBase.h"
#include "vq/zel/tests/ScopedLocale.h"

namespace ex = vq::zel::exception;
using namespace vq::zel;

namespace {

// The text ends at the first NUL because only a pointer is passed on; the cast is needed as
// Utf8Char is not char.
Utf8String U8(const char* bytes) { return Utf8String(reinterpret_cast<const Utf8Char*>(bytes)); }
std::string Bytes(const Utf8String& s) {
  return std::string(reinterpret_cast<const char*>(s.Data()), s.Length());
}

TEST(Utf8Conversion, WideToUtf8AndBackAreExact) {
  // These characters take 1, 2, 3 and 4 bytes in UTF-8, so the capacity checked below is 1 + 2 + 3
  // + 4 = 10. The last one needs a wchar_t wider than 16 bits for the way back to give four
  // elements.
  const WideString wide(L"\x24\xA2\x20AC\x10348");
  const Utf8String utf8(wide);
  EXPECT_EQ("\x24\xC2\xA2\xE2\x82\xAC\xF0\x90\x8D\x88", Bytes(utf8));
  EXPECT_EQ(10u, utf8.Capacity());  // the UTF-8 size is exact
  const WideString back(utf8);
  EXPECT_EQ(wide, back);
  EXPECT_EQ(4u, back.Capacity());

  Utf8String fromPointer(L"\xE9t\xE9");
  EXPECT_EQ("\xC3\xA9t\xC3\xA9", Bytes(fromPointer));
  // The count is in source characters: one wide character is taken and two bytes come out.
  EXPECT_EQ("\xC3\xA9", Bytes(Utf8String(L"\xE9t\xE9", 1)));
  const wchar_t range[] = L"ab";
  EXPECT_EQ("ab", Bytes(Utf8String(range, range + 2)));
  EXPECT_TRUE(Utf8String(static_cast<const wchar_t*>(nullptr)).IsEmpty());
}

TEST(Utf8Conversion, InvalidUtf8ThrowsAndLeavesTheTargetUnchanged) {
  // C0 80 is an overlong form of NUL, which UTF-8 forbids. The valid "ok" before it makes the
  // conversion fail partway, not at the start.
  const Utf8String bad = U8("ok\xC0\x80");
  WideString target(L"keep");
  // Comparing this pointer afterwards shows that the failed assignment kept the same buffer, not
  // just equal text.
  const wchar_t* buffer = target.Data();
  EXPECT_THROW(target = bad, ex::InvalidSequence);
  EXPECT_EQ(WideString(L"keep"), target);
  EXPECT_EQ(buffer, target.Data());
  EXPECT_THROW(WideString w(bad), ex::InvalidSequence);

  // A converting append that fails after growing writes the NUL back at the old end.
  const uint32_t capacity = target.Capacity();
  // E2 82 begins a three-byte sequence whose last byte is absent, so the error comes after "abc"
  // has been accepted. The capacity may have grown by then, hence the check for at least the old
  // value.
  EXPECT_THROW(target.Append(U8("abc\xE2\x82")), ex::InvalidSequence);
  EXPECT_EQ(4u, target.Length());
  EXPECT_EQ(L'\0', target.Data()[4]);
  EXPECT_STREQ(L"keep", target.Data());
  EXPECT_GE(target.Capacity(), capacity);
}

TEST(Utf8Conversion, AppendWithStartPastTheEndThrows) {
  WideString wide(L"w");
  // Returns the line recorded in the exception, or 0 when nothing is thrown, so one comparison
  // checks both that the call throws and where.
  const auto site = [](auto f) {
    try {
      f();
    } catch (const ex::OutOfRange2& e) {
      return e.GetLine();
    }
    return 0;
  };
  EXPECT_EQ(691, site([&] { wide.Append(U8("abc"), 4, 1); }));
  EXPECT_EQ(691, site([&] { wide.Append(NarrowString("abc"), 5); }));
  NarrowString narrow("n");
  EXPECT_EQ(691, site([&] { narrow.Append(WideString(L"abc"), 4); }));
  EXPECT_EQ(WideString(L"w"), wide);
  EXPECT_STREQ("n", narrow.Data());

  // Start 1 and count 2 pick the bytes C3 A9, which become the single character E9.
  wide.Append(U8("h\xC3\xA9llo"), 1, 2);  // positions count UTF-8 bytes
  EXPECT_EQ(WideString(L"w\xE9"), wide);
  // With a string object the lone number is a start position, so "x" is skipped; with a pointer,
  // as in Append("xyz", 2) further down, it is a count.
  narrow.Append(WideString(L"xyz"), 1);
  EXPECT_STREQ("nyz", narrow.Data());
}

TEST(LocaleConversion, CLocaleMapsUnrepresentableCharactersToQuestionMarks) {
  // The literal is split because a hex escape would otherwise take the "b" as another digit. Three
  // wide characters at four bytes each give the capacity of 12 below.
  const NarrowString narrow(WideString(L"a\xE9" L"b"));
  EXPECT_STREQ("a?b", narrow.Data());
  EXPECT_EQ(12u, narrow.Capacity());  // four bytes per wide character
  const WideString wide(NarrowString("a\xE9" "b"));
  EXPECT_STREQ(L"a?b", wide.Data());
  EXPECT_STREQ(L"xy", WideString("xy").Data());
  EXPECT_STREQ(L"x", WideString("xy", 1).Data());
}

TEST(LocaleConversion, NarrowStringFollowsTheCurrentLocale) {
  ScopedLocale utf8("C.UTF-8");
  VQ_REQUIRE_LOCALE(utf8);
  const NarrowString narrow(L"\xE9t\xE9");
  EXPECT_STREQ("\xC3\xA9t\xC3\xA9", narrow.Data());
  EXPECT_STREQ(L"\xE9t\xE9", WideString(narrow).Data());
  WideString w;
  // Two source bytes are read and form one wide character under this locale.
  w.Assign("\xC3\xA9", 2);
  EXPECT_STREQ(L"\xE9", w.Data());
  // AsciiString stays US-ASCII whatever the locale.
  EXPECT_STREQ("?t?", AsciiString(L"\xE9t\xE9").Data());
  // Each of the two bytes gives its own question mark, since US-ASCII never joins bytes into one
  // character.
  EXPECT_STREQ(L"??", WideString(AsciiString("\xC3\xA9")).Data());
}

TEST(LocaleConversion, AssignAndAppendForms) {
  NarrowString n("old");
  n = L"new";
  EXPECT_STREQ("new", n.Data());
  n.Assign(L"abc", 2);
  EXPECT_STREQ("ab", n.Data());
  n += L"!";
  n.Append(L"??", 1);
  EXPECT_STREQ("ab!?", n.Data());
  n = WideString(L"w");
  EXPECT_STREQ("w", n.Data());

  WideString w(L"old");
  w.Assign("narrow");
  EXPECT_STREQ(L"narrow", w.Data());
  w += "+";
  w.Append("xyz", 2);
  w.Append(NarrowString("12"), 1);
  // The parts are "narrow", "+", the first two characters of "xyz", and "12" from position 1.
  EXPECT_STREQ(L"narrow+xy2", w.Data());
  w = NarrowString("n");
  EXPECT_STREQ(L"n", w.Data());
  w = U8("\xC3\xA9");
  EXPECT_STREQ(L"\xE9", w.Data());
}

TEST(StringConversion, ConcatenationConvertsTheRightOperand) {
  EXPECT_STREQ("ab", (NarrowString("a") + WideString(L"b")).Data());
  EXPECT_STREQ("ab", (NarrowString("a") + L"b").Data());
  EXPECT_STREQ(L"ab", (WideString(L"a") + NarrowString("b")).Data());
  EXPECT_STREQ(L"ab", (WideString(L"a") + "b").Data());
  // Here the left operand is converted instead: a narrow literal in front of a WideString still
  // yields wide text.
  EXPECT_STREQ(L"ab", ("a" + WideString(L"b")).Data());
  EXPECT_EQ("a\xC3\xA9", Bytes(U8("a") + WideString(L"\xE9")));
  EXPECT_STREQ(L"\xE9z", (WideString(L"") + U8("\xC3\xA9") + L"z").Data());
}

TEST(StringConversion, OneByteInstantiationsCopyBytesUnchanged) {
  const AsciiString ascii("plain");
  EXPECT_EQ("plain", Bytes(Utf8String(ascii)));
  const Utf8String utf8 = U8("\xC3\xA9");
  // The two bytes stay as they are although the current locale could not represent the character;
  // even AsciiString below keeps them.
  EXPECT_STREQ("\xC3\xA9", NarrowString(utf8).Data());  // not recoded
  EXPECT_STREQ("\xC3\xA9", AsciiString(NarrowString(utf8)).Data());
}

// A narrow instantiation whose code set iconv does not know: it shows when the converter runs.
struct UnknownCodeSet {
  static const char* Name() { return "no-such-code-set"; }
};
using UnknownString = StringBase<char, wchar_t, wchar_t, IConvNarrowTraits<UnknownCodeSet>>;

TEST(StringConversion, EmptyTextConvertsWithoutTheConverter) {
  // No converter can be opened for this code set, so these calls succeed only if empty input
  // returns before one is requested.
  EXPECT_TRUE(UnknownString(WideString()).IsEmpty());
  EXPECT_TRUE(UnknownString(L"").IsEmpty());
  UnknownString s("keep");
  s.Append(WideString());
  EXPECT_STREQ("keep", s.Data());
  try {
    // One character is enough to need the converter. The failure has to leave both text and length
    // as they were, which is checked after the catch.
    s.Append(WideString(L"x"));
    ADD_FAILURE();
  } catch (const ex::InvalidLocale& e) {
    EXPECT_EQ(60, e.GetLine());
    EXPECT_STREQ("vq/zel/osdep/IConv", e.GetFile());
  }
  EXPECT_STREQ("keep", s.Data());
  EXPECT_EQ(4u, s.Length());
  EXPECT_THROW(s = L"y", ex::InvalidLocale);
  EXPECT_STREQ("keep", s.Data());
}

TEST(StringConversion, Utf8CompareIsByCodePoint) {
  EXPECT_EQ(0, U8("\xC3\xA9").Compare(U8("\xC3\xA9")));
  EXPECT_LT(U8("a").Compare(U8("a\xC3\xA9")), 0);
  // After the equal "a", two bytes remain on the right, and the result is minus that number of
  // bytes, not of characters.
  EXPECT_EQ(-2, U8("a").Compare(U8("a\xC3\xA9")));  // remaining bytes decide
  EXPECT_TRUE(U8("Hello").EqualsNoCase(U8("hELLO")));
  // Ignoring case, "abc" equals the start of "ABCD" and is shorter, hence less. A case-sensitive
  // comparison would say the opposite, as 'a' sorts after 'A'.
  EXPECT_TRUE(U8("abc").LessNoCase(U8("ABCD")));
  // The "C" locale upper-cases ASCII only.
  EXPECT_FALSE(U8("\xC3\xA9").EqualsNoCase(U8("\xC3\x89")));
}

TEST(StringConversion, MakeLowerLowersInPlace) {
  WideString w(L"MiXeD 123");
  MakeLower(w);
  EXPECT_STREQ(L"mixed 123", w.Data());
}

}  // namespace
