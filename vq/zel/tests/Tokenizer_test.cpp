// Tokenizer over narrow and wide text, and the keep-empty token ranges.
#include "vq/zel/Tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace vq {
namespace zel {
namespace {

// Drains a tokenizer into standard strings, which gtest can compare and print. Tokens come out in
// text order.
template <class String>
std::vector<std::basic_string<typename String::CharType>> All(const String& text,
                                                              const String& delimiters,
                                                              bool keepEmpty) {
  Tokenizer<String> tokenizer(text, delimiters, keepEmpty);
  std::vector<std::basic_string<typename String::CharType>> tokens;
  while (tokenizer.HasMoreTokens()) {
    const String token = tokenizer.NextToken();
    // The explicit length keeps the copy independent of any terminator after the token.
    tokens.emplace_back(token.Data(), token.Length());
  }
  EXPECT_EQ(tokenizer.NextToken().Length(), 0u);  // exhausted: empty tokens from now on
  return tokens;
}

using Narrow = std::vector<std::string>;

TEST(TokenizerTest, SkipsRunsOfDelimiters) {
  EXPECT_EQ(All(NarrowString("  a b,,c  "), NarrowString(" ,"), false), (Narrow{"a", "b", "c"}));
  // Text made up of delimiters gives no token at all in this mode, the same as empty text.
  EXPECT_EQ(All(NarrowString(",,,"), NarrowString(","), false), Narrow{});
  EXPECT_EQ(All(NarrowString(""), NarrowString(","), false), Narrow{});
  EXPECT_EQ(All(NarrowString("solo"), NarrowString(","), false), Narrow{"solo"});
  EXPECT_EQ(All(WideString(L"x\u00E9y;z"), WideString(L";"), false),
            (std::vector<std::wstring>{L"x\u00E9y", L"z"}));
}

TEST(TokenizerTest, KeepEmptyGivesEveryField) {
  // With empties kept, n delimiters separate n + 1 fields. Hence ",a," has three, and empty text
  // still has one empty field.
  EXPECT_EQ(All(NarrowString("a,,b"), NarrowString(","), true), (Narrow{"a", "", "b"}));
  EXPECT_EQ(All(NarrowString(",a,"), NarrowString(","), true), (Narrow{"", "a", ""}));
  EXPECT_EQ(All(NarrowString(""), NarrowString(","), true), Narrow{""});
  EXPECT_EQ(All(WideString(L"1::2"), WideString(L":"), true),
            (std::vector<std::wstring>{L"1", L"", L"2"}));
}

// Returns each range as a start and length pair; the count of empties goes back through the
// reference.
std::vector<std::pair<uint32_t, uint32_t>> Ranges(const char* text, bool countEmpty,
                                                  uint32_t& empties) {
  Vector<TokenRange> ranges;
  // A stale entry that would show up as {99, 99} in the result if the call appended to the vector.
  ranges.PushBack(TokenRange{99, 99});  // emptied first
  TokenizeRanges(NarrowString(text), NarrowString(","), countEmpty, ranges, empties);
  std::vector<std::pair<uint32_t, uint32_t>> out;
  for (uint32_t i = 0; i < ranges.Size(); ++i) out.emplace_back(ranges[i].start, ranges[i].length);
  return out;
}

TEST(TokenizerTest, TokenizeRanges) {
  using R = std::vector<std::pair<uint32_t, uint32_t>>;
  // Ranges list the empty tokens too, while the count covers those between two delimiters. In
  // "1,,,2" the delimiters sit at 1, 2 and 3, so empty tokens start at 2 and 3 and the count is 2.
  const struct {
    const char* text;
    R ranges;
    uint32_t empties;
  } cases[] = {
      {"a,b", R{{0, 1}, {2, 1}}, 0},
      {"a,,b", R{{0, 1}, {2, 0}, {3, 1}}, 1},
      {",a", R{{0, 0}, {1, 1}}, 0},  // the first token is not counted
      {"a,", R{{0, 1}, {2, 0}}, 0},  // nor one that ends the text
      {"", R{{0, 0}}, 0},
      {"1,,,2", R{{0, 1}, {2, 0}, {3, 0}, {4, 1}}, 2},
  };
  for (const auto& c : cases) {
    // A nonzero start value proves that the call stores its count, even when that count is 0.
    uint32_t empties = 77;
    EXPECT_EQ(Ranges(c.text, true, empties), c.ranges) << c.text;
    EXPECT_EQ(empties, c.empties) << c.text;
    // With counting off the result is 0 even for "1,,,2", which has two empty tokens.
    Ranges(c.text, false, empties);
    EXPECT_EQ(empties, 0u) << c.text;
  }
}

}  // namespace
}  // namespace zel
}  // namespace vq
