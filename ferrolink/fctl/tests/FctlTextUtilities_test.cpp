// Bounded copies, tokens and the progress reporter.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "StatusReporter.h"
#include "TextUtilities.h"

namespace nFctl {
namespace {

// Every token NextToken gives until it returns null; "<null>" marks the end.
std::vector<std::string> Tokens(std::string text, const char* delimiters) {
  // The cursor is a plain char pointer, so the walk runs over a writable copy. The range leaves
  // out the terminator, which has to be added by hand.
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  char* cursor = buffer.data();
  std::vector<std::string> out;
  // The bound stops a tokenizer that never returns null; the list then lacks its "<null>" mark and
  // the comparison fails instead of the test hanging.
  for (int i = 0; i < 10; ++i) {
    const char* token = NextToken(&cursor, delimiters);
    if (token == nullptr) {
      out.push_back("<null>");
      break;
    }
    out.push_back(token);
  }
  return out;
}

// Delimiters at the start, in runs or at the end produce no empty tokens. A text without any
// token, "" or "---", still gives one empty token before the null. An empty delimiter set returns
// the text whole.
TEST(FctlNextToken, SplitsOnRunsOfDelimiters) {
  struct Case {
    const char* text;
    const char* delimiters;
    std::vector<std::string> tokens;
  } cases[] = {
      {"A-B", "-", {"A", "B", "<null>"}},
      {"--A", "-", {"A", "<null>"}},
      {"A--0123--My-Name", "-", {"A", "0123", "My", "Name", "<null>"}},
      {"A-", "-", {"A", "<null>"}},
      {"---", "-", {"", "<null>"}},
      {"", "-", {"", "<null>"}},
      {"a b\tc", " \t", {"a", "b", "c", "<null>"}},
      {"A-B", "", {"A-B", "<null>"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Tokens(c.text, c.delimiters), c.tokens) << c.text;
}

TEST(FctlNextToken, NullArgumentsGiveNull) {
  char text[] = "A-B";
  char* cursor = text;
  char* none = nullptr;
  EXPECT_EQ(NextToken(nullptr, "-"), nullptr);
  EXPECT_EQ(NextToken(&none, "-"), nullptr);
  EXPECT_EQ(NextToken(&cursor, nullptr), nullptr);
  // The call without delimiters must leave the cursor where it was, so the text can still be split
  // afterwards.
  EXPECT_EQ(cursor, text);
}

TEST(FctlBoundedCopy, KeepsSizeMinusOneAndFillsWithNul) {
  std::string longText(120, 'x');
  char buffer[100];
  std::memset(buffer, '#', sizeof buffer);
  BoundedCopy(buffer, longText.c_str(), sizeof buffer);
  EXPECT_EQ(std::strlen(buffer), 99u);

  std::memset(buffer, '#', sizeof buffer);
  BoundedCopy(buffer, "abc", 8);
  // The explicit length makes the comparison cover the five padding NULs; without it the literal
  // would end after "abc".
  EXPECT_EQ(std::string(buffer, 8), std::string("abc\0\0\0\0\0", 8));
  EXPECT_EQ(buffer[8], '#');

  std::memset(buffer, '#', sizeof buffer);
  // The limit of 4 counts the terminator, so three characters are kept. The '#' left at index 4
  // shows that the filling stops at this limit and not at the size of 8.
  BoundedCopyN(buffer, "abcdef", 8, 4);
  EXPECT_STREQ(buffer, "abc");
  EXPECT_EQ(buffer[4], '#');
}

// size is that of the whole buffer, text already there included: "ab" plus "cdefgh" in 6 gives
// five characters and the NUL. Unlike in BoundedCopyN, n counts only characters, so 2 appends
// "cd". An n of 100 in the table selects BoundedAppend, which takes no such limit.
TEST(FctlBoundedCopy, AppendsWithinTheSize) {
  struct Case {
    const char* start;
    const char* source;
    size_t size;
    size_t n;
    const char* expected;
  } cases[] = {
      {"ab", "cdef", 8, 100, "abcdef"},
      {"ab", "cdefgh", 6, 100, "abcde"},
      {"abcde", "f", 6, 100, "abcde"},  // already full
      {"ab", "cdef", 8, 2, "abcd"},
      {"", "xyz", 1, 100, ""},
  };
  for (const Case& c : cases) {
    char buffer[16] = {};
    std::strcpy(buffer, c.start);
    if (c.n == 100) {
      BoundedAppend(buffer, c.source, c.size);
    } else {
      BoundedAppendN(buffer, c.source, c.size, c.n);
    }
    EXPECT_STREQ(buffer, c.expected) << c.start << "+" << c.source;
  }
}

TEST(FctlCopyEntries, CopiesTheSmallerCountAndNothingForNegatives) {
  const uint64_t source[5] = {1, 2, 3, 4, 5};
  struct Case {
    int32_t n, m, expected;
  } cases[] = {{3, -1, 0}, {-2, 3, 0}, {3, 5, 3}, {5, 2, 2}, {0, 4, 0}};
  for (const Case& c : cases) {
    uint64_t destination[5] = {};
    EXPECT_EQ(CopyEntries(destination, source, c.n, c.m), c.expected);
    // Checks the entries past the count as well: for 5 and 2 the destination must read 1, 2, 0, 0,
    // 0.
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(destination[i], i < c.expected ? source[i] : 0u);
  }
  std::vector<uint64_t> vector = {7, 8};
  uint64_t destination[5] = {};
  EXPECT_EQ(CopyVectorEntries(destination, vector, 5), 2);
  EXPECT_EQ(destination[1], 8u);
  EXPECT_EQ(CopyVectorEntries(destination, vector, -1), 0);
}

TEST(FctlCaseUtilities, MapEveryCharacter) {
  std::string text = "Ab-Cd";
  ToUpperInPlace(text);
  EXPECT_EQ(text, "AB-CD");
  ToLowerInPlace(text);
  EXPECT_EQ(text, "ab-cd");
  EXPECT_EQ(ToUpperCopy("abcdef", 3), "ABC");
  EXPECT_EQ(ToLowerCopy("ABCDEF", 2), "ab");
  EXPECT_EQ(CompareNoCase("Ferro", "fERRO"), 0);
  // By character code 'B' (66) comes before 'a' (97), so this order holds only when case is
  // ignored.
  EXPECT_LT(CompareNoCase("a", "B"), 0);
}

TEST(FctlStatusReporter, PrintsStepsWhenVerbose) {
  StatusReporter& reporter = StatusReporter::Instance();
  reporter.SetVerbose(true);
  ::testing::internal::CaptureStdout();
  reporter.SetText("Erasing...");
  reporter.SetStep("Flashing...", 0.5f);
  // The small addition keeps the value above 0.29, so a rounding error in 29 * 0.01f cannot make
  // it print as 28%.
  reporter.SetStep("Flashing...", 0.0001f + 29 * 0.01f);
  reporter.PrintProgress(0.0f);
  // The reporter is one shared instance, so the setting would otherwise carry over into later
  // tests. "quiet" must not appear in the captured text.
  reporter.SetVerbose(false);
  reporter.SetText("quiet");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "  Erasing...\n  Flashing...  50%\n  Flashing...  29%\n  Flashing...\n");
}

TEST(FctlStatusReporter, TextClearsTheValueAndCopiesAreBounded) {
  StatusReporter& reporter = StatusReporter::Instance();
  reporter.SetStep("Flashing...", 0.25f);
  reporter.SetText("Validating...");
  std::string text;
  // Starts away from zero, so the 0 expected below must come from GetStatus after SetText dropped
  // the 0.25.
  float value = 1.0f;
  reporter.GetStatus(text, value);
  EXPECT_EQ(text, "Validating...");
  EXPECT_EQ(value, 0.0f);

  char buffer[6];
  uint32_t length = 99;
  EXPECT_EQ(reporter.CopyText(buffer, 0, length, value), -1);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(reporter.CopyText(buffer, sizeof buffer, length, value), 0);
  EXPECT_STREQ(buffer, "Valid");
  // The length is that of the copied text, five characters and a NUL in six bytes, not the 13 of
  // the full text. With size 0 the call fails but still sets the length to 0.
  EXPECT_EQ(length, 5u);
}

}  // namespace
}  // namespace nFctl
