#include "migration/InstallationExtendedDataManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "migration/DatabaseText.h"
#include "migration/ErrorTable.h"
#include "migration/RenameFileUsingCopy.h"
#include "migration/TraceMessage.h"
#include "migration/qyTracer.h"
#include "vq/zel/osdep/OSException.h"
#include "vq/zel/osdep/pathFiles.h"
#include "vq/zel/osdep/pathStandardDirectories.h"
#include "vq/zel/osdep/pathText.h"

namespace vq {
namespace migration {

using zel::NarrowString;
using zel::WideString;
namespace osdep = zel::osdep;

namespace {

constexpr int32_t kNotAccepted = static_cast<int32_t>(0x80004005u);
constexpr size_t kWritePieceSize = 256 * 1024;
constexpr size_t kReadBlockSize = 256 * 1024;

// toupper of the "C" locale the tool runs in, without a call per byte: every element name passes
// through it. Paths are trimmed with IsDatabaseBlank, the set the writer keeps off their ends.
char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c; }

// Whether text equals upper, a name in capitals, without regard to case.
bool EqualsNoCase(const char* text, const char* upper) {
  for (; *upper != '\0'; ++text, ++upper) {
    if (UpperAscii(*text) != *upper) return false;
  }
  return *text == '\0';
}

WideString FromUtf8(const char* text) {
  return WideString(zel::Utf8String(reinterpret_cast<const zel::Utf8Char*>(text)));
}

// Writes all bytes; false with errno set otherwise.
bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// The temporary file "vqmigXXXXXX" in the temporary directory, created with mkstemp (mode 0600).
int CreateTemporary(NarrowString& name) {
  name = osdep::ToNarrowPath(osdep::JoinPath(osdep::TempDirectory(), L"vqmigXXXXXX"));
  int fd;
  do {
    fd = mkostemp(name.Data(), O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw osdep::PosixError();
  return fd;
}

// Makes a completed rename durable: syncs the directory that holds the target.
void SyncDirectory(const NarrowString& target) {
  const NarrowString directory = osdep::GetParentDirectory(target);
  const int fd = open(directory.IsEmpty() ? "." : directory.Data(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

void TraceError(const char* text) { TraceMessage(text, kTraceError); }

}  // namespace

// The load's records go into the table being loaded; a tarball read again replaces the earlier one.
class InstallationExtendedDataManager::Loader : public RecordSink {
 public:
  explicit Loader(InstalledFileTable& loading) : loading_(loading) {}

  bool File(ParseState& s, const char* text, size_t length) override {
    s.currentFiles.emplace_back(text, length);
    return true;
  }

  bool Codebase(ParseState& s) override {
    FileList files;
    files.Reserve(static_cast<uint32_t>(s.currentFiles.size()));
    for (const std::string& file : s.currentFiles) {
      files.PushBack(zel::Utf8String(reinterpret_cast<const zel::Utf8Char*>(file.data()),
                                     static_cast<uint32_t>(file.size())));
    }
    loading_[s.currentPackage][s.currentCodebase].Swap(files);
    s.currentFiles.clear();
    return true;
  }

 private:
  InstalledFileTable& loading_;
};

// The save's read-back: the records must come in the written table's order with its exact names
// (not only equal without regard to case) and paths. Nothing is stored, so a file compares in the
// time of its parse; the first difference stops it.
class InstallationExtendedDataManager::ReadBackCheck : public RecordSink {
 public:
  explicit ReadBackCheck(const InstalledFileTable& written)
      : written_(written), package_(written.begin()) {
    SkipPackagesWithoutTarballs();
  }

  bool File(ParseState&, const char* text, size_t length) override {
    if (differs_ || package_ == written_.end()) return Differ();
    const FileList& files = tarball_->second;
    if (file_ >= files.Size()) return Differ();
    const zel::Utf8String& expected = files[file_++];
    if (expected.Length() != length || std::memcmp(expected.Data(), text, length) != 0) {
      return Differ();
    }
    // The table's paths lie scattered over the heap: fetch the next one while expat parses it.
    if (file_ < files.Size()) __builtin_prefetch(files[file_].Data());
    return true;
  }

  bool Codebase(ParseState& s) override {
    if (differs_ || package_ == written_.end()) return Differ();
    if (file_ != tarball_->second.Size() || s.currentPackage != package_->first ||
        s.currentCodebase != tarball_->first) {
      return Differ();
    }
    file_ = 0;
    if (++tarball_ == package_->second.end()) {
      ++package_;
      SkipPackagesWithoutTarballs();
    }
    return true;
  }

  // Every record came, and nothing else.
  bool Complete() const { return !differs_ && package_ == written_.end(); }

 private:
  // The reader stores a package when one of its CODEBASE elements ends, so such a package has no
  // record to lose.
  void SkipPackagesWithoutTarballs() {
    while (package_ != written_.end() && package_->second.empty()) ++package_;
    if (package_ != written_.end()) tarball_ = package_->second.begin();
  }
  // Sticky: expat may still call a handler or two after it was told to stop.
  bool Differ() {
    differs_ = true;
    return false;
  }

  const InstalledFileTable& written_;
  InstalledFileTable::const_iterator package_;
  TarballMap::const_iterator tarball_;
  uint32_t file_ = 0;  // files of the current tarball compared so far
  bool differs_ = false;
};

bool InstallationExtendedDataManager::ReadsBack(const WideString& path,
                                                const InstalledFileTable& written) {
  InstallationExtendedDataManager reader;
  ReadBackCheck check(written);
  bool missing = false;
  try {
    return reader.ParseFile(path, check, missing) && !missing && check.Complete();
  } catch (const std::exception&) {
    return false;
  }
}

InstallationExtendedDataManager::InstallationExtendedDataManager()
    : parser_(XML_ParserCreate(nullptr)) {
  if (parser_ == nullptr) throw std::bad_alloc();
  RegisterHandlers();
}

InstallationExtendedDataManager::~InstallationExtendedDataManager() { XML_ParserFree(parser_); }

void InstallationExtendedDataManager::RegisterHandlers() {
  XML_SetUserData(parser_, this);
  XML_SetElementHandler(parser_, StartElementHandler, EndElementHandler);
  XML_SetCharacterDataHandler(parser_, CharacterDataHandler);
  XML_SetEntityDeclHandler(parser_, EntityDeclHandler);
}

int32_t InstallationExtendedDataManager::SaveDatabase(const WideString& target,
                                                      const InstalledFileTable& table) {
  TraceMessage("InstallationExtendedDataManager::SaveDatabase()", kTraceEntry);
  const NarrowString targetNarrow = osdep::ToNarrowPath(target);
  const NarrowString copy = targetNarrow + ".tmp";

  NarrowString temporary;
  const int fd = CreateTemporary(temporary);
  // A temporary file that is not complete must never reach the target.
  FormatResult result = FormatResult::kStopped;
  int writeError = 0;
  uint64_t total = 0;
  try {
    result = FormatDatabaseInPieces(table, kWritePieceSize, [&](std::string& piece) {
      // A file the reader would refuse for its size is not written at all.
      total += piece.size();
      if (total > kMaxDatabaseBytes) {
        writeError = EFBIG;
        return false;
      }
      if (WriteAll(fd, piece)) return true;
      writeError = errno;
      return false;
    });
  } catch (...) {
    close(fd);
    unlink(temporary.Data());
    throw;
  }
  const bool written = result == FormatResult::kDone;
  const bool closed = close(fd) == 0;
  if (!written || !closed) {
    const int error = written ? errno : writeError;
    unlink(temporary.Data());
    if (result == FormatResult::kCannotHold) {
      TraceError("installExtendedData.xml cannot hold a name or path of the table");
      return kStatusInvalidArgument;
    }
    if (error == EFBIG) TraceError("installExtendedData.xml would exceed the size its reader accepts");
    return StatusFromOSError(error);
  }

  const int32_t status = RenameFileUsingCopy(temporary.Data(), copy.Data());
  if (status < 0) {
    unlink(temporary.Data());
    if ((qyTracer::gs_traceMask & kTraceError) != 0) {
      char line[128];
      std::snprintf(line, sizeof line,
                    "RenameFileUsingCopy for installExtendedData.xml failed with error code %u",
                    static_cast<uint32_t>(status));
      TraceError(line);
    }
    return status;
  }
  // The copy replaces the earlier database only when this tool's own reader gives back the table.
  if (!ReadsBack(target + L".tmp", table)) {
    unlink(copy.Data());
    TraceError("installExtendedData.xml does not read back as written");
    return kStatusFailure;
  }
  try {
    osdep::RenameFile(target + L".tmp", target);
  } catch (const osdep::OSException& e) {
    unlink(copy.Data());
    if ((qyTracer::gs_traceMask & kTraceError) != 0) {
      const std::string line =
          "Caught OSException moving/renaming installExtendedData.xml with error code " +
          std::to_string(e.GetOSError()) + ", What: " + e.what();
      TraceError(line.c_str());
    }
    return StatusFromOSError(e.GetOSError());
  }
  SyncDirectory(targetNarrow);
  return 0;
}

int32_t InstallationExtendedDataManager::LoadDatabase(const WideString& path,
                                                      InstalledFileTable& output) {
  TraceMessage("InstallationExtendedDataManager::LoadDatabase()", kTraceEntry);
  const ParseState saved = state_;
  bool missing = false;
  bool accepted = false;
  try {
    Loader loader(loading_);
    accepted = ParseFile(path, loader, missing);
    if (accepted && !missing) {
      MergeLoaded();
      if (&output != &table_) output = table_;
    }
  } catch (const std::exception&) {
    accepted = false;
  }
  loading_.clear();
  if (!accepted) {
    state_ = saved;
    return kNotAccepted;
  }
  return 0;
}

bool InstallationExtendedDataManager::ParseFile(const WideString& path, RecordSink& sink,
                                                bool& missing) {
  missing = !osdep::IsRegularFile(path);
  if (missing) return true;
  const NarrowString narrow = osdep::ToNarrowPath(path);
  const int fd = open(narrow.Data(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  // A finished or failed parse cannot take more input: every load starts a fresh document.
  XML_ParserReset(parser_, nullptr);
  RegisterHandlers();
  loading_.clear();
  sink_ = &sink;
  // Read straight into expat's buffer (a block of our own would be copied there once more), and
  // the whole file for one final parse: for input given in a call that is not the last, expat
  // counts lines and columns over every byte, a third of the parse's own work. A file that grows
  // while it is read goes on in blocks.
  size_t want = static_cast<size_t>(std::min<uint64_t>(st.st_size, kMaxDatabaseBytes)) + 1;
  uint64_t total = 0;
  bool ok = true;
  for (bool end = false; ok && !end; want = kReadBlockSize) {
    char* block = static_cast<char*>(XML_GetBuffer(parser_, static_cast<int>(want)));
    size_t got = 0;
    ok = block != nullptr;
    while (ok && got < want) {
      const ssize_t n = read(fd, block + got, want - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok = end = n == 0;
        break;
      }
      got += static_cast<size_t>(n);
    }
    total += got;
    ok = ok && total <= kMaxDatabaseBytes &&
         XML_ParseBuffer(parser_, static_cast<int>(got), end ? XML_TRUE : XML_FALSE) ==
             XML_STATUS_OK;
  }
  sink_ = nullptr;
  close(fd);
  return ok;
}

void InstallationExtendedDataManager::MergeLoaded() {
  if (table_.empty()) {
    table_.swap(loading_);
    return;
  }
  for (auto& package : loading_) {
    TarballMap& tarballs = table_[package.first];
    for (auto& tarball : package.second) tarballs[tarball.first].Swap(tarball.second);
  }
}

void XMLCALL InstallationExtendedDataManager::StartElementHandler(void* userData,
                                                                  const XML_Char* name,
                                                                  const XML_Char** attributes) {
  auto* self = static_cast<InstallationExtendedDataManager*>(userData);
  self->Guarded([&](ParseState& s) {
    s.elementStack.emplace_back(name);
    if (attributes == nullptr || attributes[0] == nullptr) return;
    const bool package = EqualsNoCase(name, "SOFTPKG");
    const bool codebase = !package && EqualsNoCase(name, "CODEBASE");
    if (!package && !codebase) return;
    // The last attribute of the wanted name (in any case) wins; absent, the name becomes empty.
    const char* wanted = package ? "NAME" : "FILENAME";
    const char* value = "";
    for (const XML_Char** a = attributes; a[0] != nullptr; a += 2) {
      if (EqualsNoCase(a[0], wanted)) value = a[1];
    }
    (package ? s.currentPackage : s.currentCodebase) = FromUtf8(value);
  });
}

void XMLCALL InstallationExtendedDataManager::EndElementHandler(void* userData,
                                                                const XML_Char* name) {
  auto* self = static_cast<InstallationExtendedDataManager*>(userData);
  self->Guarded([&](ParseState& s) {
    bool going = true;
    if (EqualsNoCase(name, "CODEBASE")) {
      going = self->sink_->Codebase(s);
    } else if (EqualsNoCase(name, "FILEPATH")) {
      size_t first = 0, last = s.text.size();
      while (first < last && IsDatabaseBlank(static_cast<uint8_t>(s.text[first]))) ++first;
      while (last > first && IsDatabaseBlank(static_cast<uint8_t>(s.text[last - 1]))) --last;
      going = self->sink_->File(s, s.text.data() + first, last - first);
      s.text.clear();
    }
    if (!going) XML_StopParser(self->parser_, XML_FALSE);
    if (!s.elementStack.empty()) s.elementStack.pop_back();
  });
}

void XMLCALL InstallationExtendedDataManager::CharacterDataHandler(void* userData,
                                                                   const XML_Char* text,
                                                                   int length) {
  auto* self = static_cast<InstallationExtendedDataManager*>(userData);
  self->Guarded([&](ParseState& s) { s.text.append(text, static_cast<size_t>(length)); });
}

void XMLCALL InstallationExtendedDataManager::EntityDeclHandler(void* userData, const XML_Char*,
                                                                int, const XML_Char*, int,
                                                                const XML_Char*, const XML_Char*,
                                                                const XML_Char*, const XML_Char*) {
  auto* self = static_cast<InstallationExtendedDataManager*>(userData);
  XML_StopParser(self->parser_, XML_FALSE);
}

}  // namespace migration
}  // namespace vq
