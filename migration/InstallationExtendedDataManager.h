// InstallationExtendedDataManager: writes an InstalledFileTable as the XML database file and reads
// such a file back (DatabaseText.h has the format).
//
// SaveDatabase never leaves a partial file at the target: the text goes into a new temporary file
// (mkstemp, mode 0600, in the support library's temporary directory), is copied next to the target
// as target + ".tmp" (RenameFileUsingCopy: created new, links not followed, synced), read back with
// the database's own parse (ReadsBack), and only then renamed over the target; the directory is
// synced after. A caller may therefore delete the source of the table once it returns
// 0. Any failure leaves the previous target as it was.
//
// LoadDatabase parses with expat. The manager keeps its table, current package and codebase between
// loads, so a second load merges into the first; a load that fails changes nothing, neither the
// manager nor the output. A document that declares any entity is refused. A manager belongs to one
// thread at a time.
#pragma once

#include <expat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "migration/InstalledFileTable.h"
#include "vq/zel/StringBase.h"

namespace vq {
namespace migration {

class InstallationExtendedDataManager {
 public:
  // Files larger than this are refused by LoadDatabase, and never written by SaveDatabase: the file
  // lies in a directory anyone may write to, so its reader needs a bound.
  static constexpr uint64_t kMaxDatabaseBytes = 64ull << 20;

  InstallationExtendedDataManager();
  ~InstallationExtendedDataManager();
  InstallationExtendedDataManager(const InstallationExtendedDataManager&) = delete;
  InstallationExtendedDataManager& operator=(const InstallationExtendedDataManager&) = delete;

  // 0, or a negative status: the error table's status for a failed copy, rename or write;
  // 0x80070057 for a table with text the file cannot hold (DatabaseText.h), and 0x80004005 for one
  // whose text would exceed kMaxDatabaseBytes or that does not read back the same (both found before
  // the target is touched). A temporary file that cannot be created throws the support library's
  // PosixError.
  int32_t SaveDatabase(const zel::WideString& target, const InstalledFileTable& table);

  // 0 on success (output then holds a copy of the manager's whole table) and when there is no
  // regular file at the path (output unchanged); 0x80004005 when the text is not accepted or cannot
  // be read (output unchanged). The file is opened without following a symbolic link.
  int32_t LoadDatabase(const zel::WideString& path, InstalledFileTable& output);

  // Whether the file at path parses, with the reader's own rules, into exactly the records of
  // written, in its order (packages without tarballs excepted: the reader keeps no record of them).
  // Each record is compared as it is parsed, and the first difference stops the parse.
  static bool ReadsBack(const zel::WideString& path, const InstalledFileTable& written);

  // expat's handlers; userData is the manager.
  static void XMLCALL StartElementHandler(void* userData, const XML_Char* name,
                                          const XML_Char** attributes);
  static void XMLCALL EndElementHandler(void* userData, const XML_Char* name);
  static void XMLCALL CharacterDataHandler(void* userData, const XML_Char* text, int length);
  static void XMLCALL EntityDeclHandler(void* userData, const XML_Char* entityName,
                                        int isParameterEntity, const XML_Char* value,
                                        int valueLength, const XML_Char* base,
                                        const XML_Char* systemId, const XML_Char* publicId,
                                        const XML_Char* notationName);

 private:
  // What the handlers change, saved before a load and put back when it fails.
  struct ParseState {
    std::vector<std::string> elementStack;  // names of the open elements
    zel::WideString currentPackage;         // NAME of the last SOFTPKG tag with attributes
    zel::WideString currentCodebase;        // FILENAME of the last CODEBASE tag with attributes
    std::vector<std::string> currentFiles;  // FILEPATH texts since the last CODEBASE end
    std::string text;                       // character data since the last FILEPATH end
  };

  // Runs a handler's work; an exception must not cross expat, so it stops the parser instead.
  template <class Work>
  void Guarded(Work work) noexcept {
    try {
      work(state_);
    } catch (...) {
      XML_StopParser(parser_, XML_FALSE);
    }
  }
  // What a parse does with each record: the load stores it, the save's read-back compares it.
  class RecordSink {
   public:
    virtual ~RecordSink() = default;
    // A FILEPATH's text, trimmed. False stops the parse.
    virtual bool File(ParseState& state, const char* text, size_t length) = 0;
    // A CODEBASE ended: the files since the last one belong to state's current package and
    // codebase. False stops the parse.
    virtual bool Codebase(ParseState& state) = 0;
  };
  class Loader;
  class ReadBackCheck;

  void RegisterHandlers();
  bool ParseFile(const zel::WideString& path, RecordSink& sink, bool& missing);
  void MergeLoaded();

  XML_Parser parser_;
  InstalledFileTable table_;
  InstalledFileTable loading_;  // what the current load has read; merged into table_ on success
  ParseState state_;
  RecordSink* sink_ = nullptr;  // the current parse's
};

}  // namespace migration
}  // namespace vq
