/*
 * Checks how a password and a FoldKey become two 32-bit words, and how these words are written as
 * a folded text and read back. PasswordFold is built from a plain password, from a folded text or
 * from two words, and the tests compare the results of these routes. The key used when none is
 * passed is shared by the whole process, so the test that replaces it has to put the defaults
 * back.
 */
#include <gtest/gtest.h>

#include <string>

#include "discovery/ph_host/PasswordFold.h"
#include "discovery/ph_host/ProtocolConstants.h"

namespace ph_host {
namespace {

using namespace std::string_literals;

// A key whose fold can be worked out by hand: with seed 0 every byte lands unchanged.
const FoldKey kPlainKey{"ABCDE", 0, "PREFIX01"};
// Built by count, because a literal made of NULs would end at its first character. The marker must
// be five characters long.
const FoldKey kZeroMarkerKey{std::string(5, '\0'), 0, "PREFIX01"};

TEST(PhPasswordFold, FoldsMarkerAndPasswordFromBothEnds) {
  const struct {
    FoldKey key;
    // Values with inner NULs need the s suffix, which keeps the full length.
    std::string password;
    uint32_t first, second;
  } cases[] = {
      // "ABCDE": byte 4 folds onto byte 0 at shift 0.
      {kPlainKey, "", 0x44434204, 0x42434404},
      {kPlainKey, "F", 0x44430404, 0x43440404},
      // A byte at or above 0x80 is sign-extended: at shift 0 it changes every bit, at 24 the top 8.
      {kZeroMarkerKey, "\0\0\0\x80"s, 0xFFFFFF80, 0xFFFFFF80},
      {kZeroMarkerKey, "\0\0\x80\0"s, 0x80000000, 0xFFFF8000},
      {FoldKey{std::string(5, '\0'), 0x12345678, "PREFIX01"}, "\0\0\x80\0"s, 0x92345678,
       0xEDCBD678},
  };
  for (const auto& c : cases) {
    PasswordFold fold(c.password, false, c.key);
    uint32_t first = 1, second = 1;
    // The password is appended to the marker and each byte is XORed in at shift 0, 8, 16, 24, then
    // 0 again; the second word runs from the last byte backwards. For "ABCDEF", E meets A (0x45 ^
    // 0x41 = 4) and F meets B (also 4), so the first word is 0x44430404.
    fold.words(first, second);
    EXPECT_EQ(first, c.first) << c.password.size();
    EXPECT_EQ(second, c.second) << c.password.size();
    const std::string text = fold.foldedText();
    // Eight characters of prefix and two numbers of eight hex digits.
    EXPECT_EQ(text.size(), 24u);
    EXPECT_EQ(text, PasswordFold(c.first, c.second, c.key).foldedText());
  }
}

TEST(PhPasswordFold, FoldedTextIsPrefixAndUpperCaseHex) {
  PasswordFold fromWords(0x00ABCDEF, 0x1, kPlainKey);
  // Both numbers are padded with zeros to eight digits, so the text can be split again without a
  // separator.
  EXPECT_EQ(fromWords.foldedText(), "PREFIX0100ABCDEF00000001");
  uint32_t first = 0, second = 0;
  fromWords.words(first, second);
  EXPECT_EQ(first, 0x00ABCDEFu);
  EXPECT_EQ(second, 1u);
}

TEST(PhPasswordFold, FoldedTextThatDoesNotReadBackGivesZeros) {
  const struct {
    std::string text;
    uint32_t first, second;
  } cases[] = {
      {"PREFIX010000000100000002", 1, 2},
      {"prefix010000000100000002", 0, 0},
      {"XXXXXXXX0000000100000002", 0, 0},
      {"PREFIX0", 0, 0},
      {"PREFIX01", 0, 0},
      {"PREFIX01G0000000100000002", 0, 0},
      {"PREFIX01ab", 0, 0},            // one number only
      {"PREFIX01123456789", 0x12345678, 9},  // eight digits at most in the first
      {"", 0, 0},
  };
  for (const auto& c : cases) {
    PasswordFold fold(c.text, true, kPlainKey);
    EXPECT_EQ(fold.foldedText(), c.text) << "a folded text is kept as given";
    // Starts at a non-zero value so that a failed read has to write the zeros itself.
    uint32_t first = 7, second = 7;
    fold.words(first, second);
    EXPECT_EQ(first, c.first) << c.text;
    EXPECT_EQ(second, c.second) << c.text;
  }
}

TEST(PhPasswordFold, KeyIsASettingWithTheProjectValuesAsDefault) {
  const FoldKey defaults = defaultFoldKey();
  EXPECT_EQ(defaults.marker, constants::kFoldMarker);
  EXPECT_EQ(defaults.seed, constants::kFoldSeed);
  EXPECT_EQ(defaults.prefix, constants::kFoldPrefix);
  EXPECT_EQ(PasswordFold("secret", false).foldedText(),
            PasswordFold("secret", false, defaults).foldedText());
  EXPECT_EQ(PasswordFold("secret", false).foldedText().compare(0, 8, constants::kFoldPrefix), 0);

  // Four marker characters are one too few, and the nine prefix characters below are one too many.
  EXPECT_FALSE(setFoldKey(FoldKey{"ABCD", 0, "PREFIX01"}));
  EXPECT_FALSE(setFoldKey(FoldKey{"ABCDE", 0, "PREFIX012"}));
  EXPECT_EQ(currentFoldKey().prefix, constants::kFoldPrefix) << "a refused key changes nothing";

  ASSERT_TRUE(setFoldKey(kPlainKey));
  uint32_t first = 0, second = 0;
  PasswordFold("", false).words(first, second);
  EXPECT_EQ(first, 0x44434204u);
  EXPECT_EQ(second, 0x42434404u);
  // Later folds without a key of their own would otherwise use kPlainKey.
  ASSERT_TRUE(setFoldKey(defaults));
}

}  // namespace
}  // namespace ph_host
