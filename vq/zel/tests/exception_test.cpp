#include "vq/zel/exception.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "vq/zel/Allocation.h"
#include "vq/zel/SafeInteger.h"
#include "vq/zel/StringBase.h"

namespace ex = vq::zel::exception;
using vq::zel::SafeInteger;

TEST(Exception, TextsAndCodesOfEveryClass) {
  struct Row {
    // A reference, so the call goes to the derived class without slicing; the object must outlive
    // the row.
    const ex::Exception& e;
    const char* what;
    uint32_t code;
  };
  ex::Exception base;
  ex::OutOfRange oor;
  ex::BoundExceeded be;
  ex::DeserializationError de;
  ex::BufferOverflow bo;
  ex::BadGuidString bg;
  ex::InvalidSequence is;
  ex::InvalidArgument ia;
  ex::InvalidLocale il;
  ex::UnableToConvert uc;
  ex::NotImplemented ni;
  ex::InvalidOperation io;
  const Row rows[] = {
      {base, "unspecified exception", 0xFFFFFFFFu},
      {oor, "Out of range", 0x8ABC7007u},
      {be, "A request was made that would exceed the bounds", 0x8ABC7007u},
      {de, "Failed to deserialize", 0x8ABC7014u},
      {bo, "Buffer overflowed", 0x8ABC7017u},
      {bg, "Badly formatted Guid string.", 0x8ABC7032u},
      {is, "Invalid UTF8 encoding sequence", 0x8ABC7030u},
      {ia, "Invalid argument(s)", 0x8ABC700Fu},
      {il, "Invalid locale", 0x8ABC7024u},
      {uc, "Unable to convert.", 0x8ABC7034u},
      {ni, "Not implemented", 0x80004001u},
      {io, "Invalid operation", 0x8ABC700Eu},
  };
  for (const Row& r : rows) {
    EXPECT_STREQ(r.what, r.e.what());
    // The codes have their top bit set and come back as negative int32_t values, hence the cast.
    EXPECT_EQ(static_cast<int32_t>(r.code), r.e.GetCode()) << r.what;
    EXPECT_EQ(0, r.e.GetLine());
    EXPECT_EQ(nullptr, r.e.GetFile());
  }
}

TEST(Exception, MessageClassesPrefixTheirDetail) {
  // The text is that of the base class, a colon and a space, then the detail.
  ex::OutOfRange2 o("String offset out of range");
  EXPECT_STREQ("Out of range: String offset out of range", o.what());
  EXPECT_EQ(static_cast<int32_t>(0x8ABC7007u), o.GetCode());
  // The temporary lives until the end of the full expression, so the pointer from what() is still
  // valid in the comparison.
  EXPECT_STREQ("A request was made that would exceed the bounds: Resulting string too large",
               ex::BoundExceeded2(std::string("Resulting string too large")).what());
  EXPECT_STREQ("Invalid argument(s): x", ex::InvalidArgument2("x").what());
  EXPECT_EQ(static_cast<int32_t>(0x8ABC700Fu), ex::InvalidArgument2("x").GetCode());
}

TEST(Exception, MessageClassesTakeANarrowStringDetail) {
  const vq::zel::NarrowString detail("String offset out of range");
  const ex::OutOfRange2 o(detail);
  const ex::BoundExceeded2 b(vq::zel::NarrowString("Resulting string too large"));
  const ex::InvalidArgument2 i(vq::zel::NarrowString("x"));
  struct Row {
    const ex::Exception& e;
    const char* what;
  };
  // Rows hold references, so they name the three locals above instead of building exceptions in
  // place.
  for (const Row& r : {Row{o, "Out of range: String offset out of range"},
                       Row{b, "A request was made that would exceed the bounds: "
                              "Resulting string too large"},
                       Row{i, "Invalid argument(s): x"}}) {
    EXPECT_STREQ(r.what, r.e.what());
    EXPECT_EQ(0, r.e.GetLine());
    EXPECT_EQ(nullptr, r.e.GetFile());
  }
  EXPECT_EQ(static_cast<int32_t>(0x8ABC700Fu), i.GetCode());
  // Thrown through the helper, the detail comes from a string the caller built.
  try {
    // The joined string is a temporary that is destroyed while the stack unwinds, before the
    // handler reads the message.
    ex::Throw<ex::InvalidArgument2>(ex::ThrowSite{12, "vq/zel/x"}, detail + "!");
    FAIL();
  } catch (const ex::InvalidArgument& e) {
    EXPECT_STREQ("Invalid argument(s): String offset out of range!", e.what());
    EXPECT_EQ(12, e.GetLine());
  }
}

TEST(Exception, CopyOwnsItsMessage) {
  // On the heap so that the original can be destroyed first; a copy that shared its message would
  // then read freed memory.
  auto* first = new ex::InvalidArgument2("detail");
  ex::InvalidArgument2 copy(*first);
  delete first;
  EXPECT_STREQ("Invalid argument(s): detail", copy.what());
  ex::InvalidArgument2 other("a");
  {
    // The reverse order: destroying a copy must not take the message of the original with it.
    ex::InvalidArgument2 tmp(other);
  }
  EXPECT_STREQ("Invalid argument(s): a", other.what());
}

TEST(Exception, CaughtThroughEveryBaseWithSameCodeAndSite) {
  constexpr ex::ThrowSite site{691, "vq/zel/StringBase"};
  // Throws the same derived exception for each handler below, so what differs is the type it is
  // caught as.
  auto thrower = [&] { ex::Throw<ex::OutOfRange2>(site, "String offset out of range"); };
  try {
    thrower();
  } catch (const ex::OutOfRange& e) {
    EXPECT_EQ(static_cast<int32_t>(0x8ABC7007u), e.GetCode());
    EXPECT_EQ(691, e.GetLine());
    EXPECT_STREQ("vq/zel/StringBase", e.GetFile());
  }
  try {
    thrower();
  } catch (const ex::Exception& e) {
    EXPECT_EQ(static_cast<int32_t>(0x8ABC7007u), e.GetCode());
  }
  try {
    // Through std::exception the code and site are out of reach, but the full message is not.
    thrower();
  } catch (const std::exception& e) {
    EXPECT_STREQ("Out of range: String offset out of range", e.what());
  }
}

TEST(SafeInteger, OverflowsThrowFromTheirOwnLines) {
  struct Row {
    // A plain function pointer is enough, since the lambdas capture nothing.
    void (*op)();
    int line;
  };
  // The sum and the product are both exactly 2^32, one more than fits; 0x80000000 is one more than
  // the largest int32_t.
  const Row rows[] = {
      {[] { SafeInteger::Add(0xFFFFFFFFu, 1); }, 125},
      {[] { SafeInteger::Multiply(0x40000000u, 4); }, 163},
      {[] { SafeInteger::ToSigned(0x80000000u); }, 194},
  };
  for (const Row& r : rows) {
    try {
      r.op();
      ADD_FAILURE() << "no throw for line " << r.line;
    } catch (const ex::OutOfRange& e) {
      EXPECT_EQ(r.line, e.GetLine());
      EXPECT_STREQ("./vq/zel/SafeInteger", e.GetFile());
    }
  }
  EXPECT_EQ(0xFFFFFFFFu, SafeInteger::Add(0xFFFFFFFEu, 1));
  EXPECT_EQ(0xFFFFFFFCu, SafeInteger::Multiply(0x3FFFFFFFu, 4));
  // 357913941 * 12 is 4294967292, which still fits. One more element of 12 bytes gives 4294967304,
  // over the limit of 4294967295.
  EXPECT_EQ(357913941u * 12u, SafeInteger::Multiply(357913941u, 12));
  EXPECT_THROW(SafeInteger::Multiply(357913942u, 12), ex::OutOfRange);
  EXPECT_EQ(0x7FFFFFFF, SafeInteger::ToSigned(0x7FFFFFFFu));
}

TEST(Allocation, NullAndFailedReallocationsKeepTheOldBlock) {
  // Null is accepted and does nothing.
  vq::zel::Deallocate(nullptr);
  char* p = static_cast<char*>(vq::zel::Allocate(4));
  std::memcpy(p, "abc", 4);
  // A request no heap can satisfy fails without touching the block.
  EXPECT_EQ(nullptr, vq::zel::TryReallocate(p, static_cast<size_t>(-1) / 2));
  EXPECT_STREQ("abc", p);
  // The throwing form reports the same failure as bad_alloc. The caller still owns p and has to
  // release it.
  EXPECT_THROW(vq::zel::Reallocate(p, static_cast<size_t>(-1) / 2), std::bad_alloc);
  EXPECT_STREQ("abc", p);
  vq::zel::Deallocate(p);
}
