// Reading INI text: line breaks, byte-order marks, long lines, headers, separators, quotes, unique
// names, keys before the first header, continuation pieces, comments, files and streams.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

#include "ini/tests/IniTestSupport.h"

using namespace initest;

namespace {

// Sections, keys, values and line numbers.
std::string DumpWithLines(IniDocument* d) {
  std::string out;
  // Positions count from 1, while values and line numbers are looked up by section and key name. A
  // repeated name would therefore report the entry that the lookup finds, so this dump suits
  // documents with unique names.
  for (int i = 1; i <= IniGetSectionCount(d); ++i) {
    const char* name = nullptr;
    IniGetSectionNameAt(d, i, &name);
    std::string s = name;
    out += "[" + s + "]@" + std::to_string(IniGetSectionLine(d, s.c_str())) + "\n";
    for (int k = 1; k <= IniGetKeyCount(d, s.c_str()); ++k) {
      const char* key = nullptr;
      const char* value = nullptr;
      IniGetKeyNameAt(d, s.c_str(), k, &key);
      IniGetValueAt(d, s.c_str(), k, &value);
      out += std::string(key) + "=" + value + "@" +
             std::to_string(IniGetKeyLine(d, s.c_str(), key)) + "\n";
    }
  }
  return out;
}

TEST(IniReader, LineBreaksOfAnyKindGiveTheSameDocument) {
  const std::string lf = "[A]\nx = 1\n\n[B]\ny = 2\nz = 3";
  std::string crlf, cr, nul;
  for (char c : lf) {
    crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    cr += c == '\n' ? '\r' : c;
    // The zero byte is appended as a single char, so it becomes part of the string instead of
    // ending it.
    nul += c == '\n' ? '\0' : c;
  }
  const std::string expected = "[A]@1\nx=1@2\n[B]@4\ny=2@5\nz=3@6\n";
  EXPECT_EQ(DumpWithLines(Parsed(lf).get()), expected);
  EXPECT_EQ(DumpWithLines(Parsed(crlf).get()), expected);
  EXPECT_EQ(DumpWithLines(Parsed(cr).get()), expected);
  EXPECT_EQ(DumpWithLines(Parsed(nul).get()), expected);
  // LF CR is one break too; CR CR and LF LF are two.
  EXPECT_EQ(DumpWithLines(Parsed("[A]\n\rx = 1\r\ry = 2\n\nz = 3").get()),
            "[A]@1\nx=1@2\ny=2@4\nz=3@6\n");
}

TEST(IniReader, LastLineWithoutBreak) {
  for (size_t length : {1u, 200u, 255u, 256u, 511u, 512u, 2083u, 2084u, 2085u, 10000u}) {
    std::string key = "k";
    // The key and separator take four characters: length 200 gives 196 letters. Length 1 is too
    // short for an entry, so it falls back to one letter and the five-character line "k = v".
    std::string value(length - 1 >= 4 ? length - 4 : 1, 'v');
    std::string last = key + " = " + value;
    last.resize(std::max<size_t>(last.size(), 5));
    Doc d = Parsed("[A]\n" + last);
    EXPECT_EQ(Value(d.get(), "A", "k"), last.substr(4)) << length;
  }
  // Empty input is a successful parse, not a no-op: the section set beforehand must be gone
  // afterwards.
  Doc empty = Full();
  IniSetValue(empty.get(), "old", "k", "v", 0);
  EXPECT_EQ(Parse(empty.get(), ""), 0);
  EXPECT_EQ(IniGetSectionCount(empty.get()), 0);
}

TEST(IniReader, ByteOrderMarks) {
  Doc d = Parsed("\xEF\xBB\xBF[A]\nk = v\n");
  EXPECT_EQ(Dump(d.get()), "[A]\nk=v\n");
  EXPECT_EQ(IniGetSectionLine(d.get(), "A"), 1);
  // Lengths are given explicitly because some of these marks hold zero bytes, which would
  // otherwise end the string early.
  const std::string refused[] = {std::string("\xFF\xFE[A]\n", 5), std::string("\xFE\xFF\0[", 4),
                                 std::string("\xFF\xFE\0\0", 4), std::string("\0\0\xFE\xFF", 4),
                                 std::string("\xFF\xFE", 2)};
  for (const std::string& text : refused) {
    EXPECT_EQ(Parse(d.get(), text), INI_E_UNICODE_BOM);
    EXPECT_EQ(Dump(d.get()), "[A]\nk=v\n");  // the previous content stays
  }
  // Short inputs that only start like a mark are text.
  EXPECT_EQ(Parse(d.get(), "\xEF\xBB"), 0);
  // One byte of a two-byte mark, then three bytes of a four-byte one: neither is complete, so
  // neither is refused.
  EXPECT_EQ(Parse(d.get(), "\xFF"), 0);
  EXPECT_EQ(Parse(d.get(), std::string("\0\0\xFE", 3)), 0);
}

TEST(IniReader, LongLinesAreReadWhole) {
  for (size_t n : {10000u, 1u << 20}) {
    std::string value(n, 'x');
    // A semicolon inside a value is data. Placed halfway, it would cut the value in two if it were
    // taken for the start of a comment.
    value[n / 2] = ';';
    Doc d = Parsed("[A]\nk = " + value + "\nnext = 1\n");
    EXPECT_EQ(Value(d.get(), "A", "k"), value);
    EXPECT_EQ(IniGetKeyLine(d.get(), "A", "next"), 3);
  }
}

TEST(IniReader, Headers) {
  struct Case {
    const char* line;
    const char* section;  // null: malformed
  } cases[] = {
      {"[A]", "A"},           {"  [  Blank Name  ]  trailing text", "Blank Name"},
      {"[a]b]", "a"},         {"[[x]", "[x"},
      {"[]", nullptr},        {"[   ]", nullptr},
      {"[no close", nullptr},
  };
  for (const Case& c : cases) {
    Doc d = Parsed(std::string("; lead\n") + c.line + "\nk = v\n");
    if (c.section != nullptr) {
      EXPECT_EQ(Value(d.get(), c.section, "k"), "v") << c.line;
      EXPECT_EQ(IniGetFirstBadLine(d.get()), -1) << c.line;
    } else {
      EXPECT_EQ(IniGetSectionCount(d.get()), 0) << c.line;
      EXPECT_EQ(IniGetFirstBadLine(d.get()), 2) << c.line;
    }
  }
}

TEST(IniReader, EntriesAndSeparators) {
  struct Case {
    unsigned flags;
    const char* line;
    const char* key;  // null: malformed
    const char* value;
  } cases[] = {
      {0x02, "k = v = w", "k", "v = w"}, {0x02, "k=v;not a comment", "k", "v;not a comment"},
      {0x02, "k: v", nullptr, nullptr},  {0x02, "url = http://host:80", "url", "http://host:80"},
      {0x0A, "k: v", "k", "v"},          {0x0A, "k := v", "k", "v"},
      {0x0A, "k : = v", "k", "= v"},     {0x0A, "a=b:c", "a", "b:c"},
      {0x0A, "a:b=c", "a", "b=c"},       {0x02, "k =", nullptr, nullptr},
      {0x03, "k =   ", "k", ""},         {0x02, "= v", nullptr, nullptr},
      {0x02, "   ", nullptr, nullptr},   {0x02, "just text", nullptr, nullptr},
  };
  // The first separator found splits the line: under 0x0A, "a:b=c" gives key "a" and value "b=c".
  // In "k := v" the adjoining '=' is swallowed with the colon, but in "k : = v" the blank between
  // them leaves '=' in the value. A line of blanks alone counts as malformed.
  for (const Case& c : cases) {
    Doc d = Parsed(std::string("[S]\n") + c.line + "\n", c.flags);
    if (c.key != nullptr) {
      EXPECT_EQ(Value(d.get(), "S", c.key), c.value) << c.line;
      EXPECT_EQ(IniGetFirstBadLine(d.get()), -1) << c.line;
    } else {
      EXPECT_EQ(IniGetKeyCount(d.get(), "S"), 0) << c.line;
      EXPECT_EQ(IniGetFirstBadLine(d.get()), 2) << c.line;
    }
  }
  // Only the first malformed line is recorded.
  Doc d = Parsed("[S]\nbad\nk = v\nworse\n");
  EXPECT_EQ(IniGetFirstBadLine(d.get()), 2);
  EXPECT_EQ(Parse(d.get(), "[S]\n"), 0);
  EXPECT_EQ(IniGetFirstBadLine(d.get()), -1);
}

TEST(IniReader, Quotes) {
  struct Case {
    unsigned flags;
    const char* value;
    const char* stored;
  } cases[] = {
      {0x02, "\" spaced \"", " spaced "},
      {0x02, "\"one end", "\"one end"},
      {0x02, "one end\"", "one end\""},
      {0x02, "\"\"", ""},
      {0x02, "\"", "\""},
      {0x02, "\"in\"side\"", "in\"side"},
      {0x02, "'single'", "'single'"},
      {0x06, "'single'", "single"},
      {0x06, "\"'both'\"", "'both'"},
      {0x00, "\"kept\"", "\"kept\""},
  };
  // At most one matching outer pair is removed: "'both'" inside double quotes keeps its single
  // quotes, and a lone quote mark is not a pair. Single quotes are removed under 0x06 but not
  // under 0x02, and 0x00 leaves even double quotes in place.
  for (const Case& c : cases) {
    Doc d = Parsed(std::string("[S]\nk = ") + c.value + "\n", c.flags);
    EXPECT_EQ(Value(d.get(), "S", "k"), c.stored) << c.value;
  }
}

TEST(IniReader, UniqueNamesMergeRepeatedSectionsAndKeys) {
  const std::string text = "[A]\nk = 1\n[B]\nx = 1\n[a]\nj = 2\nK = 3\n";
  // Names match regardless of case. The merged section keeps its first place and spelling but
  // takes the line of its latest header, 5. Likewise k stays ahead of j, yet has the value and
  // line of "K = 3".
  EXPECT_EQ(DumpWithLines(Parsed(text).get()), "[A]@5\nk=3@7\nj=2@6\n[B]@3\nx=1@4\n");
  Doc d = Full();
  // This has to come before the parse, since merging happens while the text is read.
  IniSetUniqueNames(d.get(), 0);
  Parse(d.get(), text);
  EXPECT_EQ(IniGetSectionCount(d.get()), 3);
  // Lookup by name stops at the first match, so the later [a] with its j and K is not reached this
  // way.
  EXPECT_EQ(Value(d.get(), "A", "k"), "1");
  EXPECT_EQ(IniGetKeyCount(d.get(), "a"), 1);  // the first "A" holds only k
}

TEST(IniReader, KeysBeforeTheFirstHeader) {
  const std::string text = "top = 1\n[A]\nk = v\n";
  Doc dropped = Parsed(text);
  EXPECT_EQ(Dump(dropped.get()), "[A]\nk=v\n");
  // A key before any header is dropped silently; it is not treated as malformed.
  EXPECT_EQ(IniGetFirstBadLine(dropped.get()), -1);
  Doc kept = Parsed(text, 0x0A);
  // Under 0x0A such keys are gathered in a section named "(null)". It has no header in the text,
  // hence its line of -1.
  EXPECT_EQ(DumpWithLines(kept.get()), "[(null)]@-1\ntop=1@1\n[A]@2\nk=v@3\n");
}

TEST(IniReader, ContinuationPiecesAreJoined) {
  Doc d = Parsed(
      "[A]\n"
      "long Line0001 = one \n"
      "long Line0002 = \" two \"\n"
      "long Line0003 = three\n"
      "after = x\n"
      "stray Line0002 = kept\n"
      "solo Line1 = alone\n"
      "a Line01 = p\n"
      "b Line7 = q\n"
      "c Line1x = not a piece\n"
      "d Line99999999999999999999999 = out of range\n");
  // Blanks around a piece are trimmed unless quoted, so "one", " two " and "three" join as "one
  // two three". A piece numbered 1 starts a new key, even straight after another piece. Later
  // pieces need neither the same base name nor the next number: "b Line7" extends "a". A higher
  // piece with no run before it, such as "stray Line0002", stays an ordinary key.
  EXPECT_EQ(Dump(d.get()),
            "[A]\nlong=one two three\nafter=x\nstray Line0002=kept\nsolo=alone\na=pq\n"
            "c Line1x=not a piece\nd Line99999999999999999999999=out of range\n");
  // A joined key reports the line of its first piece, while later keys still count every line
  // read.
  EXPECT_EQ(IniGetKeyLine(d.get(), "A", "long"), 2);
  EXPECT_EQ(IniGetKeyLine(d.get(), "A", "after"), 5);
}

TEST(IniReader, JoinedKeysAreTrimmedAndCountAsRepeatedKeys) {
  // The base key of "key  Line0001" is "key"; with unique names a joined key that the section has
  // already is a repeated key: the later value wins, in the first entry's place.
  Doc d = Parsed("[A]\nkey = first\nother = o\nkey  Line0001 = se\nKEY Line0002 = cond\n");
  // The pieces "se" and "cond" replace "first" but keep its place ahead of other. The line becomes
  // 4, where the first piece stands.
  EXPECT_EQ(DumpWithLines(d.get()), "[A]@1\nkey=second@4\nother=o@3\n");
  Doc later = Parsed("[A]\nk Line1 = a\nk = b\n");
  EXPECT_EQ(Dump(later.get()), "[A]\nk=b\n");
  Doc repeated = Full();
  // Without unique names the joined key and the plain one are separate entries, so both remain.
  IniSetUniqueNames(repeated.get(), 0);
  Parse(repeated.get(), "[A]\nk Line1 = a\nk = b\n");
  EXPECT_EQ(IniGetKeyCount(repeated.get(), "A"), 2);
}

TEST(IniReader, CommentsAreKeptOnlyWhenAsked) {
  const std::string text = "; head\n\n[A]\n; before k\nk = v\nbad line\n; tail\n";
  Doc full = Parsed(text, 0x12, true);
  IniSetOutputFormat(full.get(), 80, 0, 0x2E | INI_OUT_COMMENTS);
  // The output matches the input exactly, so the blank line and the malformed line are kept along
  // with the comments.
  EXPECT_EQ(Written(full.get()), text);
  EXPECT_EQ(IniGetFirstBadLine(full.get()), 2);

  Doc free = Parsed(text, 0x12, false);
  IniSetOutputFormat(free.get(), 80, 0, 0x2E | INI_OUT_COMMENTS);
  EXPECT_EQ(Written(free.get()), "[A]\nk = v\n");
  EXPECT_EQ(IniGetFirstBadLine(free.get()), 2);

  // The third argument alone is not enough: without the input flag, comments are dropped during
  // reading and the output flag finds nothing to write.
  Doc notAsked = Parsed(text, 0x02, true);
  IniSetOutputFormat(notAsked.get(), 80, 0, 0x2E | INI_OUT_COMMENTS);
  EXPECT_EQ(Written(notAsked.get()), "[A]\nk = v\n");
}

TEST(IniReader, LoadFileAndChangeDetection) {
  TempDir dir;
  Doc d = Full();
  EXPECT_EQ(IniLoadFile(d.get(), nullptr), INI_E_INVALID);
  EXPECT_EQ(IniLoadFile(d.get(), (dir / "missing.ini").c_str()), INI_E_INVALID);
  // A failed load leaves no file to compare with, which is a different result from an unchanged
  // file.
  EXPECT_EQ(IniFileChanged(d.get()), INI_E_NO_PATH);
  // A directory opens but does not read.
  EXPECT_EQ(IniLoadFile(d.get(), dir.path().c_str()), INI_E_READ);
  EXPECT_EQ(IniFileChanged(d.get()), INI_E_NO_PATH);

  const std::string path = dir / "a.ini";
  WriteFile(path, "[A]\nk = v\n");
  ASSERT_EQ(IniLoadFile(d.get(), path.c_str()), 0);
  EXPECT_EQ(Value(d.get(), "A", "k"), "v");
  EXPECT_EQ(IniFileChanged(d.get()), 0);
  // A change within the same second is noticed too.
  struct timespec times[2];
  struct stat st;
  stat(path.c_str(), &st);
  times[0] = st.st_atim;
  times[1] = st.st_mtim;
  // The modulo keeps the nanoseconds in their valid range: 999999999 wraps to 0. The seconds stay
  // the same, so only a comparison of the nanoseconds can notice this change.
  times[1].tv_nsec = (times[1].tv_nsec + 1) % 1000000000;
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  EXPECT_EQ(IniFileChanged(d.get()), 1);
  times[1].tv_sec += 5;
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  // Asking does not update the remembered state. The file counts as changed until it is loaded
  // again.
  EXPECT_EQ(IniFileChanged(d.get()), 1);
  ASSERT_EQ(IniLoadFile(d.get(), path.c_str()), 0);
  EXPECT_EQ(IniFileChanged(d.get()), 0);
  unlink(path.c_str());
  EXPECT_EQ(IniFileChanged(d.get()), INI_E_INVALID);
}

TEST(IniReader, UnreadableFileIsNotMissing) {
  TempDir dir;
  const std::string path = dir / "secret.ini";
  WriteFile(path, "[A]\nk = v\n");
  chmod(path.c_str(), 0);
  // The child must be able to pass through the directory, so that the failure comes from the
  // file's own mode and not from the path.
  chmod(dir.path().c_str(), 0755);
  // Root reads everything, so the load runs in a child without privileges.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Exit code 100 tells a failure to drop privileges from a wrong load result, which exits with
    // 1. The child leaves through _exit so that it does not run the parent's exit handlers or the
    // remaining tests.
    if (geteuid() == 0 && setuid(65534) != 0) _exit(100);
    IniDocument* d = IniCreate(0);
    int rc = IniLoadFile(d, path.c_str());
    IniDestroy(d);
    _exit(rc == INI_E_OPEN_READ ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(IniReader, StreamsAndPipes) {
  Doc d = Full();
  EXPECT_EQ(IniReadStream(d.get(), nullptr), INI_E_INVALID);
  // A stream left at its end is read from its start.
  FILE* f = tmpfile();
  fputs("\xEF\xBB\xBF[A]\nk = v\n", f);
  EXPECT_EQ(IniReadStream(d.get(), f), 0);
  EXPECT_EQ(Dump(d.get()), "[A]\nk=v\n");
  fclose(f);
  // A pipe cannot be positioned and is read as it comes.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The text can exceed what a pipe holds, so writing it from the reading thread could block
  // before any reading starts.
  std::thread writer([&] {
    const std::string text = "\xEF\xBB\xBF[P]\nk = piped\n" + std::string(100000, ';') + "\n";
    size_t at = 0;
    while (at < text.size()) {
      // A write to a pipe may take only part of the data, so the loop goes on from the bytes
      // already accepted.
      ssize_t n = write(fds[1], text.data() + at, text.size() - at);
      if (n <= 0) break;
      at += (size_t)n;
    }
    // The reader sees the end of the data only once the write end is closed; without this it would
    // wait forever.
    close(fds[1]);
  });
  FILE* in = fdopen(fds[0], "rb");
  EXPECT_EQ(IniReadStream(d.get(), in), 0);
  writer.join();
  fclose(in);
  EXPECT_EQ(Dump(d.get()), "[P]\nk=piped\n");
}

// A line source that fails after two lines.
struct FailingSource {
  int calls = 0;
};

int FailingLines(void* state, char* buffer, size_t capacity, size_t* length, int* endOfData,
                 int* lineComplete, int* lineNumber) {
  FailingSource* s = static_cast<FailingSource*>(state);
  const char* lines[] = {"[A]", "k = v"};
  // The third call fails before touching any output. This check also keeps the index into lines at
  // 0 or 1.
  if (s->calls == 2) return INI_E_READ;
  snprintf(buffer, capacity, "%s", lines[s->calls]);
  *length = strlen(buffer);
  *endOfData = 0;
  *lineComplete = 1;
  *lineNumber = ++s->calls;
  return 0;
}

TEST(IniReader, SourceErrorsStopTheParseAndKeepWhatWasRead) {
  Doc d = Full();
  FailingSource source;
  EXPECT_EQ(IniParse(d.get(), FailingLines, &source), INI_E_READ);
  // Unlike a refused byte-order mark, an error midway does not bring back the earlier content: the
  // two lines delivered before it remain.
  EXPECT_EQ(Dump(d.get()), "[A]\nk=v\n");
  EXPECT_EQ(IniParse(d.get(), nullptr, nullptr), INI_E_INVALID);
}

// A file large enough for the reader to take its records in big blocks: the records stay usable
// for every setter (grown and replaced values, added, removed and renamed items), the document
// writes back what it holds, and reading into the same document again starts afresh.
TEST(IniReader, LargeFileRecordsStayUsableForEveryChange) {
  std::string text = "; first\n";
  char line[64];
  for (int s = 0; s < 4000; ++s) {
    snprintf(line, sizeof line, "[S%04d]\n", s);
    text += line;
    for (int k = 0; k < 10; ++k) {
      // Each value encodes its place, so a mixed-up record shows: section 3, key 6 holds "value
      // 00036".
      snprintf(line, sizeof line, "k%d = value %05d\n", k, s * 10 + k);
      text += line;
    }
  }
  // Reopening the first section after all the others forces a merge: k0 is replaced and extra is
  // added, giving 11 keys instead of 10.
  text += "[S0000]\n; again\nk0 = again\nextra = 1\n";
  ASSERT_GT(text.size(), 400000u);
  Doc d = Parsed(text, INI_DEFAULT_INPUT_FLAGS | INI_IN_KEEP_COMMENTS);
  ASSERT_EQ(IniGetSectionCount(d.get()), 4000);
  EXPECT_EQ(IniGetKeyCount(d.get(), "S0000"), 11);
  EXPECT_EQ(Value(d.get(), "S0000", "k0"), "again");
  EXPECT_EQ(Value(d.get(), "S3999", "k9"), "value 39999");

  // The stored values have 11 characters, so 400 makes one grow well past its old size, while "x"
  // below makes one shrink.
  const std::string big(400, 'v');
  EXPECT_EQ(IniSetValue(d.get(), "S0001", "k0", big.c_str(), 0), 1);
  EXPECT_EQ(IniSetValue(d.get(), "S0001", "k1", "x", 0), 1);
  // Thirty new keys join the ten that were read, which gives the 40 checked below.
  for (int k = 10; k < 40; ++k) {
    EXPECT_EQ(IniSetInt(d.get(), "S0002", ("k" + std::to_string(k)).c_str(), k), 1);
  }
  EXPECT_EQ(IniRemoveKey(d.get(), "S0003", "k5"), 1);
  EXPECT_EQ(IniRemoveSection(d.get(), "S0004"), 1);
  EXPECT_EQ(IniRenameSection(d.get(), "S0005", "Renamed"), 1);
  EXPECT_EQ(Value(d.get(), "S0001", "k0"), big);
  EXPECT_EQ(Value(d.get(), "S0001", "k1"), "x");
  EXPECT_EQ(IniGetKeyCount(d.get(), "S0002"), 40);
  EXPECT_EQ(Value(d.get(), "S0002", "k39"), "39");
  // Neighbours of the changed items are checked as well, since a setter that wrote outside its own
  // record would damage them.
  EXPECT_EQ(Value(d.get(), "S0002", "k9"), "value 00029");
  EXPECT_EQ(IniGetKeyCount(d.get(), "S0003"), 9);
  EXPECT_EQ(Value(d.get(), "S0003", "k6"), "value 00036");
  EXPECT_EQ(IniHasSection(d.get(), "S0004"), 0);
  EXPECT_EQ(Value(d.get(), "Renamed", "k3"), "value 00053");
  // Only the removal changes the count; the renamed section is still one section.
  EXPECT_EQ(IniGetSectionCount(d.get()), 3999);

  IniSetOutputFormat(d.get(), INI_DEFAULT_LINE_WIDTH, 0,
                     INI_DEFAULT_OUTPUT_FLAGS | INI_OUT_COMMENTS);
  const std::string written = Written(d.get());
  // The comment read under the repeated header must survive the merge into the first section.
  EXPECT_NE(written.find("; again"), std::string::npos);
  EXPECT_EQ(Dump(Parsed(written).get()), Dump(d.get()));

  ASSERT_EQ(Parse(d.get(), "[A]\nk = v\n"), 0);
  EXPECT_EQ(Dump(d.get()), "[A]\nk=v\n");
}

}  // namespace
