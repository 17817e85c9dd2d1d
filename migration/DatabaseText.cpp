#include "migration/DatabaseText.h"

namespace vq {
namespace migration {

namespace {

// Appends the text with XML's entities; runs without a reserved character go in one piece.
void AppendEscaped(std::string& out, const char* text, size_t length, bool attribute) {
  size_t run = 0;
  for (size_t i = 0; i < length; ++i) {
    const char* entity;
    switch (text[i]) {
      case '&':
        entity = "&amp;";
        break;
      case '<':
        entity = "&lt;";
        break;
      case '>':
        entity = "&gt;";
        break;
      case '"':
        if (!attribute) continue;
        entity = "&quot;";
        break;
      default:
        continue;
    }
    out.append(text + run, i - run);
    out += entity;
    run = i + 1;
  }
  out.append(text + run, length - run);
}

// Bytes of the file when no character needs an entity; entities only add to it.
size_t PlainSize(const InstalledFileTable& table) {
  size_t size = 64;
  for (const auto& package : table) {
    size += 32 + 4 * static_cast<size_t>(package.first.Length());
    for (const auto& tarball : package.second) {
      size += 40 + 4 * static_cast<size_t>(tarball.first.Length());
      for (const zel::Utf8String* path = tarball.second.Begin(); path != tarball.second.End();
           ++path) {
        size += 25 + path->Length();
      }
    }
  }
  return size;
}

void AppendName(std::string& out, const zel::WideString& name) {
  const zel::Utf8String utf8(name);
  AppendEscaped(out, reinterpret_cast<const char*>(utf8.Data()), utf8.Length(), true);
}

}  // namespace

std::string FormatDatabase(const InstalledFileTable& table) {
  std::string out;
  out.reserve(PlainSize(table));
  out += "<?xml version=\"1.0\"?>\n<INSTALLATIONEXTENDED>\n";
  for (const auto& package : table) {
    out += "\t<SOFTPKG NAME=\"";
    AppendName(out, package.first);
    out += "\">\n";
    for (const auto& tarball : package.second) {
      out += "\t\t<CODEBASE FILENAME=\"";
      AppendName(out, tarball.first);
      out += "\">\n";
      for (const zel::Utf8String* path = tarball.second.Begin(); path != tarball.second.End();
           ++path) {
        out += "\t\t\t<FILEPATH>";
        AppendEscaped(out, reinterpret_cast<const char*>(path->Data()), path->Length(), false);
        out += "</FILEPATH>\n";
      }
      out += "\t\t</CODEBASE>\n";
    }
    out += "\t</SOFTPKG>\n";
  }
  out += "</INSTALLATIONEXTENDED>\n";
  return out;
}

}  // namespace migration
}  // namespace vq
