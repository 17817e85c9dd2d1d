// Fuzzes the INI reader with arbitrary bytes (NULs, lone CRs, byte-order marks, huge lines) under
// every combination of input flags and document kinds. Every result must come from the library's
// code table; whatever was read must write out and read back to the same sections, keys and values,
// and a second write must give the same bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ini/Ini.h"

namespace {

// Accepts 1 as well as 0, since the enumeration getters report success as 1 (Dump insists on it)
// while a read or write that worked gives 0.
bool InTable(int rc) {
  switch (rc) {
    case 1:
    case 0:
    case -2:
    case -3:
    case -4:
    case -5:
    case -6:
    case -12:
    case -13:
    case -22:
    case -28:
    case -5001:
    case -5002:
    case -5003:
    case -5004:
    case -5021:
    case -5022:
    case -5023:
    case -5024:
      return true;
    default:
      return false;
  }
}

// Aborts by itself rather than through assert, so the checks also hold in builds with NDEBUG; the
// text on stderr tells which one failed.
void Check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "check failed: %s\n", what);
    abort();
  }
}

void CheckCode(int rc, const char* what) { Check(InTable(rc), what); }

// Puts back a newline after each line, so the collected text can go straight into ReadBytes as the
// next input.
int Collect(void* user, const char* line) {
  std::string* out = static_cast<std::string*>(user);
  out->append(line);
  out->push_back('\n');
  return 0;
}

// One set of options drawn from the input. The document read first and the one read back are both
// made from it, so a difference between them can't come from their options.
struct Settings {
  bool comments;
  unsigned input;
  unsigned output;
  int unique;
  int caseSensitive;
  int width;
  int split;
};

IniDocument* Make(const Settings& s) {
  IniDocument* d = s.comments ? IniCreate(0) : IniCreateCommentFree(0);
  IniSetInputFlags(d, s.input);
  IniSetUniqueNames(d, s.unique);
  IniSetCaseSensitive(d, s.caseSensitive);
  IniSetOutputFormat(d, s.width, s.split, s.output);
  return d;
}

// Reports the end of the data on the first call, with an empty, terminated buffer and no complete
// line.
int NoLines(void*, char* buffer, size_t, size_t* length, int* endOfData, int* lineComplete, int*) {
  buffer[0] = 0;
  *length = 0;
  *endOfData = 1;
  *lineComplete = 0;
  return 0;
}

int ReadBytes(IniDocument* d, const uint8_t* data, size_t size) {
  if (size == 0) return IniParse(d, NoLines, nullptr);  // fmemopen refuses empty buffers
  // The cast only satisfies fmemopen's signature: the stream is opened for reading, so the input
  // bytes stay unchanged.
  FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (f == nullptr) return 0;
  int rc = IniReadStream(d, f);
  fclose(f);
  return rc;
}

std::string Dump(IniDocument* d) {
  std::string out;
  for (int i = 1; i <= IniGetSectionCount(d); ++i) {
    const char* name = nullptr;
    Check(IniGetSectionNameAt(d, i, &name) == 1, "section name");
    out += "[" + std::string(name) + "]\n";
    // Enumerating by name reaches the first section of that name; with repeated names that is
    // what a reader of the file would see too.
    std::string section = name;
    for (int k = 1; k <= IniGetKeyCount(d, section.c_str()); ++k) {
      const char* key = nullptr;
      const char* value = nullptr;
      Check(IniGetKeyNameAt(d, section.c_str(), k, &key) == 1, "key name");
      Check(IniGetValueAt(d, section.c_str(), k, &value) == 1, "value");
      // The \x01 keeps key and value apart where "=" would not: key "a=b" with value "c" and key
      // "a" with value "b=c" would otherwise give the same line.
      out += std::string(key) + "\x01" + value + "\n";
    }
  }
  return out;
}

void ExerciseGetters(IniDocument* d) {
  for (int i = 1; i <= IniGetSectionCount(d); ++i) {
    const char* name = nullptr;
    IniGetSectionNameAt(d, i, &name);
    std::string section = name;
    for (int k = 1; k <= IniGetKeyCount(d, section.c_str()); ++k) {
      const char* key = nullptr;
      IniGetKeyNameAt(d, section.c_str(), k, &key);
      // The section and key names are copied, so the getters below don't depend on how long the
      // library's pointers stay valid.
      std::string keyText = key;
      const char* s = section.c_str();
      const char* kk = keyText.c_str();
      int flag;
      double number;
      uint32_t u;
      int32_t n;
      const char* text;
      // Kept this small so that values of eight or more characters don't fit together with their
      // terminator.
      char buf[8];
      CheckCode(IniGetBool(d, s, kk, &flag), "bool");
      CheckCode(IniGetDouble(d, s, kk, &number), "double");
      CheckCode(IniGetUInt(d, s, kk, &u), "uint");
      CheckCode(IniGetInt(d, s, kk, &n), "int");
      CheckCode(IniGetUnescapedString(d, s, kk, &text), "unescaped");
      CheckCode(IniGetUnescapedCopy(d, s, kk, buf, sizeof buf), "unescaped copy");
      CheckCode(IniGetStringCopy(d, s, kk, buf, sizeof buf), "copy");
    }
  }
}

}  // namespace

// Three bytes of options come first and the rest is the INI text, which may be empty. In the first
// byte, 0xA3 gives a document with comments, input flags 3, unique names (bit 6 inverted) and case
// sensitivity.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  Settings s;
  s.comments = (data[0] & 0x80) != 0;
  s.input = data[0] & 0x1F;
  s.unique = (data[0] & 0x40) == 0;
  s.caseSensitive = (data[0] & 0x20) != 0;
  s.output = (data[1] & 0x1F) | 0x02;  // the stream writer only; no file is saved
  int widths[] = {-1, 80, 40, 20, 16};
  // The top three bits give 0 to 7, so 5, 6 and 7 wrap round to -1, 80 and 40.
  s.width = widths[(data[1] >> 5) % 5];
  s.split = data[2] & 0x7F;
  // Values 65 to 127 become 0, so half of the 128 possible values leave the split at 0.
  if (s.split > 0x40) s.split = 0;
  data += 3;
  size -= 3;

  IniDocument* d = Make(s);
  int rc = ReadBytes(d, data, size);
  CheckCode(rc, "read");
  // Narrower than the table: a read may end only in 0 or -3, and after -3 the document is just
  // destroyed.
  Check(rc == 0 || rc == -3, "read result");
  if (rc == 0) {
    ExerciseGetters(d);
    std::string first;
    int wrc = IniWrite(d, Collect, &first);
    CheckCode(wrc, "write");
    // A write may fail with a code of the table; there is then no complete text to read back.
    if (wrc == 0) {
      IniDocument* back = Make(s);
      Check(ReadBytes(back, reinterpret_cast<const uint8_t*>(first.data()), first.size()) == 0,
            "read back");
      // Compares contents, not bytes, because the written text may be laid out differently from
      // the input. From the first write on, the bytes must stay the same, which the second write
      // checks.
      Check(Dump(back) == Dump(d), "read back gives the same document");
      std::string second;
      Check(IniWrite(back, Collect, &second) == 0, "write again");
      Check(second == first, "second write gives the same bytes");
      IniDestroy(back);
    }
    // Structural changes on what was read.
    const char* name = nullptr;
    // A document without sections skips the changes and goes on to the last write.
    if (IniGetSectionNameAt(d, 1, &name) == 1) {
      std::string section = name;
      const char* key = nullptr;
      if (IniGetKeyNameAt(d, section.c_str(), 1, &key) == 1) {
        std::string k = key;
        // Comes before the rename because it still finds the section by its old name.
        CheckCode(IniRemoveKey(d, section.c_str(), k.c_str()), "remove key");
      }
      CheckCode(IniRenameSection(d, section.c_str(), "renamed"), "rename");
      CheckCode(IniRemoveSection(d, "renamed"), "remove section");
    }
    std::string after;
    // Only the code is checked here; the text after the changes is not compared with anything.
    CheckCode(IniWrite(d, Collect, &after), "write after changes");
  }
  IniDestroy(d);
  return 0;
}
