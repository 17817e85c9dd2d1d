/*
 * Checks the bytes that query commands put into a request and what they keep from a reply.
 * Requests are compared at fixed offsets, with the command code at byte 2, and replies with a
 * chosen code are then fed to command objects. Code 33 answers the capability query; the other
 * commands take 8 and turn down 9. One object often takes several replies in turn, so the order of
 * the Accept calls matters: later checks rely on what earlier replies left behind.
 */
#include <gtest/gtest.h>

#include <string>

#include "discovery/ph_host/DIPSwitchCommands.h"
#include "discovery/ph_host/QueryCommands.h"
#include "discovery/ph_host/tests/CommandTestSupport.h"

namespace ph_host {
namespace {

using namespace cmdtest;

// offset + n must not pass the end of b, since the iterators are not checked.
Bytes Slice(const Bytes& b, size_t offset, size_t n) {
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(offset),
               b.begin() + static_cast<std::ptrdiff_t>(offset + n));
}

TEST(PhQueryCommands, QueryCapsTakesOnlyCode33) {
  config_QueryCaps caps(V2());
  EXPECT_EQ(Build(caps)[2], 32);
  const Bytes answer = Reply<ProtoImplV2>(33, [](ProtoImplV2& p) {
    for (int32_t i = 0; i < 16; ++i) p.setAreaWord(i, 0x01000000u * static_cast<uint32_t>(i) + 7);
    p.setFlags(0xFFFF);
    p.setStatusWord(42);
  });
  // Accept returns false here although the reply is taken, so validity is read from valid instead.
  EXPECT_FALSE(Accept(caps, answer));
  ASSERT_TRUE(caps.valid);
  EXPECT_EQ(caps.capabilities[0], 7u);
  EXPECT_EQ(caps.capabilities[15], 0x0F000007u);
  // The reply sets sixteen flag bits and the command keeps the low nine: 0xFFFF becomes 0x1FF.
  EXPECT_EQ(caps.capabilityMask, 0x1FFu);
  EXPECT_EQ(caps.capabilityStatus, 42u);

  Accept(caps, ReplyV2(8));
  EXPECT_FALSE(caps.valid) << "the acknowledge code is not the answer";

  config_QueryCaps onVersion1(V1());
  EXPECT_TRUE(Build(onVersion1).empty());
  // Set by hand so that the check below shows Accept clearing it.
  onVersion1.valid = true;
  Accept(onVersion1, ReplyV1(33));
  EXPECT_FALSE(onVersion1.valid);
}

TEST(PhQueryCommands, QueryAttrsSendsTheNameAndReadsTheReplyText) {
  config_QueryAttrs attrs(V2(), 0x60, std::string(70, 'a'));
  const Bytes request = Build(attrs);
  EXPECT_EQ(request[2], 0x60);
  // Of the 70 characters, 64 fit the area at bytes 28 to 91; byte 92 already belongs to the next
  // area.
  EXPECT_EQ(Slice(request, 28, 64), Bytes(64, 'a'));
  EXPECT_EQ(request[92], 0) << "the short text has no terminator of its own";

  Accept(attrs, Reply<ProtoImplV2>(8, [](ProtoImplV2& p) { p.setName("value"); }));
  EXPECT_TRUE(attrs.valid);
  EXPECT_EQ(attrs.attributeValue, "value");
  Accept(attrs, ReplyV2(9));
  EXPECT_FALSE(attrs.valid);
  // A refused reply clears valid but leaves the text of the last good one.
  EXPECT_EQ(attrs.attributeValue, "value");
}

TEST(PhQueryCommands, TimeSendsSixBigEndianFieldsInTheNameArea) {
  config_Time none(V2(), 0x61, 0xABCD, nullptr);
  Seen<ProtoImplV2> zeros(Build(none));
  EXPECT_EQ(zeros.packet[2], 0x61);
  EXPECT_EQ(Slice(zeros.packet, 92, 64), Bytes(64, 0));
  uint16_t tag = 0;
  zeros.p.areaTag(tag);
  EXPECT_EQ(tag, 512);
  uint32_t param = 0;
  zeros.p.paramWord(param);
  EXPECT_EQ(param, 0xABCDu);

  const TimeFields time{2024, 6, 1, 13, 45, 0x0102};
  config_Time given(V2(), 0x61, 0, &time);
  const Bytes request = Build(given);
  // Each field takes two bytes, high byte first: 2024 is 0x07E8, so 7 and 0xE8 (232).
  EXPECT_EQ(Slice(request, 92, 12), (Bytes{0x07, 0xE8, 0, 6, 0, 1, 0, 13, 0, 45, 1, 2}));
  EXPECT_EQ(Slice(request, 104, 52), Bytes(52, 0));

  Accept(none, ReplyV2(9));
  EXPECT_FALSE(none.valid);
  // The request itself serves as the reply once byte 2 holds 8, so the fields must survive
  // encoding and decoding unchanged.
  Bytes echo = request;
  echo[2] = 8;
  Accept(none, echo);
  EXPECT_TRUE(none.valid);
  EXPECT_EQ(none.timeFields, time);
}

TEST(PhQueryCommands, SetDIPSwitchesWritesAtMost63Pairs) {
  setDIPSwitches set(V2(), 0x70);
  for (int32_t i = 0; i < 70; ++i) {
    // Numbers from 0x100 up show that the low byte alone is sent, 0x105 as 5. States 0xFF and 0x7F
    // show that just the top bit counts, giving 0x80 and 0.
    set.entries.push_back(DIPSwitchEntry{0x100 + i, static_cast<uint8_t>(i % 2 ? 0xFF : 0x7F)});
  }
  Seen<ProtoImplV2> seen(Build(set));
  EXPECT_EQ(seen.packet[2], 0x70);
  uint32_t param = 0;
  seen.p.paramWord(param);
  EXPECT_EQ(param, 2u);
  const Bytes block = Slice(seen.packet, 28, 128);
  // The count stands at both ends of the 128-byte block and tells the 70 entries held, while the
  // 63 pairs fill bytes 1 to 126.
  EXPECT_EQ(block[0], 70);
  EXPECT_EQ(block[127], 70);
  for (size_t k = 0; k < 63; ++k) {
    EXPECT_EQ(block[1 + 2 * k], k) << k;
    EXPECT_EQ(block[2 + 2 * k], k % 2 ? 0x80 : 0) << k;
  }

  getDIPSwitches get(V2(), 0x71);
  const Bytes getRequest = Build(get);
  EXPECT_EQ(Slice(getRequest, 178, 4), (Bytes{1, 0, 0, 0}));
  EXPECT_EQ(Slice(getRequest, 28, 128), Bytes(128, 0)) << "only sub-command 2 sends a block";
  getDIPSwitches sub2(V2(), 0x71, 2);
  sub2.entries.push_back(DIPSwitchEntry{5, 0x80});
  EXPECT_EQ(Slice(Build(sub2), 28, 3), (Bytes{1, 5, 0x80}));
}

TEST(PhQueryCommands, DIPSwitchRepliesReplaceTheEntries) {
  getDIPSwitches get(V2(), 0x71);
  get.entries.push_back(DIPSwitchEntry{99, 0});
  auto replyWithCount = [](uint8_t count) {
    return Reply<ProtoImplV2>(8, [count](ProtoImplV2& p) {
      AreaBytes block{};
      block[0] = count;
      // The pairs are filled whatever the count says, so the count alone decides how many entries
      // come out.
      for (size_t k = 0; k < 63; ++k) {
        block[1 + 2 * k] = static_cast<uint8_t>(k + 1);
        block[2 + 2 * k] = 0x80;
      }
      p.fillArea(block);
    });
  };
  Accept(get, ReplyV2(9));
  EXPECT_FALSE(get.valid);
  ASSERT_EQ(get.entries.size(), 1u) << "another code leaves the list";

  Accept(get, replyWithCount(3));
  EXPECT_TRUE(get.valid);
  ASSERT_EQ(get.entries.size(), 3u);
  EXPECT_EQ(get.entries[2].switchNumber, 3);
  EXPECT_EQ(get.entries[2].state, 0x80);

  Accept(get, replyWithCount(200));
  EXPECT_EQ(get.entries.size(), 63u);
}

}  // namespace
}  // namespace ph_host
