// The text of the XML database file "installExtendedData.xml".
//
// One line per element, each ending with LF and indented with one TAB per level:
//   <?xml version="1.0"?>
//   <INSTALLATIONEXTENDED>
//   \t<SOFTPKG NAME="package">                 per package, in table order
//   \t\t<CODEBASE FILENAME="tarball">          per tarball, in table order
//   \t\t\t<FILEPATH>path</FILEPATH>            per file, in list order
//   \t\t</CODEBASE>
//   \t</SOFTPKG>
//   </INSTALLATIONEXTENDED>
// Names and paths are UTF-8 whatever the process's locale (the file declares no encoding, which
// XML reads as UTF-8), with "&amp;", "&lt;" and "&gt;" for the characters XML reserves and, in
// attribute values, "&quot;" for '"'. Characters an XML reader would change are written as
// character references so that they read back as they were: "&#13;" for CR everywhere, "&#9;" and
// "&#10;" for TAB and LF in attribute values (which a reader turns into blanks).
//
// Not every text can be held. XML has no form for the other C0 controls, U+FFFE, U+FFFF,
// surrogates and values above U+10FFFF, and the reader trims white space at both ends of a path.
// Such text is refused before anything is written: one bad name would make the whole file
// unreadable, and the records would be lost with the registry's copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "migration/InstalledFileTable.h"

namespace vq {
namespace migration {

// White space the reader trims from both ends of a path (isspace in the "C" locale the tool runs
// in), and which a path therefore may not have at either end.
inline bool IsDatabaseBlank(uint32_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Whether a package or tarball name can be written and read back unchanged.
bool DatabaseHoldsName(const zel::WideString& name);
// Whether a file path can be written and read back unchanged: as a name, and with no white space
// (' ', TAB, LF, CR) at either end.
bool DatabaseHoldsPath(const zel::WideString& path);

enum class FormatResult {
  kDone,        // every piece delivered
  kStopped,     // deliver returned false
  kCannotHold,  // a name or path the file cannot hold (the pieces before it were delivered)
};

// The text handed to deliver in consecutive pieces of about pieceSize bytes (a piece may be emptied
// or swapped away by deliver). Stops at the first piece deliver refuses, and at the first name or
// path that cannot be held (DatabaseHoldsName, DatabaseHoldsPath; paths as UTF-8, which must be
// well formed).
FormatResult FormatDatabaseInPieces(const InstalledFileTable& table, size_t pieceSize,
                                    const std::function<bool(std::string&)>& deliver);

// The whole file. Throws std::invalid_argument for a table with text the file cannot hold.
std::string FormatDatabase(const InstalledFileTable& table);

}  // namespace migration
}  // namespace vq
