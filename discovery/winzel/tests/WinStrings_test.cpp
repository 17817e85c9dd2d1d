// The Windows build's strings: task-memory buffers, code pages, AnsiToWide / WideToAnsi and the
// BMP-only UTF-8 codec. The ANSI code page is Windows-1252 in the stand-in; cases that depend on it
// say so.
#include <gtest/gtest.h>

#include <string>

#include "WinTestSupport.h"
#include "discovery/winzel/AnsiText.h"
#include "discovery/winzel/WinError.h"
#include "vq/zel/Tokenizer.h"
#include "winapi_sim_kernel.h"

namespace {

using vq::zel::Utf8Char;
using vq::zel::win::AnsiToWide;
using vq::zel::win::NarrowString;
using vq::zel::win::Utf8String;
using vq::zel::win::WideString;
using vq::zel::win::WideToAnsi;
using winzel_test::Bytes;
using winzel_test::ThrownAt;
using winzel_test::U16;
namespace ex = vq::zel::exception;

class WinStrings : public ::testing::Test {
 protected:
  void TearDown() override { winapi_sim::ResetKernel(); }
};

TEST_F(WinStrings, Buffers_ComeFromTaskMemoryAndFailAsBadAllocation) {
  const int64_t live = winapi_sim::LiveTaskMemoryBlocks();
  {
    WideString a(u"abc");
    WideString b(a);
    b.Append(u"defghijklmnop");
    EXPECT_EQ(u"abcdefghijklmnop", U16(b));
    EXPECT_EQ(live + 2, winapi_sim::LiveTaskMemoryBlocks());
  }
  EXPECT_EQ(live, winapi_sim::LiveTaskMemoryBlocks());

  WideString kept(u"kept");
  // Growth asks for twice the room first, then for exactly what it needs: both must fail.
  winapi_sim::FailCalls(winapi_sim::Call::kTaskMemory, 2, 0);
  try {
    kept.Append(std::u16string(100, u'x').c_str());
    FAIL() << "no throw";
  } catch (const std::bad_alloc& e) {
    EXPECT_STREQ("bad allocation", e.what());
  }
  EXPECT_EQ(u"kept", U16(kept));  // a failed operation leaves the string unchanged
}

TEST_F(WinStrings, NarrowAndWide_ConvertInTheAnsiCodePage) {
  // ANSI code page 1252: 0x80 is the euro sign, 0xE9 e-acute.
  const WideString wide(NarrowString("caf\xE9 \x80"));
  EXPECT_EQ(u"caf\u00E9 \u20AC", U16(wide));
  EXPECT_EQ("caf\xE9 \x80", Bytes(NarrowString(wide)));
  // What the code page cannot hold becomes its default character, never an error.
  EXPECT_EQ("a?b?", Bytes(NarrowString(WideString(u"a\u3042b\U0001F600"))));
  const Utf8String utf8(WideString(u"\u00E9\u3042"));
  EXPECT_EQ(std::string("\xC3\xA9\xE3\x81\x82"),
            std::string(reinterpret_cast<const char*>(utf8.Data()), utf8.Length()));
  EXPECT_EQ(u"\u00E9\u3042", U16(WideString(utf8)));

  // Empty text converts without asking the system, which would fail here.
  winapi_sim::FailCalls(winapi_sim::Call::kMultiByteToWideChar, 1, ERROR_INVALID_PARAMETER);
  winapi_sim::FailCalls(winapi_sim::Call::kWideCharToMultiByte, 1, ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(WideString(NarrowString("")).IsEmpty());
  EXPECT_TRUE(NarrowString(WideString(u"")).IsEmpty());
}

TEST_F(WinStrings, Tokenizer_SplitsUtf16Text) {
  vq::zel::Tokenizer<WideString> tokens(WideString(u"..12.\u00E9x.."), WideString(u"."));
  ASSERT_TRUE(tokens.HasMoreTokens());
  EXPECT_EQ(u"12", U16(tokens.NextToken()));
  EXPECT_EQ(u"\u00E9x", U16(tokens.NextToken()));
  EXPECT_FALSE(tokens.HasMoreTokens());
  EXPECT_TRUE(tokens.NextToken().IsEmpty());
}

TEST_F(WinStrings, CodeSets_SelectCodePagesByExactName) {
  struct Case {
    const char* codeSet;
    std::string bytes;
    std::u16string wide;
  };
  const Case cases[] = {
      {"", "\xC4pfel", u"\u00C4pfel"},                 // ANSI = 1252 in the stand-in
      {"US-ASCII", "plain", u"plain"},
      {"US-ASCII", "\xC4", u"\uFFFD"},                 // not valid in the code page: replaced
      {"cp932", "\x82\xA0\x82\xA2", u"\u3042\u3044"},  // Shift-JIS through iconv's CP932
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codeSet);
    const WideString wide = AnsiToWide(c.bytes.data(), c.bytes.data() + c.bytes.size(), c.codeSet);
    EXPECT_EQ(c.wide, U16(wide));
    if (c.wide.find(u'\uFFFD') == std::u16string::npos) {
      EXPECT_EQ(c.bytes, Bytes(WideToAnsi(wide.Begin(), wide.End(), c.codeSet)));
    }
  }
  EXPECT_EQ("?", Bytes(WideToAnsi(u"\u00C4", u"\u00C4" + 1, "US-ASCII")));

  const char* text = "x";
  for (const char* name : {"us-ascii", "CP932", "UTF-8", "latin1"}) {
    SCOPED_TRACE(name);
    // The name is looked up first, even for an empty range.
    EXPECT_EQ("osdep/_GetCodePageID:58",
              ThrownAt<ex::InvalidLocale>([&] { AnsiToWide(text, text, name); }));
    EXPECT_EQ("osdep/_GetCodePageID:58",
              ThrownAt<ex::InvalidLocale>([&] { WideToAnsi(u"x", u"x" + 1, name); }));
  }
  EXPECT_TRUE(AnsiToWide(text, text, "cp932").IsEmpty());
}

TEST_F(WinStrings, FailingSystemConversions_ThrowWinErrorAtTheirSites) {
  struct Case {
    winapi_sim::Call call;
    uint32_t skip;
    bool toWide;
    const char* site;
  };
  const Case cases[] = {
      {winapi_sim::Call::kMultiByteToWideChar, 0, true, "osdep/AnsiToWide:142"},
      {winapi_sim::Call::kMultiByteToWideChar, 1, true, "osdep/AnsiToWide:173"},
      {winapi_sim::Call::kWideCharToMultiByte, 0, false, "osdep/WideToAnsi:151"},
      {winapi_sim::Call::kWideCharToMultiByte, 1, false, "osdep/WideToAnsi:178"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.site);
    winapi_sim::FailCalls(c.call, 1, ERROR_NOT_ENOUGH_MEMORY, c.skip);
    EXPECT_EQ(c.site, ThrownAt<vq::zel::osdep::WinError>([&] {
                if (c.toWide) {
                  WideString w(NarrowString("abc"));
                } else {
                  NarrowString n(WideString(u"abc"));
                }
              }));
  }
  winapi_sim::FailCalls(winapi_sim::Call::kMultiByteToWideChar, 1, ERROR_NOT_ENOUGH_MEMORY);
  try {
    AnsiToWide("a", "a" + 1, "");
    FAIL() << "no throw";
  } catch (const vq::zel::osdep::WinError& e) {
    EXPECT_EQ(ERROR_NOT_ENOUGH_MEMORY, static_cast<DWORD>(e.GetOSError()));
    EXPECT_EQ(2, e.GetCode());
  }
}

std::string DecodeAt(const std::string& bytes) {
  return ThrownAt<ex::InvalidSequence>([&] {
    vq::zel::win::Utf8ToWide(reinterpret_cast<const Utf8Char*>(bytes.data()),
                             static_cast<uint32_t>(bytes.size()));
  });
}

TEST_F(WinStrings, Utf8Decoder_AcceptsTheBmpOnlyAndRecordsEachFailure) {
  struct Case {
    std::string bytes;
    const char* site;
  };
  const Case cases[] = {
      {"\xF0\x9F\x98\x80", "zel/Utf8ToWide:151"},  // beyond the BMP
      {"a\xF8\x88\x80\x80\x80", "zel/Utf8ToWide:151"},
      {"\xFF", "zel/Utf8ToWide:151"},
      {"\x80", "zel/Utf8ToWide:62"},                 // stray continuation byte
      {"\xC1\xBF", "zel/Utf8ToWide:62"},             // overlong lead
      {"\xC3(", "zel/Utf8ToWide:62"},                // bad second byte
      {"\xE3\x81(", "zel/Utf8ToWide:76"},            // bad continuation
      {"\xE0\x9F\xBF", "zel/Utf8ToWide:76"},         // overlong three-byte form
      {"abcdefgh\xE3\x81", "zel/Utf8ToWide:172"},    // runs past the end
      {"\xC3", "zel/Utf8ToWide:172"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.site);
    EXPECT_EQ(c.site, DecodeAt(c.bytes));
  }
  // Three-byte forms decode to one unit each, surrogate code points included.
  const std::string text = "A\xC3\xA9\xE3\x81\x82\xEF\xBF\xBF\xED\xA0\x80";
  auto wide = vq::zel::win::Utf8ToWide(reinterpret_cast<const Utf8Char*>(text.data()),
                                       static_cast<uint32_t>(text.size()));
  EXPECT_EQ(u"A\u00E9\u3042\uFFFF\xD800", std::u16string(wide.get()));
  EXPECT_EQ(u"", std::u16string(vq::zel::win::Utf8ToWide(nullptr, 5).get()));
  // The encoder writes every unit on its own, so what it writes decodes back.
  const std::u16string pair = u"\U0001F600";
  auto utf8 = vq::zel::win::WideToUtf8(pair.data(), pair.data() + pair.size());
  EXPECT_EQ("\xED\xA0\xBD\xED\xB8\x80", std::string(reinterpret_cast<char*>(utf8.get())));
  auto back = vq::zel::win::Utf8ToWide(utf8.get(), 6);
  EXPECT_EQ(pair, std::u16string(back.get()));
}

}  // namespace
