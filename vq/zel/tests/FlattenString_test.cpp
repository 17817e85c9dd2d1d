/*
 * Pins the serialized form of the string types: a four-byte count, lowest byte first, followed by
 * the text. Narrow and ASCII strings count and store their closing NUL, UTF-8 strings store their
 * bytes alone, and wide strings are converted to UTF-8 on the way out and back on the way in.
 * Size, write and read must agree to the byte, because a caller sizes one buffer and passes a
 * single cursor through several values. A refused read or write must leave the cursor, the target
 * string and its buffer untouched.
 */
#include "vq/zel/FlattenString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "vq/zel/Vector.h"

namespace ex = vq::zel::exception;
using vq::zel::AsciiString;
using vq::zel::NarrowString;
using vq::zel::Utf8Char;
using vq::zel::Utf8String;
using vq::zel::WideString;
using Bytes = std::vector<uint8_t>;

namespace {

// Flattens s into a buffer of exactly FlattenedSize bytes and checks that the cursor ends there.
template <class S>
Bytes FlattenAll(const S& s) {
  Bytes out(vq::zel::flattening::SizeOf(s));
  uint8_t* cursor = out.data();
  // The end is exact, so a size counted too small makes the write throw, and one counted too large
  // leaves the cursor short of the end.
  vq::zel::flattening::Write(s, cursor, out.data() + out.size());
  EXPECT_EQ(out.data() + out.size(), cursor);
  return out;
}

// Reads bytes back into a string that holds "old" and checks that the cursor ends after them.
template <class S>
S UnflattenAll(const Bytes& bytes, const S& old) {
  S s(old);
  const uint8_t* cursor = bytes.data();
  vq::zel::flattening::Read(s, cursor, bytes.data() + bytes.size());
  EXPECT_EQ(bytes.data() + bytes.size(), cursor);
  return s;
}

Utf8String U8(const char* text) {
  return Utf8String(reinterpret_cast<const Utf8Char*>(text), static_cast<uint32_t>(std::strlen(text)));
}

template <class S>
std::string Text(const S& s) {
  // Uses the length instead of looking for a NUL, so embedded NULs take part in the comparison.
  return std::string(reinterpret_cast<const char*>(s.Data()), s.Length());
}

}  // namespace

TEST(FlattenString, ByteLayoutOfEachInstantiation) {
  EXPECT_EQ((Bytes{3, 0, 0, 0, 'a', 'b', 0}), FlattenAll(NarrowString("ab")));
  EXPECT_EQ((Bytes{3, 0, 0, 0, 'a', 'b', 0}), FlattenAll(AsciiString("ab")));
  // An empty narrow string still stores its NUL, so its count is 1. The empty UTF-8 and wide forms
  // below have a count of 0 and no text bytes.
  EXPECT_EQ((Bytes{1, 0, 0, 0, 0}), FlattenAll(NarrowString()));
  EXPECT_EQ((Bytes{2, 0, 0, 0, 'a', 'b'}), FlattenAll(U8("ab")));
  EXPECT_EQ((Bytes{0, 0, 0, 0}), FlattenAll(U8("")));
  EXPECT_EQ((Bytes{0, 0, 0, 0}), FlattenAll(WideString()));
  EXPECT_EQ((Bytes{2, 0, 0, 0, 0xC3, 0xA9}), FlattenAll(WideString(L"\u00E9")));
  // The count is in UTF-8 bytes, not characters: 1 for x, 3 for U+20AC and 4 for U+10348 make 8.
  // With the count field the flattened size is 12.
  EXPECT_EQ((Bytes{8, 0, 0, 0, 'x', 0xE2, 0x82, 0xAC, 0xF0, 0x90, 0x8D, 0x88}),
            FlattenAll(WideString(L"x\u20AC\U00010348")));
  EXPECT_EQ(12u, vq::zel::FlattenedSize(WideString(L"x\u20AC\U00010348")));
  // A value the encoder cannot write becomes one '?' byte, counted as such.
  const wchar_t unencodable[] = {L'a', static_cast<wchar_t>(0x80000000u), 0};
  EXPECT_EQ((Bytes{2, 0, 0, 0, 'a', '?'}), FlattenAll(WideString(unencodable)));
}

TEST(FlattenString, RoundTripsKeepEmbeddedNuls) {
  // The explicit length is needed, since a constructor that looked for the NUL would keep only
  // "a".
  const NarrowString narrow("a\0b", 3);
  EXPECT_EQ(std::string("a\0b", 3), Text(UnflattenAll(FlattenAll(narrow), NarrowString("old"))));
  const Utf8String utf8(reinterpret_cast<const Utf8Char*>("\0\xC3\xA9"), 3);
  EXPECT_EQ(std::string("\0\xC3\xA9", 3), Text(UnflattenAll(FlattenAll(utf8), U8("old"))));
  const WideString wide(L"z\0\U0010FFFF\u00E9", 4);
  const WideString back = UnflattenAll(FlattenAll(wide), WideString(L"old"));
  EXPECT_EQ(0, back.Compare(wide));
  EXPECT_EQ(4u, back.Length());
  EXPECT_EQ(0u, UnflattenAll(Bytes{0, 0, 0, 0}, WideString(L"old")).Length());
  // A count of 1 covers just the NUL, so the string read back is empty.
  EXPECT_EQ(0u, UnflattenAll(Bytes{1, 0, 0, 0, 0}, AsciiString("old")).Length());
}

TEST(FlattenString, TooLittleRoomWritesNothing) {
  uint8_t buf[16];
  auto check = [&](auto s, const char* name) {
    std::memset(buf, 0xEE, sizeof buf);
    const uint32_t size = vq::zel::FlattenedSize(s);
    // Tries one byte too few and then no room at all.
    for (uint8_t* end : {buf + size - 1, buf}) {
      uint8_t* cursor = buf;
      try {
        vq::zel::Flatten(s, cursor, end);
        ADD_FAILURE() << name << ": no exception";
      } catch (const ex::BufferOverflow& e) {
        EXPECT_EQ(0, e.GetLine()) << name;
        EXPECT_EQ(nullptr, e.GetFile()) << name;
      }
      EXPECT_EQ(buf, cursor) << name;
    }
    uint8_t* past = buf + 12;  // a cursor beyond the end counts as no room
    // The room here is -2. Taken as an unsigned number it would look huge and the write would go
    // ahead.
    EXPECT_THROW(vq::zel::Flatten(s, past, buf + 10), ex::BufferOverflow) << name;
    EXPECT_EQ(buf + 12, past);
    // The whole buffer must still hold the fill pattern, so the room check has to come before the
    // count is written, not between count and text.
    for (uint8_t b : buf) ASSERT_EQ(0xEE, b) << name;
  };
  check(NarrowString("ab"), "narrow");
  check(AsciiString(""), "ascii");
  check(U8("abc"), "utf8");
  check(WideString(L"\u00E9t\u00E9"), "wide");
  check(WideString(), "empty wide");
}

namespace {

struct BadInput {
  const char* name;
  Bytes bytes;
  int line;  // 0: DeserializationError without a location
};

// Unflattening each input must throw E recorded at the given line and leave the string, its buffer
// and the cursor as they were.
template <class E, class S>
void ExpectRefused(const std::vector<BadInput>& inputs, const S& original) {
  for (const BadInput& in : inputs) {
    S s(original);
    const auto* oldData = s.Data();
    const uint8_t* cursor = in.bytes.data();
    try {
      vq::zel::Unflatten(s, cursor, in.bytes.data() + in.bytes.size());
      ADD_FAILURE() << in.name << ": no exception";
    } catch (const E& e) {
      EXPECT_EQ(in.line, e.GetLine()) << in.name;
      if (in.line == 0) {
        EXPECT_EQ(nullptr, e.GetFile()) << in.name;
      }
    }
    EXPECT_EQ(in.bytes.data(), cursor) << in.name;
    // Equal text is not enough: the same address shows that the string was not rebuilt or moved to
    // another buffer.
    EXPECT_EQ(oldData, s.Data()) << in.name;
    EXPECT_EQ(0, s.Compare(original)) << in.name;
  }
}

}  // namespace

TEST(FlattenString, NarrowFormsRefuseShortOrUnterminatedInput) {
  // A count of zero is refused because even an empty string carries its NUL. The missing NUL is
  // found only after the size checks pass, and it is the one failure here that records a line.
  const std::vector<BadInput> inputs = {
      {"no length", {3, 0, 0}, 0},
      {"empty buffer", {}, 0},
      {"length beyond the bytes", {4, 0, 0, 0, 'a', 'b', 0}, 0},
      {"huge length", {0xFF, 0xFF, 0xFF, 0xFF, 'a'}, 0},
      {"zero length", {0, 0, 0, 0, 0}, 0},
      {"last byte not NUL", {3, 0, 0, 0, 'a', 'b', 'c'}, 1652},
  };
  ExpectRefused<ex::DeserializationError>(inputs, NarrowString("keep"));
  ExpectRefused<ex::DeserializationError>(inputs, AsciiString("keep"));
  try {
    NarrowString s;
    // The count of 2 fits the bytes, but 'b' stands where the NUL belongs.
    const Bytes b{2, 0, 0, 0, 'a', 'b'};
    const uint8_t* cursor = b.data();
    vq::zel::Unflatten(s, cursor, b.data() + b.size());
    ADD_FAILURE() << "no exception";
  } catch (const ex::DeserializationError& e) {
    EXPECT_STREQ("vq/zel/StringBase", e.GetFile());
  }
}

TEST(FlattenString, Utf8AndWideFormsRefuseShortInput) {
  // The huge count is 0xFFFFFFFB. With the four count bytes it reaches 0xFFFFFFFF without
  // wrapping, so it must fail against the bytes that are really there.
  const std::vector<BadInput> inputs = {
      {"no length", {1, 0}, 0},
      {"length beyond the bytes", {3, 0, 0, 0, 'a', 'b'}, 0},
      {"huge length", {0xFB, 0xFF, 0xFF, 0xFF}, 0},
  };
  ExpectRefused<ex::DeserializationError>(inputs, U8("keep"));
  ExpectRefused<ex::DeserializationError>(inputs, WideString(L"keep"));
}

TEST(FlattenString, WideFormWithInvalidUtf8LeavesStringUnchanged) {
  // Each is refused by the decoder; the string, long enough that a re-lay would move or shrink its
  // buffer, must keep its text and buffer.
  const std::vector<BadInput> inputs = {
      {"stray continuation", {3, 0, 0, 0, 'a', 0x80, 'b'}, 0},
      {"overlong two-byte", {2, 0, 0, 0, 0xC0, 0x80}, 0},
      {"truncated three-byte", {2, 0, 0, 0, 0xE2, 0x82}, 0},
      {"truncated by the length", {3, 0, 0, 0, 'x', 0xE2, 0x82, 0xAC}, 0},
      {"invalid first byte", {1, 0, 0, 0, 0xFE}, 0},
  };
  // The count fits the bytes in each input, so the size check passes and the decoder has to
  // refuse. In the fourth, a count of 3 ends inside U+20AC. The missing byte 0xAC does follow, but
  // a decoder that read past the count would wrongly accept it.
  for (const BadInput& in : inputs) {
    WideString s(L"a text of some length that the bad input must not disturb");
    const wchar_t* oldData = s.Data();
    const uint32_t oldCapacity = s.Capacity();
    const uint8_t* cursor = in.bytes.data();
    EXPECT_THROW(vq::zel::Unflatten(s, cursor, in.bytes.data() + in.bytes.size()),
                 ex::InvalidSequence)
        << in.name;
    EXPECT_EQ(in.bytes.data(), cursor) << in.name;
    EXPECT_EQ(oldData, s.Data()) << in.name;
    EXPECT_EQ(oldCapacity, s.Capacity()) << in.name;
    EXPECT_EQ(0, s.Compare(L"a text of some length that the bad input must not disturb")) << in.name;
  }
}

TEST(FlattenString, VectorsOfStringsAndFieldsInOnePass) {
  vq::zel::Vector<WideString> names;
  names.PushBack(WideString(L"eth0"));
  names.PushBack(WideString());
  names.PushBack(WideString(L"r\u00E9seau"));
  const NarrowString tail("end");

  // One buffer sized from FlattenedSize, filled in one pass, read back in one pass.
  Bytes buf(names.FlattenedSize() + vq::zel::FlattenedSize(tail));
  uint8_t* out = buf.data();
  // The vector leaves the cursor just after its last element, and the tail string continues from
  // there.
  names.Flatten(out, buf.data() + buf.size());
  vq::zel::Flatten(tail, out, buf.data() + buf.size());
  ASSERT_EQ(buf.data() + buf.size(), out);
  // The first four bytes are the element count, 3. Then come 4 with "eth0", 0 for the empty
  // string, and 7 for the last name, whose U+00E9 takes two of the seven bytes.
  EXPECT_EQ((Bytes{3, 0, 0, 0, 4, 0, 0, 0, 'e', 't', 'h', '0', 0, 0, 0, 0, 7, 0, 0, 0}),
            Bytes(buf.begin(), buf.begin() + 20));

  vq::zel::Vector<WideString> names2;
  NarrowString tail2;
  const uint8_t* in = buf.data();
  names2.Unflatten(in, buf.data() + buf.size());
  vq::zel::Unflatten(tail2, in, buf.data() + buf.size());
  EXPECT_EQ(buf.data() + buf.size(), in);
  ASSERT_EQ(3u, names2.Size());
  EXPECT_EQ(0, names2[2].Compare(L"r\u00E9seau"));
  EXPECT_EQ(0, tail2.Compare("end"));

  // A bad last element leaves the whole vector and the cursor as they were.
  buf[buf.size() - vq::zel::FlattenedSize(tail) - 1] = 0xFF;
  in = buf.data();
  // The overwritten byte is the final 'u' of the third name. The first two names decode without
  // error before the failure, so they must not reach the vector until the whole input has been
  // read.
  EXPECT_THROW(names2.Unflatten(in, buf.data() + buf.size()), ex::InvalidSequence);
  EXPECT_EQ(buf.data(), in);
  EXPECT_EQ(0, names2[2].Compare(L"r\u00E9seau"));
}
