#include "migration/DatabaseText.h"

namespace vq {
namespace migration {

namespace {

void AppendEscaped(std::string& out, const char* text, size_t length, bool attribute) {
  for (size_t i = 0; i < length; ++i) {
    const char c = text[i];
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += attribute ? "&quot;" : "\"";
        break;
      default:
        out += c;
    }
  }
}

void AppendName(std::string& out, const zel::WideString& name) {
  const zel::Utf8String utf8(name);
  AppendEscaped(out, reinterpret_cast<const char*>(utf8.Data()), utf8.Length(), true);
}

}  // namespace

std::string FormatDatabase(const InstalledFileTable& table) {
  std::string out = "<?xml version=\"1.0\"?>\n<INSTALLATIONEXTENDED>\n";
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
