// Writing: line formats, typed values, escapes, splitting into continuation pieces, output flags,
// names and values that must read back unchanged, the "(null)" section, sinks and streams.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ini/tests/IniTestSupport.h"

using namespace initest;

namespace {

// Splits at '\n' and drops the terminators; a blank line comes back as an empty string. The text
// must end in '\n', because the next start is taken as one past the newline found. "[S]\n\n" gives
// "[S]" and "".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// The settings a document is written with.
struct Format {
  // A negative width means no limit, so values are never split.
  int width = INI_DEFAULT_LINE_WIDTH;
  // 0 cuts pieces purely by length; a character makes each cut fall after its last occurrence that
  // fits.
  int split = 0;
  unsigned flags = INI_DEFAULT_OUTPUT_FLAGS;
  unsigned input = INI_DEFAULT_INPUT_FLAGS;
  // Picks Full() or CommentFree() in Make, which also decides whether a blank line follows the
  // last section.
  bool comments = false;
};

// The settings go in before any content because the setters check names against the input flags in
// force when they are called.
Doc Make(const Format& f) {
  Doc d = f.comments ? Full() : CommentFree();
  IniSetOutputFormat(d.get(), f.width, f.split, f.flags);
  IniSetInputFlags(d.get(), f.input);
  return d;
}

// Writes d, reads the bytes back into a document made with the same settings and expects the same
// sections, keys and values, and the same bytes when that is written again.
void ExpectRoundTrip(IniDocument* d, const Format& f) {
  // A failed ASSERT here leaves only this helper, and the calling test carries on. Comparing dumps
  // proves the content survived; writing the second document again proves the output is stable.
  // The format passed in must match the settings d already has, or the second write would be laid
  // out differently.
  int rc = 0;
  std::string bytes = Written(d, &rc);
  ASSERT_EQ(rc, 0);
  Doc back = Make(f);
  ASSERT_EQ(Parse(back.get(), bytes), 0);
  EXPECT_EQ(Dump(back.get()), Dump(d)) << bytes;
  EXPECT_EQ(Written(back.get()), bytes);
}

TEST(IniWriter, DefaultFormat) {
  Doc full = Parsed("[A]\nk = v\n");
  EXPECT_EQ(IniSetUInt(full.get(), "A", "k", 5), 1);
  EXPECT_EQ(Written(full.get()), "[A]\nk = 5\n\n");
  // Without comment lists no blank line follows the last section.
  Doc free = Parsed("[A]\nk = v\n[B]\nj = w\n", INI_DEFAULT_INPUT_FLAGS, false);
  EXPECT_EQ(IniSetUInt(free.get(), "A", "k", 5), 1);
  EXPECT_EQ(Written(free.get()), "[A]\nk = 5\n\n[B]\nj = w\n");
}

// Doubles are written with 14 digits after the point, so 0.5 becomes 5.00000000000000e-01. The
// padding of "  padded  " is lost even through the quoted setter, and a null quoted string is
// stored as an empty one. The integer values are the largest unsigned and the smallest signed
// 32-bit numbers.
TEST(IniWriter, TypedValues) {
  Format f;
  Doc d = Make(f);
  IniSetBool(d.get(), "T", "yes", 1);
  IniSetBool(d.get(), "T", "no", 0);
  IniSetDouble(d.get(), "T", "half", 0.5);
  IniSetDouble(d.get(), "T", "big", -1.25e300);
  IniSetUInt(d.get(), "T", "u", 4294967295u);
  IniSetInt(d.get(), "T", "i", INT32_MIN);
  IniSetQuotedString(d.get(), "T", "q", "  padded  ");
  IniSetQuotedString(d.get(), "T", "nullq", nullptr);
  IniSetValue(d.get(), "T", "plain", "  padded  ", 0);
  EXPECT_EQ(
      Written(d.get()),
      "[T]\nyes = True\nno = False\nhalf = 5.00000000000000e-01\nbig = -1.25000000000000e+300\n"
      "u = 4294967295\ni = -2147483648\nq = \"padded\"\nnullq = \"\"\nplain = padded\n");
  double x = 0;
  EXPECT_EQ(IniGetDouble(d.get(), "T", "half", &x), 1);
  EXPECT_EQ(x, 0.5);
  EXPECT_EQ(Value(d.get(), "T", "q"), "padded");
  ExpectRoundTrip(d.get(), f);
}

TEST(IniWriter, EscapedStrings) {
  Doc d = CommentFree();
  // Tab and newline have short escapes, while 0x01, carriage return and 0x7f come out in the \x
  // form with two lower-case hex digits. The quote and the backslash must be escaped too, or the
  // reader could not tell them from the closing quote and the start of an escape.
  const std::string value = std::string("a\tb\nc\"d\\e") + '\x01' + "\r\x7f end";
  ASSERT_EQ(IniSetEscapedString(d.get(), "S", "k", value.c_str()), 1);
  EXPECT_EQ(Written(d.get()), "[S]\nk = \"a\\tb\\nc\\\"d\\\\e\\x01\\x0d\\x7f end\"\n");
  const char* text = nullptr;
  ASSERT_EQ(IniGetUnescapedString(d.get(), "S", "k", &text), 1);
  EXPECT_EQ(std::string(text), value);
  // The first check unescapes what the setter stored; this one does so after a trip through the
  // file text.
  Doc back = Parsed(Written(d.get()));
  ASSERT_EQ(IniGetUnescapedString(back.get(), "S", "k", &text), 1);
  EXPECT_EQ(std::string(text), value);
  EXPECT_EQ(IniSetEscapedString(d.get(), "S", "n", nullptr), 1);
  EXPECT_EQ(Value(d.get(), "S", "n"), "");
}

TEST(IniWriter, LongValuesAreSplitIntoPieces) {
  Format f;
  Doc d = Make(f);
  std::string value;
  // The commas are there for the split-character part below. Cutting to exactly 200 characters
  // gives pieces of 67, 67 and 66.
  for (int i = 0; value.size() < 200; ++i) value += "item" + std::to_string(i) + ",";
  value.resize(200);
  ASSERT_EQ(IniSetValue(d.get(), "S", "k", value.c_str(), 0), 1);
  std::vector<std::string> lines = Lines(Written(d.get()));
  ASSERT_EQ(lines.size(), 4u);
  // "k Line0001 = " takes 13 of the 80 columns: 1 for the key and 12 for " Line0001" and " = ".
  // That leaves 80 - 1 - 12 = 67 for the value.
  EXPECT_EQ(lines[1], "k Line0001 = " + value.substr(0, 67));
  EXPECT_EQ(lines[2], "k Line0002 = " + value.substr(67, 67));
  EXPECT_EQ(lines[3], "k Line0003 = " + value.substr(134));
  EXPECT_EQ(lines[1].size(), 80u);
  ExpectRoundTrip(d.get(), f);

  // With a split character each piece ends after the last one within its 67 characters.
  f.split = ',';
  IniSetOutputFormat(d.get(), f.width, f.split, f.flags);
  lines = Lines(Written(d.get()));
  ASSERT_GE(lines.size(), 4u);
  // Skips the header at index 0 and the last piece, which ends where the value ends and need not
  // end in a comma.
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    EXPECT_LE(lines[i].size(), 80u);
    EXPECT_EQ(lines[i].back(), ',') << lines[i];
  }
  ExpectRoundTrip(d.get(), f);

  // Without spaces around '=' a full piece line is two characters shorter.
  f.split = 0;
  f.flags = INI_DEFAULT_OUTPUT_FLAGS & ~INI_OUT_SPACED;
  IniSetOutputFormat(d.get(), f.width, f.split, f.flags);
  lines = Lines(Written(d.get()));
  // The room for a piece is still worked out as if the spaces were there, so it stays at 67 and
  // the full line has 78 characters.
  EXPECT_EQ(lines[1], "k Line0001=" + value.substr(0, 67));
  ExpectRoundTrip(d.get(), f);

  // No limit: never split.
  IniSetOutputFormat(d.get(), -1, 0, INI_DEFAULT_OUTPUT_FLAGS);
  EXPECT_EQ(Written(d.get()), "[S]\nk = " + value + "\n");
}

TEST(IniWriter, QuotedPiecesAndFiveDigitPieceNumbers) {
  Format f;
  f.width = 30;  // pieces of 30-3-12-2 = 13
  Doc d = Make(f);
  // 40 characters make three pieces of 13 and a last one of 1. A full line is 15 characters of key
  // part plus 15 of quoted text, which is exactly the width of 30.
  std::string value(40, 'q');
  ASSERT_EQ(IniSetQuotedString(d.get(), "S", "key", value.c_str()), 1);
  std::vector<std::string> lines = Lines(Written(d.get()));
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[1], "key Line0001 = \"" + value.substr(0, 13) + "\"");
  EXPECT_EQ(lines[4], "key Line0004 = \"" + value.substr(39) + "\"");
  ExpectRoundTrip(d.get(), f);

  f.width = 14;  // one character per piece
  Doc m = Make(f);
  // 14 - 1 - 12 leaves one character, so 12000 characters need 12000 pieces. From piece 10000 on
  // the number grows to five digits, and such a line has 15 characters, one over the width. The
  // round trip shows that the reader joins these pieces as well.
  ASSERT_EQ(IniSetValue(m.get(), "S", "m", std::string(12000, 'm').c_str(), 0), 1);
  lines = Lines(Written(m.get()));
  EXPECT_EQ(lines.back(), "m Line12000 = m");
  ExpectRoundTrip(m.get(), f);
}

// An entry has to be split only when its whole line is too long. "short" has no room for pieces at
// width 16 either (5 + 12 = 17), but "short = x" fits as it stands and goes out. The error comes
// up when the writer reaches "abcd", so the sink has already received the lines before it.
TEST(IniWriter, LineWidthWithoutRoomForAPiece) {
  Doc d = CommentFree();
  IniSetValue(d.get(), "S", "short", "x", 0);
  IniSetValue(d.get(), "S", "abcd", std::string(30, 'v').c_str(), 0);
  IniSetOutputFormat(d.get(), 16, 0, INI_DEFAULT_OUTPUT_FLAGS);  // 16 <= 4 + 12
  std::vector<std::string> seen;
  auto sink = [](void* user, const char* line) {
    static_cast<std::vector<std::string>*>(user)->push_back(line);
    return 0;
  };
  EXPECT_EQ(IniWrite(d.get(), sink, &seen), INI_E_LINE_WIDTH);
  EXPECT_EQ(seen, (std::vector<std::string>{"[S]", "short = x"}));
  // 17 - 4 - 12 leaves one character per piece, the least that works.
  IniSetOutputFormat(d.get(), 17, 0, INI_DEFAULT_OUTPUT_FLAGS);
  EXPECT_EQ(IniWrite(d.get(), sink, &seen), 0);
  // Quoted entries need two more.
  IniSetQuotedString(d.get(), "S", "abcd", std::string(30, 'v').c_str());
  EXPECT_EQ(IniWrite(d.get(), sink, &seen), INI_E_LINE_WIDTH);
  // 19 - 4 - 12 - 2 again leaves one character; at 17 the two quotes had no room.
  IniSetOutputFormat(d.get(), 19, 0, INI_DEFAULT_OUTPUT_FLAGS);
  EXPECT_EQ(IniWrite(d.get(), sink, &seen), 0);
}

TEST(IniWriter, BlanksAtCutPointsSurvive) {
  Doc d = CommentFree();
  // Cut points fall on blanks and on quote characters: such pieces go out quoted.
  std::string value = std::string(20, 'a') + "   " + std::string(14, 'b') + "\"" +
                      std::string(16, 'c') + "\"" + std::string(10, ' ') + "end";
  ASSERT_EQ(IniSetValue(d.get(), "S", "k", value.c_str(), 0), 1);
  for (int width : {30, 31, 32, 33, 35, 40}) {
    for (int split : {0, (int)' ', (int)'"'}) {
      IniSetOutputFormat(d.get(), width, split, INI_DEFAULT_OUTPUT_FLAGS);
      std::string bytes = Written(d.get());
      // The added quotes count towards the width, so a quoted piece has to hold less of the value.
      for (const std::string& line : Lines(bytes)) EXPECT_LE(line.size(), (size_t)width) << line;
      Doc back = Parsed(bytes);
      EXPECT_EQ(Value(back.get(), "S", "k"), value) << "width " << width << " split " << split;
    }
  }
}

TEST(IniWriter, RefusesWhatCannotBeReadBack) {
  // Each entry would read back as something else: a blank name, a ']' that closes the header
  // early, a line break, a '=' that ends the key early, a key that looks like a comment or a
  // header, or one that looks like a continuation key. "k Line7 " shows that the last check
  // ignores trailing blanks and does not need four digits.
  struct Case {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {"", "k", "v"},
      {"S", "", "v"},
      {"   ", "k", "v"},
      {"S", " \t", "v"},
      {"a]b", "k", "v"},
      {"a\nb", "k", "v"},
      {"S", "a=b", "v"},
      {"S", "a\rb", "v"},
      {"S", "; c", "v"},
      {"S", " [x]", "v"},
      {"S", "k Line0001", "v"},
      {"S", "k Line7 ", "v"},
      {"S", "k", "line\nbreak"},
      {"S", "k", "cr\rhere"},
      {nullptr, "k", "v"},
      {"S", nullptr, "v"},
  };
  for (const Case& c : cases) {
    Doc d = CommentFree();
    EXPECT_EQ(IniSetValue(d.get(), c.section, c.key, c.value, 0), INI_E_NAME)
        << (c.section ? c.section : "null") << "/" << (c.key ? c.key : "null");
    // The check comes before anything is stored, so a refused call does not leave an empty section
    // behind.
    EXPECT_EQ(IniGetSectionCount(d.get()), 0);
  }
  Format f;
  Doc d = Make(f);
  EXPECT_EQ(IniSetValue(d.get(), "S", "a:b", "v", 0), 1);  // ':' only separates with INI_IN_COLON
  ExpectRoundTrip(d.get(), f);
  // The key has to go before ':' becomes a separator, since "a:b = v" would then read back under
  // the key "a".
  IniRemoveKey(d.get(), "S", "a:b");
  f.input = INI_IN_COLON | INI_IN_DOUBLE_QUOTES;
  IniSetInputFlags(d.get(), f.input);
  EXPECT_EQ(IniSetValue(d.get(), "S", "c:d", "v", 0), INI_E_NAME);
  // Names that are fine as they are.
  EXPECT_EQ(IniSetValue(d.get(), "[x", "k]", "v;w=x", 0), 1);
  EXPECT_EQ(IniSetValue(d.get(), "S", "k Line", "v", 0), 1);
  EXPECT_EQ(IniSetValue(d.get(), "S", "k Linex1", "v", 0), 1);
  ExpectRoundTrip(d.get(), f);
}

// The reader strips one pair of quotes of each kind its flags name, so a value that already wears
// such a pair gets a second one: "x" becomes ""x"". Double quotes are used when the reader strips
// them, otherwise single ones. A lone or unmatched quote is not a pair and stays bare. The empty
// value needs quotes unless INI_IN_EMPTY_VALUES is set, and the blank one is trimmed to empty
// first.
TEST(IniWriter, ValuesTheReaderWouldChangeAreQuoted) {
  struct Case {
    unsigned input;
    const char* expected;
  } cases[] = {
      {INI_IN_DOUBLE_QUOTES,
       "[S]\nempty = \"\"\nblank = \"\"\ndq = \"\"x\"\"\nsq = 'y'\none = \"\nhalf = \"z\n"},
      {INI_IN_DOUBLE_QUOTES | INI_IN_SINGLE_QUOTES,
       "[S]\nempty = \"\"\nblank = \"\"\ndq = \"\"x\"\"\nsq = \"'y'\"\none = \"\nhalf = \"z\n"},
      {INI_IN_SINGLE_QUOTES,
       "[S]\nempty = ''\nblank = ''\ndq = \"x\"\nsq = ''y''\none = \"\nhalf = \"z\n"},
      {INI_IN_EMPTY_VALUES | INI_IN_DOUBLE_QUOTES,
       "[S]\nempty = \nblank = \ndq = \"\"x\"\"\nsq = 'y'\none = \"\nhalf = \"z\n"},
  };
  for (const Case& c : cases) {
    Format f;
    f.input = c.input;
    Doc d = Make(f);
    IniSetValue(d.get(), "S", "empty", "", 0);
    IniSetValue(d.get(), "S", "blank", "   ", 0);
    IniSetValue(d.get(), "S", "dq", "\"x\"", 0);
    IniSetValue(d.get(), "S", "sq", "'y'", 0);
    IniSetValue(d.get(), "S", "one", "\"", 0);
    IniSetValue(d.get(), "S", "half", "\"z", 0);
    EXPECT_EQ(Written(d.get()), c.expected) << c.input;
    ExpectRoundTrip(d.get(), f);
  }
}

// Two kinds of "(null)" section exist: one a setter creates, written with a header, and one the
// reader creates for keys before the first header, written without. Mixing them up would move keys
// or lose them on the next read.
TEST(IniWriter, NullSectionMadeBySetterStaysApart) {
  Format f;
  f.comments = true;
  Doc d = Make(f);
  IniSetValue(d.get(), "A", "a", "1", 0);
  IniSetValue(d.get(), "(null)", "n", "2", 0);
  EXPECT_EQ(Written(d.get()), "[A]\na = 1\n\n[(null)]\nn = 2\n\n");
  ExpectRoundTrip(d.get(), f);
  Format colon = f;
  colon.input = INI_IN_COLON | INI_IN_DOUBLE_QUOTES;
  ExpectRoundTrip(d.get(), colon);
  // First in the document it is still written with its header, so that a default read keeps it.
  Doc first = Make(f);
  IniSetValue(first.get(), "(null)", "n", "2", 0);
  EXPECT_EQ(Written(first.get()), "[(null)]\nn = 2\n\n");
  ExpectRoundTrip(first.get(), f);

  // The reader's section for keys before the first header goes out as it came in.
  Doc read = Parsed("top = 1\n[A]\na = 2\n", INI_IN_COLON | INI_IN_DOUBLE_QUOTES);
  // The name finds the reader's own section, so the new key joins "top" above [A] and no second
  // section is made.
  IniSetValue(read.get(), "(null)", "more", "3", 0);
  EXPECT_EQ(Written(read.get()), "top = 1\nmore = 3\n\n[A]\na = 2\n\n");
  ExpectRoundTrip(read.get(), colon);
}

TEST(IniWriter, StrayContinuationKeyAfterASplitValue) {
  // "stray Line0002" was read as a key of its own; writing the long value before it in pieces would
  // make the next read join it into that value.
  Doc d = Parsed("[S]\nlong = " + std::string(100, 'x') + "\nstray Line0002 = y\n");
  // Makes sure the stray key was not joined on the first read; otherwise the round trip would
  // prove nothing. The line for "long" has 107 characters, over the default width, so it is a
  // candidate for splitting.
  ASSERT_EQ(IniGetKeyCount(d.get(), "S"), 2);
  Format f;
  f.comments = true;
  ExpectRoundTrip(d.get(), f);
}

TEST(IniWriter, KeysThePiecesCouldBeConfusedWithGoOutWhole) {
  Format f;
  f.comments = true;
  f.width = 30;
  const std::string longValue(60, 'v');
  // A key holding " Line": its piece keys would not read as continuation keys.
  Doc d = Make(f);
  // 30 - 8 - 12 = 10 characters per piece would fit, so lack of room is not the reason. The entry
  // goes out as one line of 71 characters, since reading back correctly outranks the width.
  ASSERT_EQ(IniSetValue(d.get(), "S", "a Line b", longValue.c_str(), 0), 1);
  EXPECT_EQ(Written(d.get()), "[S]\na Line b = " + longValue + "\n\n");
  ExpectRoundTrip(d.get(), f);
  // Another entry already has a piece key of this key.
  Doc stray = Make(f);
  // The stray key comes first, with no value before it to join, and so stays a key. Splitting x
  // would write a second "x Line0002".
  ASSERT_EQ(Parse(stray.get(), "[S]\nx Line0002 = y\nx = " + longValue + "\n"), 0);
  ASSERT_EQ(IniGetKeyCount(stray.get(), "S"), 2);
  EXPECT_EQ(Written(stray.get()), "[S]\nx Line0002 = y\nx = " + longValue + "\n\n");
  ExpectRoundTrip(stray.get(), f);
  // Pieces that would need quotes the input flags do not strip.
  f.input = 0;
  Doc bare = Make(f);
  // A piece holds 30 - 1 - 12 = 17 characters, so the first cut falls exactly between the a's and
  // the blanks. With no quote flags, added quotes would be read as part of the value.
  ASSERT_EQ(IniSetValue(bare.get(), "S", "k",
                        (std::string(17, 'a') + "   " + std::string(20, 'b')).c_str(), 0),
            1);
  EXPECT_EQ(Lines(Written(bare.get())).size(), 3u);  // header, entry, blank
  ExpectRoundTrip(bare.get(), f);
}

TEST(IniWriter, FirstLineThatLooksLikeAByteOrderMark) {
  Format f;
  f.input = INI_IN_COLON | INI_IN_DOUBLE_QUOTES;
  for (const std::string key : {"\xEF\xBB\xBFkey", "\xFF\xFEkey", "\xFE\xFFkey"}) {
    Doc d = Make(f);
    // The leading newline keeps these bytes off the start of the input, where they would be taken
    // for a mark. Written out, the key lands on the first line, so the writer puts a real UTF-8
    // mark before it for the reader to remove instead of the key's own bytes.
    ASSERT_EQ(Parse(d.get(), "\n" + key + " = v\n[A]\nx = 1\n"), 0);
    EXPECT_EQ(Value(d.get(), "(null)", key.c_str()), "v");
    EXPECT_EQ(Written(d.get()), "\xEF\xBB\xBF" + key + " = v\n\n[A]\nx = 1\n");
    ExpectRoundTrip(d.get(), f);
  }
}

TEST(IniWriter, OutputFlagsAndLayout) {
  const std::string file = "; head\n[A]\n; c\nk = v\n\n[B]\nx = 1\n; tail\n";
  Doc d = Parsed(file, INI_IN_DOUBLE_QUOTES | INI_IN_KEEP_COMMENTS);
  IniSetValue(d.get(), "New", "n", "1", 0);
  IniSetValue(d.get(), "Newer", "n", "2", 0);
  // Sections added by setters follow the ones that were read, in the order they were made, and the
  // comment at the end of the file stays behind them all.
  IniSetOutputFormat(d.get(), 80, 0, INI_DEFAULT_OUTPUT_FLAGS | INI_OUT_COMMENTS | INI_OUT_BOM);
  EXPECT_EQ(
      Written(d.get()),
      "\xEF\xBB\xBF; head\n[A]\n; c\nk = v\n\n[B]\nx = 1\n\n[New]\nn = 1\n\n[Newer]\nn = 2\n\n"
      "; tail\n");
  // With no flags, the comments, the mark and the spaces around '=' go. The layout of sections and
  // blank lines stays.
  IniSetOutputFormat(d.get(), 80, 0, 0);
  EXPECT_EQ(Written(d.get()), "[A]\nk=v\n\n[B]\nx=1\n\n[New]\nn=1\n\n[Newer]\nn=2\n\n");
}

TEST(IniWriter, RoundTripThroughSetters) {
  for (bool comments : {true, false}) {
    for (int width : {-1, 30, 80}) {
      Format f;
      f.comments = comments;
      f.width = width;
      // At width 30 the comma is the split character, but the 300 L's contain none, so this also
      // covers splitting a value in which it never occurs.
      f.split = width == 30 ? ',' : 0;
      Doc d = Make(f);
      IniSetValue(d.get(), "General", "name", "robot controller", 0);
      IniSetQuotedString(d.get(), "General", "quoted", "  inner \"quotes\" kept ");
      IniSetEscapedString(d.get(), "General", "escaped", "tab\there\nnew line \\ \"q\"");
      IniSetValue(d.get(), "General", "list", "a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q",
                  0);
      IniSetInt(d.get(), "Numbers", "neg", -42);
      IniSetUInt(d.get(), "Numbers", "max", 4294967295u);
      IniSetDouble(d.get(), "Numbers", "pi", 3.14159265358979);
      IniSetBool(d.get(), "Numbers", "flag", 1);
      IniSetValue(d.get(), "(null)", "orphan", "x", 0);
      IniSetValue(d.get(), "Odd [name", "k]ey", "v = w ; x", 0);
      IniSetValue(d.get(), "Odd [name", "empty", "", 0);
      IniSetValue(d.get(), "Odd [name", "wrapped", "\"  both  \"", 0);
      IniSetValue(d.get(), "Long", "text", std::string(300, 'L').c_str(), 0);
      IniSetValue(d.get(), "Long", "spaced", "a    b    c    d    e    f    g    h    i    j", 0);
      ExpectRoundTrip(d.get(), f);
    }
  }
}

// A negative sink result stops the writing and is returned as it is; other results let it go on,
// and the last one is returned. The document makes three calls: header, entry and the blank line
// after the section. Starting the counter at 10 steps past the stop value of 2 and ends at 13.
TEST(IniWriter, SinkResults) {
  Doc d = Parsed("[A]\nk = v\n");
  EXPECT_EQ(IniWrite(d.get(), nullptr, nullptr), INI_E_INVALID);
  int calls = 0;
  auto stopAtSecond = [](void* user, const char*) {
    return ++*static_cast<int*>(user) == 2 ? -77 : 5;
  };
  EXPECT_EQ(IniWrite(d.get(), stopAtSecond, &calls), -77);
  EXPECT_EQ(calls, 2);
  calls = 10;
  EXPECT_EQ(IniWrite(d.get(), stopAtSecond, &calls), 5);  // the last sink result
  EXPECT_EQ(calls, 13);
}

TEST(IniWriter, RewriteStream) {
  Doc d = Parsed("[A]\nk = v\n");
  TempDir dir;
  const std::string path = dir / "r.ini";
  WriteFile(path, "old content that is longer than the new one\n");
  FILE* f = fopen(path.c_str(), "r+");
  EXPECT_EQ(IniRewriteStream(d.get(), f, 0), INI_E_STREAM);  // safe save is on by default
  EXPECT_EQ(IniRewriteStream(d.get(), nullptr, 0), INI_E_INVALID);
  // Passing only INI_OUT_SPACED drops the safe-save flag, which made the same call fail above.
  IniSetOutputFormat(d.get(), 80, 0, INI_OUT_SPACED);
  EXPECT_EQ(IniRewriteStream(d.get(), f, 0), 0);
  // The file is read by its path while f is still open, so the call must have flushed its output.
  // The longer old content must be gone completely.
  EXPECT_EQ(ReadFile(path), "[A]\nk = v\n\n");
  // With 1 as the last argument the existing content is kept and the document is written after it.
  EXPECT_EQ(IniRewriteStream(d.get(), f, 1), 0);
  EXPECT_EQ(ReadFile(path), "[A]\nk = v\n\n[A]\nk = v\n\n");
  fclose(f);
  // A stream whose file cannot be truncated.
  FILE* ro = fopen(path.c_str(), "r");
  EXPECT_EQ(IniRewriteStream(d.get(), ro, 0), INI_E_STREAM);
  fclose(ro);
  char buf[64];
  // A memory stream has no file descriptor behind it, hence a different error from the read-only
  // file.
  FILE* mem = fmemopen(buf, sizeof buf, "w");
  EXPECT_EQ(IniRewriteStream(d.get(), mem, 0), INI_E_ACCESS);
  fclose(mem);
}

TEST(IniWriter, StreamWriteFailure) {
  Doc d = Parsed("[A]\nk = " + std::string(5000, 'v') + "\n");
  // With no width limit the value stays on one line of over 5000 characters. Writes to /dev/full
  // fail for lack of space, but a FILE buffers, so the error may appear only when the buffer is
  // flushed.
  IniSetOutputFormat(d.get(), -1, 0, INI_DEFAULT_OUTPUT_FLAGS);
  FILE* full = fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(IniWriteStream(d.get(), full), INI_E_WRITE);
  fclose(full);
}

}  // namespace
