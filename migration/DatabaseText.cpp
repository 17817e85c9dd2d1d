#include "migration/DatabaseText.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace vq {
namespace migration {

namespace {

// What a byte needs on the way out.
enum ByteKind : uint8_t {
  kPlain = 0,
  kEntity = 1,           // an entity or reference in element text and attribute values
  kAttributeEntity = 2,  // a reference in attribute values only
  kNoForm = 3,           // a control character XML has no form for
  kMultiByte = 4,        // the first byte of a sequence, checked as a whole
  kContinuation = 5,     // a byte that may not start a sequence
};

struct ByteTable {
  uint8_t kind[256] = {};
  ByteTable() {
    for (int c = 0; c < 0x20; ++c) kind[c] = kNoForm;
    for (int c = 0x80; c < 0xC0; ++c) kind[c] = kContinuation;
    for (int c = 0xC0; c < 0x100; ++c) kind[c] = kMultiByte;
    kind[static_cast<uint8_t>('&')] = kind[static_cast<uint8_t>('<')] = kEntity;
    kind[static_cast<uint8_t>('>')] = kind[static_cast<uint8_t>('\r')] = kEntity;
    kind[static_cast<uint8_t>('"')] = kAttributeEntity;
    kind[static_cast<uint8_t>('\t')] = kind[static_cast<uint8_t>('\n')] = kAttributeEntity;
  }
};
const ByteTable kBytes;

const char* EntityFor(char c) {
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return "&quot;";
    case '\t':
      return "&#9;";
    case '\n':
      return "&#10;";
    default:
      return "&#13;";
  }
}

bool IsXmlChar(uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

bool IsContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// Length of the well-formed UTF-8 sequence at text that encodes an XML character; 0 when there is
// none (a bad or overlong form, a surrogate, U+FFFE, U+FFFF, or a value above U+10FFFF).
size_t XmlSequenceLength(const uint8_t* text, size_t left) {
  const uint8_t b0 = text[0];
  if (b0 < 0xC2 || b0 > 0xF4) return 0;
  const size_t length = b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
  if (left < length) return 0;
  uint32_t c = b0 & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if (!IsContinuation(text[i])) return 0;
    c = (c << 6) | (text[i] & 0x3F);
  }
  const uint32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
  return c >= least && IsXmlChar(c) ? length : 0;
}

// Whether none of the eight bytes at text needs a look of its own: all ASCII from ' ' on, none
// of '&', '<', '>' nor, in attribute values, '"'. Paths are mostly such bytes, and testing them a
// word at a time keeps the writer from spending a table look-up on each.
bool PlainWord(const uint8_t* text, bool attribute) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHighs = 0x8080808080808080ull;
  uint64_t x;
  std::memcpy(&x, text, sizeof x);
  // A byte below n (n at most 0x80) sets its high bit here; x's own high bits are tested apart.
  const auto below = [](uint64_t v, uint8_t n) { return (v - kOnes * n) & ~v & kHighs; };
  uint64_t special = (x & kHighs) | below(x, 0x20) | below(x ^ (kOnes * '&'), 1) |
                     below(x ^ (kOnes * '<'), 1) | below(x ^ (kOnes * '>'), 1);
  if (attribute) special |= below(x ^ (kOnes * '"'), 1);
  return special == 0;
}

// Appends the text with XML's entities and references; runs of plain bytes go in one piece.
// False, with part of the text appended, when the text holds something XML cannot.
bool AppendEscaped(std::string& out, const char* text, size_t length, bool attribute) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text);
  size_t run = 0;
  for (size_t i = 0; i < length; ++i) {
    while (i + 8 <= length && PlainWord(bytes + i, attribute)) i += 8;
    if (i == length) break;
    const uint8_t kind = kBytes.kind[bytes[i]];
    if (kind == kPlain) continue;
    if (kind == kMultiByte) {
      const size_t n = XmlSequenceLength(bytes + i, length - i);
      if (n == 0) return false;
      i += n - 1;
      continue;
    }
    if (kind == kNoForm || kind == kContinuation) return false;
    if (kind == kAttributeEntity && !attribute) continue;
    out.append(text + run, i - run);
    out += EntityFor(text[i]);
    run = i + 1;
  }
  out.append(text + run, length - run);
  return true;
}

// A path's UTF-8 bytes: appended unless the path has white space at either end or other text the
// file cannot hold.
bool AppendPath(std::string& out, const zel::Utf8String& path) {
  const char* text = reinterpret_cast<const char*>(path.Data());
  const size_t length = path.Length();
  if (length != 0 && (IsDatabaseBlank(static_cast<uint8_t>(text[0])) ||
                      IsDatabaseBlank(static_cast<uint8_t>(text[length - 1])))) {
    return false;
  }
  return AppendEscaped(out, text, length, false);
}

bool AppendName(std::string& out, const zel::WideString& name) {
  // Checked as wide text: the codec would write some values it cannot encode as '?'.
  if (!DatabaseHoldsName(name)) return false;
  const zel::Utf8String utf8(name);
  return AppendEscaped(out, reinterpret_cast<const char*>(utf8.Data()), utf8.Length(), true);
}

// Bytes of the file when no character needs an entity (entities only add to it), or limit when
// that is less: a writer in pieces need not walk the whole table for its first one.
size_t PlainSize(const InstalledFileTable& table, size_t limit) {
  size_t size = 64;
  for (const auto& package : table) {
    size += 32 + 4 * static_cast<size_t>(package.first.Length());
    for (const auto& tarball : package.second) {
      size += 40 + 4 * static_cast<size_t>(tarball.first.Length());
      for (const zel::Utf8String* path = tarball.second.Begin(); path != tarball.second.End();
           ++path) {
        size += 25 + path->Length();
        if (size >= limit) return limit;
      }
    }
  }
  return std::min(size, limit);
}

}  // namespace

bool DatabaseHoldsName(const zel::WideString& name) {
  const wchar_t* text = name.Data();
  for (uint32_t i = 0; i < name.Length(); ++i) {
    if (!IsXmlChar(static_cast<uint32_t>(text[i]))) return false;
  }
  return true;
}

bool DatabaseHoldsPath(const zel::WideString& path) {
  const uint32_t length = path.Length();
  if (length != 0 && (IsDatabaseBlank(static_cast<uint32_t>(path.Data()[0])) ||
                      IsDatabaseBlank(static_cast<uint32_t>(path.Data()[length - 1])))) {
    return false;
  }
  return DatabaseHoldsName(path);
}

FormatResult FormatDatabaseInPieces(const InstalledFileTable& table, size_t pieceSize,
                                    const std::function<bool(std::string&)>& deliver) {
  std::string out;
  out.reserve(PlainSize(table, pieceSize) + 4096);
  out += "<?xml version=\"1.0\"?>\n<INSTALLATIONEXTENDED>\n";
  for (const auto& package : table) {
    out += "\t<SOFTPKG NAME=\"";
    if (!AppendName(out, package.first)) return FormatResult::kCannotHold;
    out += "\">\n";
    for (const auto& tarball : package.second) {
      out += "\t\t<CODEBASE FILENAME=\"";
      if (!AppendName(out, tarball.first)) return FormatResult::kCannotHold;
      out += "\">\n";
      for (const zel::Utf8String* path = tarball.second.Begin(); path != tarball.second.End();
           ++path) {
        out += "\t\t\t<FILEPATH>";
        if (!AppendPath(out, *path)) return FormatResult::kCannotHold;
        out += "</FILEPATH>\n";
        if (out.size() >= pieceSize) {
          if (!deliver(out)) return FormatResult::kStopped;
          out.clear();
        }
      }
      out += "\t\t</CODEBASE>\n";
    }
    out += "\t</SOFTPKG>\n";
  }
  out += "</INSTALLATIONEXTENDED>\n";
  return deliver(out) ? FormatResult::kDone : FormatResult::kStopped;
}

std::string FormatDatabase(const InstalledFileTable& table) {
  std::string all;
  const FormatResult result = FormatDatabaseInPieces(table, SIZE_MAX, [&all](std::string& piece) {
    all.swap(piece);
    return true;
  });
  if (result == FormatResult::kCannotHold) {
    throw std::invalid_argument("a name or path the installation database cannot hold");
  }
  return all;
}

}  // namespace migration
}  // namespace vq
