// Path arithmetic and the strict conversion between wide paths and the system's narrow text.
#include "vq/zel/osdep/pathText.h"

#include <gtest/gtest.h>

#include "vq/zel/exception.h"
#include "vq/zel/osdep/pathStandardDirectories.h"
#include "vq/zel/tests/ScopedLocale.h"

namespace vq {
namespace zel {
namespace osdep {
namespace {

struct Case {
  const wchar_t* input;
  const wchar_t* expected;
};

// Builds from Data() and Length() instead of stopping at a NUL, so an embedded NUL in a result
// would fail the comparison.
std::wstring S(const WideString& w) { return std::wstring(w.Data(), w.Length()); }

TEST(PathTextTest, JoinPath) {
  struct JoinCase {
    const wchar_t* left;
    const wchar_t* right;
    const wchar_t* expected;
  };
  // An absolute right side replaces the left one, so /a with /b gives /b. An empty left side adds
  // no separator, which keeps b relative, while an empty right side still leaves one: a becomes
  // a/.
  const JoinCase cases[] = {
      {L"/a", L"b", L"/a/b"}, {L"/a/", L"b", L"/a/b"}, {L"/a", L"/b", L"/b"},
      {L"", L"b", L"b"},      {L"a", L"", L"a/"},      {L"/", L"x", L"/x"},
  };
  for (const JoinCase& c : cases) {
    EXPECT_EQ(S(JoinPath(c.left, c.right)), c.expected) << c.left << " + " << c.right;
  }
  EXPECT_STREQ(JoinNarrowPath(NarrowString("/a"), NarrowString("b")).Data(), "/a/b");
}

TEST(PathTextTest, GetParentDirectory) {
  // The cut falls at the last separator and takes the whole run with it, so /a//b gives /a. A
  // trailing separator counts as an empty last name, so /a/b/ gives /a/b. Separators at the start
  // are the root and stay: //a gives //.
  const Case cases[] = {
      {L"/a/b", L"/a"}, {L"/a//b", L"/a"}, {L"/a", L"/"},   {L"/", L"/"},   {L"a", L""},
      {L"//a", L"//"},  {L"/a/b/", L"/a/b"}, {L"/a/b//", L"/a/b"}, {L"", L""}, {L"///", L"///"},
      {L"a/b", L"a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(S(GetParentDirectory(WideString(c.input))), c.expected) << c.input;
  }
  EXPECT_STREQ(GetParentDirectory(NarrowString("/x/y")).Data(), "/x");
}

TEST(PathTextTest, GetFileNameAndAbsolute) {
  EXPECT_EQ(S(GetFileName(L"/a/b.txt")), L"b.txt");
  EXPECT_EQ(S(GetFileName(L"/a/")), L"");
  EXPECT_EQ(S(GetFileName(L"name")), L"name");
  EXPECT_TRUE(IsAbsolutePath(WideString(L"/x")));
  EXPECT_FALSE(IsAbsolutePath(WideString(L"x/y")));
  EXPECT_FALSE(IsAbsolutePath(WideString()));
  EXPECT_TRUE(IsPathSeparator(GetPathSeparator()));
  EXPECT_EQ(S(ToNativePath(L"/a/b")), L"/a/b");
}

TEST(PathTextTest, AddTrailingSeparator) {
  WideString p(L"/a");
  AddTrailingSeparator(p);
  EXPECT_EQ(S(p), L"/a/");
  AddTrailingSeparator(p);
  EXPECT_EQ(S(p), L"/a/");
  // An empty path is refused, since a separator alone would name the root.
  WideString empty;
  EXPECT_THROW(AddTrailingSeparator(empty), exception::InvalidArgument);
}

TEST(PathTextTest, NormalizePath) {
  // Single dots go and .. takes the name before it, but doubled separators stay. An empty result
  // means refusal: a relative path, a name of three dots, or a climb above the root. In
  // /a/b/../../.. the first two .. use up b and a, and the third has nothing left to remove.
  const Case cases[] = {
      {L"/a//b/./c", L"/a//b/c"}, {L"/a/b/../c", L"/a/c"}, {L"/../a", L""},
      {L"/a/b/./", L"/a/b/"},     {L"/a/.../b", L""},      {L"relative/./x", L""},
      {L"/no/dots", L"/no/dots"}, {L"/.", L"/"},           {L"/a/..", L"/"},
      {L"/a/b/../../..", L""},    {L"/a/.b/c", L"/a/.b/c"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(S(NormalizePath(WideString(c.input))), c.expected) << c.input;
  }
}

TEST(PathTextTest, MakeAbsolutePathUsesCurrentDirectory) {
  const WideString cwd = CurrentDirectory();
  EXPECT_EQ(S(MakeAbsolutePath(L".")), S(cwd));
  EXPECT_EQ(S(MakeAbsolutePath(L"x")), S(JoinPath(cwd, L"x")));
  EXPECT_EQ(S(MakeAbsolutePath(L"/abs")), L"/abs");
}

// A path the locale cannot hold must be refused, not turned into another path with '?'.
TEST(PathTextTest, UnconvertiblePathIsRefused) {
  ScopedLocale c("C");
  EXPECT_THROW(ToNarrowPath(WideString(L"/tmp/caf\u00E9")), exception::UnableToConvert);
  EXPECT_THROW(FromNarrowPath("/tmp/caf\xC3\xA9"), exception::UnableToConvert);
  EXPECT_STREQ(ToNarrowPath(WideString(L"/plain/ascii")).Data(), "/plain/ascii");
}

TEST(PathTextTest, EmbeddedNulIsRefused) {
  // The array has no terminator, so the length is passed. Read as a C string, the path would end
  // at the NUL and name /a instead.
  const wchar_t text[] = {L'/', L'a', L'\0', L'b'};
  EXPECT_THROW(ToNarrowPath(WideString(text, 4)), exception::InvalidArgument);
}

TEST(PathTextTest, Utf8LocaleRoundTripsAndRejectsBadBytes) {
  ScopedLocale utf8("C.UTF-8");
  VQ_REQUIRE_LOCALE(utf8);
  // U+00E9 takes two bytes in UTF-8 and U+4E2D takes three.
  const NarrowString narrow = ToNarrowPath(WideString(L"/tmp/caf\u00E9/\u4E2D"));
  EXPECT_STREQ(narrow.Data(), "/tmp/caf\xC3\xA9/\xE4\xB8\xAD");
  EXPECT_EQ(S(FromNarrowPath(narrow.Data())), L"/tmp/caf\u00E9/\u4E2D");
  // A Latin-1 byte is not UTF-8: refused rather than read as some other name.
  EXPECT_THROW(FromNarrowPath("/tmp/caf\xE9"), exception::UnableToConvert);
}

}  // namespace
}  // namespace osdep
}  // namespace zel
}  // namespace vq
