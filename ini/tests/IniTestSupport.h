// Helpers shared by the INI library's tests: documents as RAII handles, parsing from and writing
// to std::string, and a temporary directory.
#pragma once

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ini/Ini.h"

namespace initest {

// Gives the tests owning document handles and moves text in and out of documents through temporary
// streams, so that the library's real stream reader and writer do the work. A handle's deleter
// calls IniDestroy. Parsed chains creation, input flags and reading; Written, Value and Dump turn
// a document back into strings that a test can compare. The path helpers and TempDir work on real
// files, and the directory goes away with its object.
struct DocDeleter {
  void operator()(IniDocument* d) const { IniDestroy(d); }
};
using Doc = std::unique_ptr<IniDocument, DocDeleter>;

inline Doc Full() { return Doc(IniCreate(0)); }
inline Doc CommentFree() { return Doc(IniCreateCommentFree(0)); }

// Parses text through a stream, as a file would be read.
inline int Parse(IniDocument* doc, const std::string& text) {
  // The stream is handed over standing after the written text, so the tests rely on IniReadStream
  // going back to the start by itself.
  FILE* f = tmpfile();
  if (f == nullptr) return -1000;
  fwrite(text.data(), 1, text.size(), f);
  int rc = IniReadStream(doc, f);
  fclose(f);
  return rc;
}

inline Doc Parsed(const std::string& text, unsigned inputFlags = INI_DEFAULT_INPUT_FLAGS,
                  bool comments = true) {
  Doc d = comments ? Full() : CommentFree();
  // The flags steer the reader, so they are set before the text is read. Parse's result is
  // dropped; a test that needs it calls Parse itself.
  IniSetInputFlags(d.get(), inputFlags);
  Parse(d.get(), text);
  return d;
}

// The bytes IniWriteStream produces.
inline std::string Written(IniDocument* doc, int* rc = nullptr) {
  FILE* f = tmpfile();
  int r = IniWriteStream(doc, f);
  if (rc != nullptr) *rc = r;
  std::string out;
  // C requires a repositioning call between writing and reading the same stream.
  rewind(f);
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  fclose(f);
  return out;
}

inline std::string Value(IniDocument* doc, const char* section, const char* key) {
  const char* v = nullptr;
  // Only a result of 1 counts as found: a missing key and an error code both give "<missing>".
  return IniGetString(doc, section, key, &v) == 1 ? std::string(v) : std::string("<missing>");
}

// Sections, keys and values of a document as text, one "[section] key=value" line each.
inline std::string Dump(IniDocument* doc) {
  std::string out;
  for (int i = 1; i <= IniGetSectionCount(doc); ++i) {
    const char* name = nullptr;
    IniGetSectionNameAt(doc, i, &name);
    std::string section = name;
    out += "[" + section + "]\n";
    // Entries are fetched by section name, not by section position, so sections with equal names
    // would both show what the lookup finds for that name.
    for (int k = 1; k <= IniGetKeyCount(doc, section.c_str()); ++k) {
      const char* key = nullptr;
      const char* value = nullptr;
      IniGetKeyNameAt(doc, section.c_str(), k, &key);
      IniGetValueAt(doc, section.c_str(), k, &value);
      out += std::string(key) + "=" + value + "\n";
    }
  }
  return out;
}

// A file that cannot be opened gives an empty string, just as an empty file does.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  // The stream's destructor flushes and closes the file, so the bytes are there for the next
  // reader once the function returns.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/vqini-test-XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() { RemoveTree(path_); }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // readdir promises no order, so a test expecting several names has to sort them.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    if (DIR* d = opendir(path_.c_str())) {
      while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
      }
      closedir(d);
    }
    return names;
  }

 private:
  // Works depth first, because rmdir takes only an empty directory.
  static void RemoveTree(const std::string& path) {
    if (DIR* d = opendir(path.c_str())) {
      while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        std::string child = path + "/" + n;
        struct stat st;
        // lstat does not follow links: a link to a directory is unlinked itself, and the tree it
        // points to stays.
        if (lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
          RemoveTree(child);
        } else {
          unlink(child.c_str());
        }
      }
      closedir(d);
    }
    rmdir(path.c_str());
  }
  std::string path_;
};

}  // namespace initest
