/*
 * Checks the byte-order conversion of both packet layouts and the helpers that read and write
 * single fields. The layout tests number the bytes of a packet, convert it, and compare it with a
 * copy in which just the listed fields are reversed; a second conversion must restore the
 * original. The field tests cover fixed-width texts, bounded copies and dotted addresses,
 * including input that is too long or does not parse.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "discovery/ph_host/PacketFields.h"
#include "discovery/ph_host/PacketLayouts.h"

namespace ph_host {
namespace {

using Fields = std::vector<std::pair<size_t, size_t>>;  // offset, width

// A packet of distinct bytes, and the same packet with the given fields reversed.
std::vector<uint8_t> Numbered(size_t size, uint8_t command) {
  std::vector<uint8_t> p(size);
  // Neighbouring bytes differ, so a field that is swapped by mistake, or missed, shows up. Both
  // packet sizes stay below 256, so i + 1 does not wrap.
  for (size_t i = 0; i < size; ++i) p[i] = static_cast<uint8_t>(i + 1);
  // The version 1 conversion chooses its fields by the command in byte 2.
  p[2] = command;
  return p;
}

// Takes the packet by value, so the caller's original stays as it was. The fields must lie inside
// the packet.
std::vector<uint8_t> Reversed(std::vector<uint8_t> p, const Fields& fields) {
  for (auto [offset, width] : fields) std::reverse(p.begin() + offset, p.begin() + offset + width);
  return p;
}

TEST(PhPacketLayouts, Version1ConvertsAddressWordsUnlessLockOrUnlock) {
  const Fields allWords{{52, 4}, {56, 4}, {60, 4}, {64, 4}, {68, 4}, {72, 4}};
  // With commands 5 and 6 the four words from offset 52 to 67 keep their order; just the words at
  // 68 and 72 are reversed.
  const Fields lastTwo{{68, 4}, {72, 4}};
  const struct {
    uint8_t command;
    Fields converted;
  } cases[] = {{1, allWords}, {2, allWords}, {3, allWords}, {4, allWords},
               {5, lastTwo},  {6, lastTwo},  {7, allWords}, {30, allWords}};
  for (const auto& c : cases) {
    auto packet = Numbered(v1::kPacketSize, c.command);
    const auto original = packet;
    v1::ConvertByteOrder(packet.data());
    EXPECT_EQ(packet, Reversed(original, c.converted)) << int(c.command);
    // Byte 2 is not part of a converted field, so the second pass sees the same command and
    // reverses the same words.
    v1::ConvertByteOrder(packet.data());
    EXPECT_EQ(packet, original) << "back from the wire, command " << int(c.command);
  }
}

TEST(PhPacketLayouts, Version2ConvertsExactlyItsNumericFields) {
  const Fields numeric{{3, 2},    {6, 2},    {8, 2},    {10, 4},   {156, 2}, {158, 4},
                       {162, 4},  {166, 4},  {170, 4},  {174, 4},  {178, 4}};
  // 5 and 6 are included to show that version 2 makes no exception for them.
  for (uint8_t command : {1, 5, 6, 242}) {
    auto packet = Numbered(v2::kPacketSize, command);
    const auto original = packet;
    v2::ConvertByteOrder(packet.data());
    EXPECT_EQ(packet, Reversed(original, numeric)) << int(command);
    v2::ConvertByteOrder(packet.data());
    EXPECT_EQ(packet, original);
  }
}

TEST(PhPacketFields, TextRuleFillsWithoutTerminatorOnlyWhenFull) {
  const struct {
    size_t width;
    std::string text;
    std::string readBack;
    bool terminated;
  } cases[] = {
      {32, "", "", true},
      {32, "robot", "robot", true},
      {32, std::string(31, 'a'), std::string(31, 'a'), true},
      {32, std::string(32, 'b'), std::string(32, 'b'), false},
      {32, std::string(40, 'c'), std::string(32, 'c'), false},
      {64, std::string(64, 'd'), std::string(64, 'd'), false},
      {64, std::string(63, 'e'), std::string(63, 'e'), true},
  };
  for (const auto& c : cases) {
    // The non-zero fill proves that the zeros after the text were written by WriteText and were
    // not there before.
    std::vector<uint8_t> field(c.width + 1, 0xEE);  // one guard byte
    fields::WriteText(field.data(), c.width, c.text);
    EXPECT_EQ(field[c.width], 0xEE) << "written past the field";
    EXPECT_EQ(fields::ReadText(field.data(), c.width), c.readBack);
    // A text of 31 characters in a width of 32 leaves one zero byte; texts of 32 and 40 both use
    // the whole field and leave none.
    const size_t used = std::min(c.text.size(), c.width);
    EXPECT_EQ(used < c.width, c.terminated);
    for (size_t i = used; i < c.width; ++i) ASSERT_EQ(field[i], 0) << "rest of the field, byte " << i;
  }
}

TEST(PhPacketFields, BoundedCopyStopsAtTheTextsNulAndZeroFills) {
  std::vector<uint8_t> field(8, 0xEE);
  // The explicit length 5 keeps the inner NUL in the string. The copy ends after "ab" and clears
  // the other four of its six bytes; the last two bytes of the vector stay 0xEE.
  fields::CopyBounded(field.data(), 6, std::string("ab\0cd", 5));
  EXPECT_EQ(field, (std::vector<uint8_t>{'a', 'b', 0, 0, 0, 0, 0xEE, 0xEE}));
  fields::CopyBounded(field.data(), 6, "abcdefgh");
  EXPECT_EQ(field, (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e', 'f', 0xEE, 0xEE}));
}

TEST(PhPacketFields, AddressesFollowTheDottedOrder) {
  const struct {
    const char* text;
    uint32_t value;
    const char* readBack;
  } cases[] = {
      {"0.0.0.0", 0, "0.0.0.0"},
      {"10.1.2.3", 0x0A010203u, "10.1.2.3"},
      {"255.255.255.255", 0xFFFFFFFFu, "255.255.255.255"},
      {"not an address", 0xFFFFFFFFu, "255.255.255.255"},
      {"192.168.1.300", 0xFFFFFFFFu, "255.255.255.255"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fields::ParseAddress(c.text), c.value) << c.text;
    EXPECT_EQ(fields::FormatAddress(fields::ParseAddress(c.text)), c.readBack) << c.text;
  }
}

}  // namespace
}  // namespace ph_host
