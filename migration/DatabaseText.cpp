#include "migration/DatabaseText.h"

#include <algorithm>
#include <cstdint>

namespace vq {
namespace migration {

namespace {

// Bytes that need an entity: 1 in element text and attribute values, 2 in attribute values only.
struct EntityTable {
  uint8_t kind[256] = {};
  EntityTable() {
    kind[static_cast<uint8_t>('&')] = kind[static_cast<uint8_t>('<')] = 1;
    kind[static_cast<uint8_t>('>')] = 1;
    kind[static_cast<uint8_t>('"')] = 2;
  }
};
const EntityTable kEntities;

const char* EntityFor(char c) {
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    default:
      return "&quot;";
  }
}

// Appends the text with XML's entities; runs without a reserved character go in one piece.
void AppendEscaped(std::string& out, const char* text, size_t length, bool attribute) {
  const uint8_t limit = attribute ? 2 : 1;
  size_t run = 0;
  for (size_t i = 0; i < length; ++i) {
    const uint8_t kind = kEntities.kind[static_cast<uint8_t>(text[i])];
    if (kind == 0 || kind > limit) continue;
    out.append(text + run, i - run);
    out += EntityFor(text[i]);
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

bool FormatDatabaseInPieces(const InstalledFileTable& table, size_t pieceSize,
                            const std::function<bool(std::string&)>& deliver) {
  std::string out;
  out.reserve(std::min(pieceSize, PlainSize(table)) + 4096);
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
        if (out.size() >= pieceSize) {
          if (!deliver(out)) return false;
          out.clear();
        }
      }
      out += "\t\t</CODEBASE>\n";
    }
    out += "\t</SOFTPKG>\n";
  }
  out += "</INSTALLATIONEXTENDED>\n";
  return deliver(out);
}

std::string FormatDatabase(const InstalledFileTable& table) {
  std::string all;
  FormatDatabaseInPieces(table, SIZE_MAX, [&all](std::string& piece) {
    all.swap(piece);
    return true;
  });
  return all;
}

}  // namespace migration
}  // namespace vq
