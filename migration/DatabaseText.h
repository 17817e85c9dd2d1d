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
// attribute values, "&quot;" for '"'.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "migration/InstalledFileTable.h"

namespace vq {
namespace migration {

// The whole file. Throws the support library's exceptions for a name that is not valid text.
std::string FormatDatabase(const InstalledFileTable& table);

// The same text handed to deliver in consecutive pieces of about pieceSize bytes (a piece may be
// emptied or swapped away by deliver). Stops and returns false as soon as deliver returns false.
bool FormatDatabaseInPieces(const InstalledFileTable& table, size_t pieceSize,
                            const std::function<bool(std::string&)>& deliver);

}  // namespace migration
}  // namespace vq
