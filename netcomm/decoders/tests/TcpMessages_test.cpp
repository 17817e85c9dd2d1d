/*
 * Checks the TCP message parsers and the outgoing message builder against bytes written by hand.
 * Frame puts a two-byte size and a tag before each payload; the parser for that tag fills output
 * arguments and returns whether the message was complete. The same layouts are then cut short to
 * show that they are refused.
 */
#include "netcomm/decoders/TcpMessages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "netcomm/testsupport/TcpTestClient.h"

namespace {

using tcptest::Bytes;
using tcptest::Frame;
using tcptest::Text;

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(TcpMessages, ParsesEachIncomingLayout) {
  // Joystick 1: Xbox, type 20, name "Pad" with a NUL and junk after it, axes 0 1 2, 12 buttons,
  // 1 POV.
  Bytes d = Frame(2, Concat({{1, 1, 20, 5}, Text("Pad"), {0, 'x'}, {3, 0, 1, 2, 12, 1}}));
  // The name field is 5 bytes long, "Pad" plus the NUL and 'x', yet only the text before the NUL
  // is kept.
  uint8_t joystick = 0;
  bool present = false;
  nTcpMessages::JoystickDescriptor desc;
  ASSERT_TRUE(nTcpMessages::ParseJoystickDescriptor(d.data(), static_cast<uint32_t>(d.size()),
                                                    &joystick, &present, desc));
  EXPECT_EQ(joystick, 1);
  EXPECT_TRUE(present);
  EXPECT_EQ(desc.isXbox, 1);
  EXPECT_EQ(desc.type, 20);
  EXPECT_EQ(desc.name, "Pad");
  EXPECT_EQ(desc.axisTypes, Bytes({0, 1, 2}));
  EXPECT_EQ(desc.buttonCount, 12);
  EXPECT_EQ(desc.povCount, 1);

  // Type 255 reports that joystick 3 is absent. The message ends there, without name, axes or
  // counts, and still parses.
  Bytes none = Frame(2, {3, 0, 255});
  ASSERT_TRUE(nTcpMessages::ParseJoystickDescriptor(none.data(), static_cast<uint32_t>(none.size()),
                                                    &joystick, &present, desc));
  EXPECT_EQ(joystick, 3);
  EXPECT_FALSE(present);

  struct Letter {
    char letter;
    int32_t type;
  };
  for (Letter l : {Letter{'P', 1}, Letter{'Q', 2}, Letter{'E', 3}, Letter{'X', 0}}) {
    Bytes m = Frame(3, Concat({{4}, Text("CMP1"), {static_cast<uint8_t>(l.letter), 12}}));
    nTcpMessages::MatchInfo info;
    // This layout carries no replay number; presetting 9 shows that the parser itself writes the
    // 0.
    info.replayNumber = 9;
    ASSERT_TRUE(
        nTcpMessages::ParseMatchInfoLetter(m.data(), static_cast<uint32_t>(m.size()), info));
    EXPECT_EQ(info.eventName, "CMP1");
    EXPECT_EQ(info.matchType, l.type) << l.letter;
    EXPECT_EQ(info.matchNumber, 12);
    EXPECT_EQ(info.replayNumber, 0);
  }

  // The match number is sent high byte first: 0x01 0x02 is 1 * 256 + 2 = 258.
  Bytes m = Frame(7, Concat({{2}, Text("EV"), {3, 0x01, 0x02, 4}}));
  nTcpMessages::MatchInfo info;
  ASSERT_TRUE(nTcpMessages::ParseMatchInfo(m.data(), static_cast<uint32_t>(m.size()), info));
  EXPECT_EQ(info.eventName, "EV");
  EXPECT_EQ(info.matchType, 3);
  EXPECT_EQ(info.matchNumber, 258);
  EXPECT_EQ(info.replayNumber, 4);
}

// Declared lengths that run past the message's end are refused instead of read beyond the bytes
// that arrived.
TEST(TcpMessages, RefusesMessagesShorterThanTheirDeclaredFields) {
  const Bytes descriptor = Frame(2, Concat({{1, 1, 20, 3}, Text("Pad"), {2, 0, 1, 12, 1}}));
  const Bytes letter = Frame(3, Concat({{4}, Text("CMP1"), {'Q', 12}}));
  const Bytes full = Frame(7, Concat({{2}, Text("EV"), {3, 0x01, 0x02, 4}}));
  for (const Bytes* m : {&descriptor, &letter, &full}) {
    // Starts at 3, size and tag alone, and stops one byte short of the whole: the 15-byte
    // descriptor is tried at 3 to 14.
    for (uint32_t total = 3; total < m->size(); ++total) {
      // Each cut-short message in a buffer of exactly its size, so a read past it is caught.
      Bytes cut(m->begin(), m->begin() + total);
      uint8_t joystick;
      bool present;
      nTcpMessages::JoystickDescriptor d;
      nTcpMessages::MatchInfo info;
      bool ok = (*m)[2] == 2   ? nTcpMessages::ParseJoystickDescriptor(cut.data(), total, &joystick,
                                                                       &present, d)
                : (*m)[2] == 3 ? nTcpMessages::ParseMatchInfoLetter(cut.data(), total, info)
                               : nTcpMessages::ParseMatchInfo(cut.data(), total, info);
      // A descriptor cut right after type 255 would be complete; these have other types.
      EXPECT_FALSE(ok) << "tag " << int((*m)[2]) << ", total " << total;
    }
  }
}

TEST(TcpMessages, CutsTextBetweenCharacters) {
  const std::string text = "ab\xC3\xA9\xE2\x82\xAC";  // a b é €
  struct Case {
    size_t max;
    std::string want;
  };
  // The limit counts bytes, and the text has 7. Limits 6 and 5 would split the 3-byte €, so 4
  // bytes remain; limit 3 would split the é, leaving 2.
  const Case cases[] = {{100, text},       {7, text}, {6, "ab\xC3\xA9"}, {5, "ab\xC3\xA9"},
                        {4, "ab\xC3\xA9"}, {3, "ab"}, {2, "ab"},         {0, ""}};
  for (const Case& c : cases) EXPECT_EQ(nTcpMessages::CutUtf8(text, c.max), c.want) << c.max;
}

TEST(TcpMessages, OutgoingMessageIsFramedWithItsSizeAndTag) {
  // The 5 is the payload size, 2 + 1 + 1 + 1. The size field holds 6 because it also counts the
  // tag, but not itself.
  nTcpMessages::OutgoingTcpMessage m(13, 5);
  m.U16(0x0102).U8(3).U8(4).U8(5);
  EXPECT_EQ(Bytes(m.Data(), m.Data() + m.Length()), Bytes({0x00, 0x06, 13, 0x01, 0x02, 3, 4, 5}));
}

}  // namespace
