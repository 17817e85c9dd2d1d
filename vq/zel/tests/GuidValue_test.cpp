/*
 * Checks a 16-byte identifier in its three forms: fields in memory, braced text and flattened
 * bytes. Parse and ToString must undo each other, and Flatten and Unflatten must copy the memory
 * layout unchanged. The order of two values follows that layout, not the numeric value of the
 * fields. Failed parsing or reading must leave the target or the cursor as it was, and the
 * exception's line tells which check refused the text.
 */
#include "vq/zel/Guid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "vq/zel/exception.h"

using vq::zel::Guid;
using vq::zel::WideString;

namespace {

std::wstring W(const WideString& s) { return std::wstring(s.Data(), s.Length()); }

void ExpectBadString(const wchar_t* text, int32_t line) {
  Guid g(WideString(L"{0123ABCD-4567-89EF-FEDC-BA9876543210}"));  // not the default value
  const Guid before = g;
  // The line tells the failures apart: 222 for a wrong length, 245 for a wrong character in text
  // of the right length.
  try {
    g.Parse(WideString(text));
    ADD_FAILURE() << "accepted";
  } catch (const vq::zel::exception::BadGuidString& e) {
    EXPECT_EQ(e.GetLine(), line);
    EXPECT_STREQ(e.GetFile(), "vq/zel/Guid");
    EXPECT_EQ(e.GetCode(), static_cast<int32_t>(0x8ABC7032u));
    EXPECT_STREQ(e.what(), "Badly formatted Guid string.");
  }
  EXPECT_EQ(g, before);  // unchanged on failure
}

}  // namespace

TEST(Guid, DefaultValue) {
  const Guid g;
  EXPECT_TRUE(g.IsDefault());
  EXPECT_EQ(W(g.ToString()), L"{5DCB1616-8ADE-4496-8D70-895D84034A17}");
  const unsigned char expected[16] = {0x16, 0x16, 0xCB, 0x5D, 0xDE, 0x8A, 0x96, 0x44,
                                      0x8D, 0x70, 0x89, 0x5D, 0x84, 0x03, 0x4A, 0x17};
  // The first three fields lie in memory with their lowest byte first, so 5DCB1616 becomes 16 16
  // CB 5D. The last eight bytes keep the order in which they are printed.
  EXPECT_EQ(std::memcmp(&g, expected, 16), 0);
  EXPECT_EQ(Guid::Size(), 16u);
  EXPECT_EQ(Guid(WideString(L"{5DCB1616-8ADE-4496-8D70-895D84034A17}")), g);
  Guid zero(WideString(L"{00000000-0000-0000-0000-000000000000}"));
  EXPECT_FALSE(zero.IsDefault());
}

TEST(Guid, ParseAndPrint) {
  const Guid upper(WideString(L"{0123ABCD-4567-89EF-FEDC-BA9876543210}"));
  EXPECT_EQ(upper.Data1, 0x0123ABCDu);
  EXPECT_EQ(upper.Data2, 0x4567);
  EXPECT_EQ(upper.Data3, 0x89EF);
  EXPECT_EQ(upper.Data4[0], 0xFE);
  EXPECT_EQ(upper.Data4[7], 0x10);
  EXPECT_EQ(Guid(WideString(L"{0123abcd-4567-89ef-fedc-ba9876543210}")), upper);
  EXPECT_EQ(W(upper.ToString()), L"{0123ABCD-4567-89EF-FEDC-BA9876543210}");
  Guid g;
  g.Parse(upper.ToString());
  EXPECT_EQ(g, upper);

  // Valid text has 38 characters: 32 digits, 4 dashes and 2 braces. These have 37, 39 and none.
  ExpectBadString(L"{0123ABCD-4567-89EF-FEDC-BA987654321}", 222);
  ExpectBadString(L"{0123ABCD-4567-89EF-FEDC-BA98765432100}", 222);
  ExpectBadString(L"", 222);
  const wchar_t* badFormat[] = {
      L"{0123ABCD-4567 89EF-FEDC-BA9876543210}", L"(0123ABCD-4567-89EF-FEDC-BA9876543210)",
      L"{0123ABCG-4567-89EF-FEDC-BA9876543210}", L"{0123ABCD-4567-89EF-FEDCBBA9876543210}",
      L"{+123ABCD-4567-89EF-FEDC-BA9876543210}", L"{0123ABCD-4567-89EF-FEDC-BA98765432 0}",
      L"{0123ABCD-4567-89EF-FEDC-BA9876543210 ", L"{0x23ABCD-4567-89EF-FEDC-BA9876543210}",
  };
  // All of these are 38 characters long, so only the check of each position can refuse them. A
  // general number parser could take the plus sign, the space or the 0x prefix, which is why
  // digits must be matched strictly.
  for (const wchar_t* text : badFormat) ExpectBadString(text, 245);
}

TEST(Guid, OrderFollowsTheStoredBytes) {
  Guid a, b;
  a.Data1 = 0x00000001;
  b.Data1 = 0x00000002;
  EXPECT_LT(a, b);
  // The lowest byte of Data1 comes first in memory: it decides before the higher ones.
  a.Data1 = 0x01000002;
  b.Data1 = 0x00000003;
  // In memory a starts with 02 and b with 03, so a is smaller although its number, 0x01000002, is
  // larger.
  EXPECT_LT(a, b);
  EXPECT_NE(a, b);
  Guid c = a;
  c.Swap(b);
  EXPECT_EQ(c.Data1, 0x00000003u);
  EXPECT_EQ(b.Data1, 0x01000002u);
  const Guid& same = c;
  c = same;  // assignment to itself keeps the value
  EXPECT_EQ(c.Data1, 0x00000003u);
}

TEST(Guid, FlattenedForm) {
  const Guid g;
  uint8_t buffer[17];
  uint8_t* cursor = buffer;
  g.Flatten(cursor, buffer + 16);
  EXPECT_EQ(cursor, buffer + 16);
  EXPECT_EQ(std::memcmp(buffer, &g, 16), 0);  // the controller's order is this host's
  Guid back(WideString(L"{00000000-0000-0000-0000-000000000000}"));
  const uint8_t* in = buffer;
  back.Unflatten(in, buffer + 16);
  EXPECT_EQ(in, buffer + 16);
  EXPECT_EQ(back, g);

  cursor = buffer;
  // One byte short is refused before the cursor moves. The read below follows the same rule.
  EXPECT_THROW(g.Flatten(cursor, buffer + 15), vq::zel::exception::BufferOverflow);
  EXPECT_EQ(cursor, buffer);
  in = buffer;
  try {
    back.Unflatten(in, buffer + 15);
    ADD_FAILURE() << "read 15 bytes as 16";
  } catch (const vq::zel::exception::DeserializationError& e) {
    EXPECT_EQ(e.GetLine(), 0);
    EXPECT_EQ(e.GetFile(), nullptr);
  }
  EXPECT_EQ(in, buffer);
}
