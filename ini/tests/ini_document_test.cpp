// Document model: settings, name comparison, lookup, typed getters, enumeration, renaming and
// removal, and the out-of-memory paths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "ini/IniAlloc.h"
#include "ini/tests/IniTestSupport.h"

using namespace initest;

namespace {

// Checks the document model by filling documents through setters or parsed text and reading them
// back through getters, Dump or the written bytes. The table-driven tests build a fresh document
// for each row, and outputs are often preset to a marker value, which shows whether a getter that
// finds nothing writes to them. The out-of-memory tests use the allocation failure counter behind
// IniTestFailAllocationsAfter, which lives outside any document: it is armed after the setup and
// switched off with -1 before the results are judged.
TEST(IniDocument, CreateAndSettings) {
  EXPECT_EQ(IniCreate(1), nullptr);
  EXPECT_EQ(IniCreateCommentFree(7), nullptr);
  Doc d = Full();
  ASSERT_NE(d, nullptr);
  // These two setters return the previous setting, so the pairs of calls also prove the defaults:
  // unique names on, case sensitivity off.
  EXPECT_EQ(IniSetUniqueNames(d.get(), 0), 1);
  EXPECT_EQ(IniSetUniqueNames(d.get(), 1), 0);
  EXPECT_EQ(IniSetCaseSensitive(d.get(), 1), 0);
  EXPECT_EQ(IniSetCaseSensitive(d.get(), 0), 1);
  EXPECT_EQ(IniGetLastLine(d.get()), -1);
  EXPECT_EQ(IniGetFirstBadLine(d.get()), -1);
  EXPECT_EQ(IniSetInputFlags(d.get(), 0x0A), 1);

  // A split character of 128 or more (compared unsigned) is refused and changes nothing.
  IniSetValue(d.get(), "A", "k", "aaaa,bbbb,cccc,dddd", 0);
  // A refused call must not keep its width either. With width 10 the 23-character entry would need
  // splitting, the room for a piece would be 10 - 1 - 12 = -3, and the writer would stop with
  // INI_E_LINE_WIDTH right after the header.
  EXPECT_EQ(IniSetOutputFormat(d.get(), 10, 128, 0x2E), INI_E_NOT_INT);
  EXPECT_EQ(IniSetOutputFormat(d.get(), 10, -1, 0x2E), INI_E_NOT_INT);
  EXPECT_EQ(Written(d.get()), "[A]\nk = aaaa,bbbb,cccc,dddd\n\n");  // still width 80
  EXPECT_EQ(IniSetOutputFormat(d.get(), -1, ',', 0x00), 1);
  // Width -1 turns splitting off, and flags 0 clear INI_OUT_SPACED, which shrinks " = " to "=".
  // The blank line after the last section stays because this document has withComments set.
  EXPECT_EQ(Written(d.get()), "[A]\nk=aaaa,bbbb,cccc,dddd\n\n");
  IniDestroy(nullptr);
}

TEST(IniDocument, CompareNoCase) {
  // Blanks, tabs and line ends around a name do not count, but inner blanks do: "a b" against "a
  // b" gives 1, because at the third character 'b' is greater than the blank. The result is
  // exactly -1, 0 or 1, not just a value of the right sign.
  struct Case {
    const char* a;
    const char* b;
    int expected;
  } cases[] = {
      {"Port", "port", 0}, {"  Port  ", "PORT", 0}, {"a b", "A B", 0}, {"a b", "a  b", 1},
      {"abc", "abd", -1},  {"abd", "abc", 1},       {"ab", "abc", -1}, {"abc", "ab", 1},
      {"ab \t ", "ab", 0}, {"ab", "ab\n", 0},       {"", "  ", 0},     {"", "a", -1},
      {"a", "", 1},        {"x", "x y", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IniCompareNoCase(c.a, c.b), c.expected) << "'" << c.a << "' vs '" << c.b << "'";
  }
}

TEST(IniDocument, KeysAreFoundWithoutCaseAndBlanks) {
  Doc d = Parsed("[Net]\n  Port   =   8080  \n");
  uint32_t u = 0;
  int32_t i = 0;
  EXPECT_EQ(IniGetUInt(d.get(), "net", "port", &u), 1);
  EXPECT_EQ(IniGetInt(d.get(), " NET ", "PORT ", &i), 1);
  EXPECT_EQ(u, 8080u);
  EXPECT_EQ(i, 8080);
  EXPECT_EQ(IniGetLastLine(d.get()), 2);
  EXPECT_EQ(IniGetKeyLine(d.get(), "net", "port"), 2);
  EXPECT_EQ(IniGetSectionLine(d.get(), "net"), 1);
  EXPECT_EQ(IniGetSectionLine(d.get(), "other"), -1);
  EXPECT_EQ(IniGetKeyLine(d.get(), "net", "other"), -1);
  EXPECT_EQ(IniHasSection(d.get(), "NET"), 1);
  EXPECT_EQ(IniHasKey(d.get(), "net", "Port"), 1);
  EXPECT_EQ(IniHasKey(d.get(), "net", "Po rt"), 0);
  // For a missing key the string getter resets the pointer to null, whereas the integer getter
  // leaves its output as it was.
  const char* text = "sentinel";
  EXPECT_EQ(IniGetString(d.get(), "net", "missing", &text), 0);
  EXPECT_EQ(text, nullptr);
}

TEST(IniDocument, CaseSensitiveNamesDiffer) {
  Doc d = Full();
  IniSetCaseSensitive(d.get(), 1);
  EXPECT_EQ(IniSetValue(d.get(), "S", "Key", "upper", 0), 1);
  // Unique names are on by default, yet this adds a second entry instead of replacing the first,
  // because uniqueness follows the comparison in force.
  EXPECT_EQ(IniSetValue(d.get(), "S", "key", "lower", 0), 1);
  EXPECT_EQ(IniGetKeyCount(d.get(), "S"), 2);
  EXPECT_EQ(Value(d.get(), "S", "Key"), "upper");
  EXPECT_EQ(Value(d.get(), "S", "key"), "lower");
  EXPECT_EQ(IniHasSection(d.get(), "s"), 0);
  // Back to the default comparison the first of the two wins.
  IniSetCaseSensitive(d.get(), 0);
  EXPECT_EQ(Value(d.get(), "s", "KEY"), "upper");
}

TEST(IniDocument, IntegerGetters) {
  // Each text goes through both getters, since their ranges overlap only in part: 4294967295 (2^32
  // - 1) fits the unsigned getter alone, and -2147483648 the signed one alone. The unsigned getter
  // refuses a minus sign even for "-0". One character that is not a decimal digit after the sign,
  // such as the x in "0x10", refuses the whole value.
  struct Case {
    const char* text;
    int intResult;
    int32_t intValue;
    int uintResult;
    uint32_t uintValue;
  } cases[] = {
      {"8080", 1, 8080, 1, 8080},
      {"-0", 1, 0, INI_E_NOT_UINT, 0},
      {"+5", 1, 5, 1, 5},
      {"5 6", INI_E_NOT_INT, 0, INI_E_NOT_UINT, 0},
      {"- 5", INI_E_NOT_INT, 0, INI_E_NOT_UINT, 0},
      {"+", INI_E_NOT_INT, 0, INI_E_NOT_UINT, 0},
      {"--5", INI_E_NOT_INT, 0, INI_E_NOT_UINT, 0},
      {"5x", INI_E_NOT_INT, 0, INI_E_NOT_UINT, 0},
      {"0x10", INI_E_NOT_INT, 0, INI_E_NOT_UINT, 0},
      {"4294967295", INI_E_NOT_INT, 0, 1, 4294967295u},
      {"4294967296", INI_E_NOT_INT, 0, INI_E_NOT_UINT, 0},
      {"99999999999999999999", INI_E_NOT_INT, 0, INI_E_NOT_UINT, 0},
      {"-2147483648", 1, INT32_MIN, INI_E_NOT_UINT, 0},
      {"-2147483649", INI_E_NOT_INT, 0, INI_E_NOT_UINT, 0},
      {"2147483647", 1, INT32_MAX, 1, 2147483647u},
      {"2147483648", INI_E_NOT_INT, 0, 1, 2147483648u},
      {"007", 1, 7, 1, 7},
  };
  for (const Case& c : cases) {
    Doc d = Full();
    ASSERT_EQ(IniSetValue(d.get(), "S", "k", c.text, 0), 1);
    // 12345 appears in no row, so finding it afterwards shows that a refused value left the output
    // untouched.
    int32_t i = 12345;
    uint32_t u = 12345;
    EXPECT_EQ(IniGetInt(d.get(), "S", "k", &i), c.intResult) << c.text;
    EXPECT_EQ(i, c.intResult == 1 ? c.intValue : 12345) << c.text;
    EXPECT_EQ(IniGetUInt(d.get(), "S", "k", &u), c.uintResult) << c.text;
    EXPECT_EQ(u, c.uintResult == 1 ? c.uintValue : 12345u) << c.text;
  }
}

TEST(IniDocument, BoolGetter) {
  // The lines are parsed rather than set, so that the reader strips the quotes: the third row
  // stores " true " with its blanks, which the getter must skip. An empty value gives 0 like an
  // absent key, while a text that is neither word gives INI_E_NOT_BOOL. In both cases the flag
  // keeps its -1.
  struct Case {
    const char* line;
    int result;
    int value;
  } cases[] = {
      {"k = True", 1, 1},
      {"k = tRUE", 1, 1},
      {"k = \" true \"", 1, 1},
      {"k = FALSE", 1, 0},
      {"k = yes", INI_E_NOT_BOOL, -1},
      {"k = 1", INI_E_NOT_BOOL, -1},
      {"k = Truee", INI_E_NOT_BOOL, -1},
      {"k = \"\"", 0, -1},
      {"other = x", 0, -1},
  };
  for (const Case& c : cases) {
    Doc d = Parsed(std::string("[S]\n") + c.line + "\n");
    int flag = -1;
    EXPECT_EQ(IniGetBool(d.get(), "S", "k", &flag), c.result) << c.line;
    EXPECT_EQ(flag, c.value) << c.line;
  }
}

TEST(IniDocument, DoubleGetter) {
  // Infinity is accepted only when spelled out, in any case and with an optional sign. A number
  // too large for a double, such as 1e999, is refused instead of turning into infinity.
  struct Case {
    const char* text;
    int result;
    double value;
  } cases[] = {
      {"0.5", 1, 0.5},
      {"5.00000000000000e-01", 1, 0.5},
      {"-1e3", 1, -1000.0},
      {"inf", 1, HUGE_VAL},
      {"+INF", 1, HUGE_VAL},
      {"-iNf", 1, -HUGE_VAL},
      {"1.5x", INI_E_NOT_DOUBLE, 0},
      {"abc", INI_E_NOT_DOUBLE, 0},
      {"1e999", INI_E_NOT_DOUBLE, 0},
      {"-1e999", INI_E_NOT_DOUBLE, 0},
  };
  for (const Case& c : cases) {
    Doc d = Full();
    ASSERT_EQ(IniSetValue(d.get(), "S", "k", c.text, 0), 1);
    double v = 42.0;
    EXPECT_EQ(IniGetDouble(d.get(), "S", "k", &v), c.result) << c.text;
    if (c.result == 1) {
      // Exact comparison works because 0.5, -1000 and infinity have exact double representations.
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

TEST(IniDocument, EmptyValueCountsAsMissingForTypedGetters) {
  // INI_IN_EMPTY_VALUES lets "e =" into the document, as IniHasKey confirms below, and still the
  // typed getters return 0 as if it were absent. The two quoted blanks of q count as empty too.
  Doc d = Parsed("[S]\ne =\nq = \"  \"\n", INI_IN_EMPTY_VALUES | INI_IN_DOUBLE_QUOTES);
  int32_t i = 9;
  double x = 9;
  EXPECT_EQ(IniGetInt(d.get(), "S", "e", &i), 0);
  EXPECT_EQ(IniGetDouble(d.get(), "S", "q", &x), 0);
  EXPECT_EQ(IniHasKey(d.get(), "S", "e"), 1);
  EXPECT_EQ(i, 9);
}

TEST(IniDocument, Unescaping) {
  // An unknown escape loses its backslash and keeps its letter, which also holds for a capital X:
  // "\X41" gives "X41". Invalid hex digits count as -1 each, so "\xzz" becomes 16 * -1 - 1 = -17,
  // which is the byte 239. A lone backslash at the end vanishes.
  struct Case {
    const char* stored;
    std::string expected;
  } cases[] = {
      {"a\\tb\\x41\\\\", std::string("a\tb") + "A\\"},
      {"\\q\\\"\\n", "q\"\n"},
      {"\\x4", "x4"},  // a cut escape keeps its letters and reads nothing past the end
      {"ab\\x", "abx"},
      {"ab\\", "ab"},
      {"\\xzz", std::string(1, (char)(unsigned char)(16 * -1 + -1))},
      {"\\x7e\\X41", "~X41"},
  };
  for (const Case& c : cases) {
    Doc d = Full();
    ASSERT_EQ(IniSetValue(d.get(), "S", "k", c.stored, 0), 1);
    const char* text = nullptr;
    ASSERT_EQ(IniGetUnescapedString(d.get(), "S", "k", &text), 1) << c.stored;
    EXPECT_EQ(std::string(text), c.expected) << c.stored;
    char* dup = nullptr;
    ASSERT_EQ(IniGetUnescapedDup(d.get(), "S", "k", &dup), 1);
    EXPECT_EQ(std::string(dup), c.expected);
    // The copy belongs to the caller and is released with plain free.
    free(dup);
    // Four bytes hold three characters and the terminator. A longer result is cut, as the first
    // row's five characters are to "a", tab, "b", and the call still returns 1.
    char buf[4];
    ASSERT_EQ(IniGetUnescapedCopy(d.get(), "S", "k", buf, sizeof buf), 1);
    EXPECT_EQ(std::string(buf), c.expected.substr(0, 3));
  }
  Doc d = Full();
  const char* text = "x";
  EXPECT_EQ(IniGetUnescapedString(d.get(), "S", "k", &text), 0);
  EXPECT_EQ(text, nullptr);
  // The scratch buffer follows the value's size both ways.
  IniSetValue(d.get(), "S", "big", std::string(5000, 'b').c_str(), 0);
  IniSetValue(d.get(), "S", "small", "s", 0);
  ASSERT_EQ(IniGetUnescapedString(d.get(), "S", "big", &text), 1);
  EXPECT_EQ(std::string(text), std::string(5000, 'b'));
  ASSERT_EQ(IniGetUnescapedString(d.get(), "S", "small", &text), 1);
  EXPECT_EQ(std::string(text), "s");
}

TEST(IniDocument, StringCopyAndDup) {
  Doc d = Parsed("[S]\nk = hello\n");
  char buf[8];
  // The filler shows which bytes a call really wrote.
  memset(buf, 'Z', sizeof buf);
  EXPECT_EQ(IniGetStringCopy(d.get(), "S", "k", buf, 0), 1);  // size 0 writes nothing
  EXPECT_EQ(buf[0], 'Z');
  // A null buffer is accepted even with a nonzero size, so a caller can use the call just to learn
  // whether the key exists.
  EXPECT_EQ(IniGetStringCopy(d.get(), "S", "k", nullptr, 5), 1);
  // Size 1 has room for the terminator only, and the next byte must keep its 'Z'.
  EXPECT_EQ(IniGetStringCopy(d.get(), "S", "k", buf, 1), 1);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(buf[1], 'Z');
  // The value is cut to three characters, but the result is still 1: the return value does not
  // tell a cut copy from a whole one.
  EXPECT_EQ(IniGetStringCopy(d.get(), "S", "k", buf, 4), 1);
  EXPECT_STREQ(buf, "hel");
  EXPECT_EQ(IniGetStringCopy(d.get(), "S", "k", buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "hello");
  EXPECT_EQ(IniGetStringCopy(d.get(), "S", "missing", buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");

  // An impossible pointer as the starting value: the null check below passes only if the call
  // overwrites it when the key is absent.
  char* copy = reinterpret_cast<char*>(1);
  EXPECT_EQ(IniGetStringDup(d.get(), "S", "missing", &copy), 0);
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(IniGetStringDup(d.get(), "S", "k", &copy), 1);
  EXPECT_STREQ(copy, "hello");
  free(copy);
}

TEST(IniDocument, Enumeration) {
  // The keys are deliberately out of alphabetical order, so that the checks below prove that
  // enumeration follows the file. Positions run from 1 to the count; 0 and count + 1 give 0, and
  // the name pointer is reset to null.
  Doc d = Parsed("[A]\nb = 1\na = 2\n[B]\nx = 3\n");
  EXPECT_EQ(IniGetSectionCount(d.get()), 2);
  const char* name = "x";
  EXPECT_EQ(IniGetSectionNameAt(d.get(), 0, &name), 0);
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(IniGetSectionNameAt(d.get(), 3, &name), 0);
  EXPECT_EQ(IniGetSectionNameAt(d.get(), 2, &name), 1);
  EXPECT_STREQ(name, "B");
  EXPECT_EQ(IniGetKeyCount(d.get(), "A"), 2);
  EXPECT_EQ(IniGetKeyCount(d.get(), "none"), 0);
  const char* key = nullptr;
  const char* value = nullptr;
  EXPECT_EQ(IniGetKeyNameAt(d.get(), "A", 1, &key), 1);
  EXPECT_STREQ(key, "b");
  EXPECT_EQ(IniGetValueAt(d.get(), "A", 2, &value), 1);
  EXPECT_STREQ(value, "2");
  EXPECT_EQ(IniGetKeyNameAt(d.get(), "A", 3, &key), 0);
  EXPECT_EQ(IniGetValueAt(d.get(), "A", 0, &value), 0);
  EXPECT_EQ(IniGetKeyNameAt(d.get(), "none", 1, &key), 0);
}

TEST(IniDocument, RenameSection) {
  Doc d = Parsed("[A]\nk = 1\n[B]\nk = 2\n");
  EXPECT_EQ(IniRenameSection(d.get(), "missing", "C"), 0);
  // A name that exists already is refused: the two sections would merge on the next read.
  EXPECT_EQ(IniRenameSection(d.get(), "A", " b "), INI_E_NAME);
  EXPECT_EQ(IniRenameSection(d.get(), "A", ""), INI_E_NAME);
  // A name is written as "[name]" on one line, so a "]" inside would blur where the header ends,
  // and a line break would split it in two.
  EXPECT_EQ(IniRenameSection(d.get(), "A", "x]y"), INI_E_NAME);
  EXPECT_EQ(IniRenameSection(d.get(), "A", "x\ny"), INI_E_NAME);
  // None of the refused calls may have changed anything.
  EXPECT_EQ(Dump(d.get()), "[A]\nk=1\n[B]\nk=2\n");
  EXPECT_EQ(IniRenameSection(d.get(), "A", "  Renamed  "), 1);
  EXPECT_EQ(Value(d.get(), "renamed", "k"), "1");
  EXPECT_EQ(IniHasSection(d.get(), "A"), 0);
  // Only the case changes: the section is its own match.
  EXPECT_EQ(IniRenameSection(d.get(), "renamed", "RENAMED"), 1);
  // The renamed section keeps its place and its keys.
  EXPECT_EQ(Dump(d.get()), "[RENAMED]\nk=1\n[B]\nk=2\n");
}

TEST(IniDocument, ManySectionsAndKeysAreFound) {
  // Large enough for the hash index, with renames and removals in between.
  Doc d = CommentFree();
  const int kSections = 300;
  const int kKeys = 200;
  for (int s = 0; s < kSections; ++s) {
    std::string section = "Section " + std::to_string(s);
    // Steps of 7 give the keys 0 to 196, 29 per section and 8700 in all. The value s * 1000 + k is
    // different for each pair because k stays below 1000, so an answer from the wrong entry cannot
    // pass.
    for (int k = 0; k < kKeys; k += 7) {
      ASSERT_EQ(
          IniSetInt(d.get(), section.c_str(), ("Key" + std::to_string(k)).c_str(), s * 1000 + k),
          1);
    }
  }
  // Touches 100 of the 300 sections. The key is removed first, while the section can still be
  // found by its old name.
  for (int s = 0; s < kSections; s += 3) {
    std::string section = "section " + std::to_string(s);
    ASSERT_EQ(IniRemoveKey(d.get(), section.c_str(), "key7"), 1);
    ASSERT_EQ(IniRenameSection(d.get(), section.c_str(), ("Renamed " + std::to_string(s)).c_str()),
              1);
  }
  // Section 1 is not among the renamed ones, as 1 % 3 is 1, so it still answers to its first name.
  ASSERT_EQ(IniRemoveSection(d.get(), "SECTION 1"), 1);
  for (int s = 0; s < kSections; ++s) {
    std::string section = (s % 3 == 0 ? "RENAMED " : "SECTION ") + std::to_string(s);
    for (int k = 0; k < kKeys; k += 7) {
      int32_t v = -1;
      // Two kinds of keys must be gone: all those of section 1, and key 7 of each renamed section.
      int expected = (s == 1 || (s % 3 == 0 && k == 7)) ? 0 : 1;
      ASSERT_EQ(IniGetInt(d.get(), section.c_str(), (" KEY" + std::to_string(k)).c_str(), &v),
                expected)
          << section << " " << k;
      if (expected == 1) {
        ASSERT_EQ(v, s * 1000 + k);
      }
    }
  }
  // The old name must no longer lead to the renamed section.
  EXPECT_EQ(IniHasSection(d.get(), "Section 3"), 0);
}

TEST(IniDocument, WithoutUniqueNamesTheFirstMatchWins) {
  Doc d = Full();
  IniSetUniqueNames(d.get(), 0);
  for (int i = 0; i < 40; ++i) {
    // Even numbers share one key, giving 20 entries named "even" with the values 0, 2, 4 up to 38
    // among 20 distinct odd ones.
    ASSERT_EQ(IniSetInt(d.get(), "S", (i % 2 == 0 ? "even" : ("k" + std::to_string(i)).c_str()), i),
              1);
  }
  EXPECT_EQ(IniGetKeyCount(d.get(), "S"), 40);
  int32_t v = -1;
  EXPECT_EQ(IniGetInt(d.get(), "S", "even", &v), 1);
  EXPECT_EQ(v, 0);
  // Removal takes the first match only, so the entry with value 2 moves up to be found next.
  EXPECT_EQ(IniRemoveKey(d.get(), "S", "EVEN"), 1);
  EXPECT_EQ(IniGetInt(d.get(), "S", "even", &v), 1);
  EXPECT_EQ(v, 2);
}

// Comment migration: a file read with comments kept, written back with comments.
std::string RemoveAndWrite(const std::string& text, bool section, const char* s, const char* k,
                           bool comments = true) {
  Doc d = Parsed(text, INI_IN_DOUBLE_QUOTES | INI_IN_KEEP_COMMENTS, comments);
  // Without INI_OUT_COMMENTS the writer leaves the comments out, and nothing could be seen of
  // where they went.
  IniSetOutputFormat(d.get(), 80, 0, 0x2E | INI_OUT_COMMENTS);
  int rc = section ? IniRemoveSection(d.get(), s) : IniRemoveKey(d.get(), s, k);
  EXPECT_EQ(rc, 1);
  return Written(d.get());
}

TEST(IniDocument, RemovalMovesComments) {
  const std::string file =
      "; about A\n[A]\n; about a1\na1 = 1\n; about a2\na2 = 2\n; about B\n[B]\n; about b1\nb1 = 1\n"
      "; trailing\n";
  // The comment of a removed key goes to the next key, in front of that key's own comments.
  EXPECT_EQ(RemoveAndWrite(file, false, "A", "a1"),
            "; about A\n[A]\n; about a1\n; about a2\na2 = 2\n; about B\n[B]\n; about b1\nb1 = 1\n"
            "; trailing\n");
  // a2 is the last key of its section, so its comment moves on to the header of the next one.
  EXPECT_EQ(RemoveAndWrite(file, false, "A", "a2"),
            "; about A\n[A]\n; about a1\na1 = 1\n; about a2\n; about B\n[B]\n; about b1\nb1 = 1\n"
            "; trailing\n");
  // With no key or section following, the comment joins the trailing comments, ahead of those
  // already there.
  EXPECT_EQ(RemoveAndWrite(file, false, "B", "b1"),
            "; about A\n[A]\n; about a1\na1 = 1\n; about a2\na2 = 2\n; about B\n[B]\n; about b1\n"
            "; trailing\n");
  // Removing a section hands on its own comments and those of its keys, in file order, to the next
  // section.
  EXPECT_EQ(RemoveAndWrite(file, true, "A", nullptr),
            "; about A\n; about a1\n; about a2\n; about B\n[B]\n; about b1\nb1 = 1\n; trailing\n");
  // The last section has no successor, so its comments go to the trailing list.
  EXPECT_EQ(RemoveAndWrite(file, true, "B", nullptr),
            "; about A\n[A]\n; about a1\na1 = 1\n; about a2\na2 = 2\n; about B\n; about b1\n"
            "; trailing\n");
  // Without comment lists nothing is kept, so nothing moves.
  EXPECT_EQ(RemoveAndWrite(file, true, "A", nullptr, false), "[B]\nb1 = 1\n");
}

TEST(IniDocument, RemoveMissingAndCache) {
  Doc d = Parsed("[A]\nk = 1\n[B]\nk = 2\n");
  EXPECT_EQ(IniRemoveKey(d.get(), "A", "none"), 0);
  EXPECT_EQ(IniRemoveKey(d.get(), "none", "k"), 0);
  EXPECT_EQ(IniRemoveSection(d.get(), "none"), 0);
  EXPECT_EQ(Value(d.get(), "B", "k"), "2");  // B is now the last-found section
  // The removal must also forget the remembered section, or the next lookup would find an entry
  // that no longer exists.
  EXPECT_EQ(IniRemoveSection(d.get(), "b"), 1);
  EXPECT_EQ(Value(d.get(), "B", "k"), "<missing>");
  EXPECT_EQ(IniSetValue(d.get(), "B", "k", "3", 0), 1);
  // Setting the key again creates the section anew.
  EXPECT_EQ(Dump(d.get()), "[A]\nk=1\n[B]\nk=3\n");
}

// Each operation is run with the n-th allocation failing, for every n until it succeeds: it must
// report INI_E_NO_MEMORY and leave the document as it was (ASan reports any leak).
template <class Op>
void EveryAllocationFails(const std::string& text, Op op, int okResult) {
  for (long n = 0;; ++n) {
    // Each round starts from a fresh document, so that a failure in one round cannot influence the
    // next.
    Doc d = Parsed(text, INI_IN_DOUBLE_QUOTES | INI_IN_KEEP_COMMENTS);
    IniSetOutputFormat(d.get(), 80, 0, 0x2E | INI_OUT_COMMENTS);
    std::string before = Written(d.get());
    // Armed only after the setup and the reference output, so that n counts the allocations of the
    // operation alone; 0 makes the first one fail.
    IniTestFailAllocationsAfter(n);
    int rc = op(d.get());
    // Switching the counter off also tells whether the failure was hit, by a negative result. An
    // operation with three allocations hits it for n = 0, 1 and 2; at n = 3 it runs undisturbed,
    // must succeed, and ends the loop.
    bool reached = IniTestFailAllocationsAfter(-1) < 0;
    if (!reached) {
      ASSERT_EQ(rc, okResult);
      return;
    }
    // A failure the operation can work around (a lookup index) may still give success.
    if (rc == okResult) continue;
    ASSERT_EQ(rc, INI_E_NO_MEMORY) << "allocation " << n;
    ASSERT_EQ(Written(d.get()), before) << "allocation " << n;
  }
}

TEST(IniDocument, OutOfMemoryLeavesTheDocumentAsItWas) {
  // Both sections, all keys and the file's end carry comments, so the removals below have comment
  // lists to move and can fail halfway through that.
  const std::string file = "; c\n[A]\n; c1\nk = v\n; c2\nj = w\n[B]\n; b\nx = y\n; t\n";
  EveryAllocationFails(
      file, [](IniDocument* d) { return IniSetValue(d, "New", "k", "v", 0); }, 1);
  EveryAllocationFails(
      file, [](IniDocument* d) { return IniSetValue(d, "A", "k", "longer value", 0); }, 1);
  EveryAllocationFails(
      file, [](IniDocument* d) { return IniSetValue(d, "A", "new", "v", 0); }, 1);
  EveryAllocationFails(
      file, [](IniDocument* d) { return IniSetEscapedString(d, "A", "e", "a\tb"); }, 1);
  EveryAllocationFails(
      file, [](IniDocument* d) { return IniRenameSection(d, "A", "Z"); }, 1);
  EveryAllocationFails(
      file, [](IniDocument* d) { return IniRemoveKey(d, "A", "j"); }, 1);
  EveryAllocationFails(
      file, [](IniDocument* d) { return IniRemoveSection(d, "A"); }, 1);
  EveryAllocationFails(
      file,
      [](IniDocument* d) {
        // Starts as null so that free can be called in a round where no copy was handed out.
        char* copy = nullptr;
        int rc = IniGetStringDup(d, "A", "k", &copy);
        free(copy);
        return rc;
      },
      1);
}

TEST(IniDocument, OutOfMemoryInTheUnescapingGetter) {
  Doc d = Full();
  IniSetValue(d.get(), "A", "k", std::string(400, 'v').c_str(), 0);
  const char* text = "x";
  // The first allocation from here on fails, and the getter must then report it and reset the
  // preset text pointer to null.
  IniTestFailAllocationsAfter(0);
  EXPECT_EQ(IniGetUnescapedString(d.get(), "A", "k", &text), INI_E_NO_MEMORY);
  IniTestFailAllocationsAfter(-1);
  EXPECT_EQ(text, nullptr);
  // The failure must not stick: the same call now delivers the whole value.
  EXPECT_EQ(IniGetUnescapedString(d.get(), "A", "k", &text), 1);
  EXPECT_EQ(std::string(text), std::string(400, 'v'));
}

TEST(IniDocument, OutOfMemoryWhileParsingStopsCleanly) {
  std::string file;
  for (int s = 0; s < 20; ++s) {
    file += "; about " + std::to_string(s) + "\n[S" + std::to_string(s) + "]\n";
    // The suffixes cycle through Line0001, Line0002 and Line0003, so the reader also has pieces to
    // join: it appends continuation keys to a preceding piece 1 whatever their base key, which
    // makes k0, k1 and k2 one entry.
    for (int k = 0; k < 20; ++k)
      file += "k" + std::to_string(k) + " Line000" + std::to_string(k % 3 + 1) + " = v\n";
  }
  file += std::string(3000, 'x') + " = long\n";
  int failures = 0;
  for (long n = 0;; ++n) {
    Doc d = Full();
    IniSetInputFlags(d.get(), INI_IN_DOUBLE_QUOTES | INI_IN_KEEP_COMMENTS);
    IniTestFailAllocationsAfter(n);
    int rc = Parse(d.get(), file);
    // A result that is not negative means that parsing needed no more than n allocations, so it
    // must have succeeded, and all failure points have been tried.
    if (IniTestFailAllocationsAfter(-1) >= 0) {
      ASSERT_EQ(rc, 0);
      break;
    }
    if (rc == 0) continue;  // the failed allocation was a lookup index, which is optional
    ASSERT_EQ(rc, INI_E_NO_MEMORY) << n;
    ++failures;
  }
  // Keeps the test from passing emptily: if the reader's allocations were not counted, the loop
  // would end at n = 0 without a single failure.
  EXPECT_GT(failures, 100);
}

}  // namespace
