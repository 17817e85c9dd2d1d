// Speed of the migration tool's XML database, on a table of 100,000 paths (100 packages of 10
// tarballs of 100 files).
//
// SaveDatabase: InstallationExtendedDataManager::SaveDatabase into a directory on disk (temporary
// directory the same), as the migration run waits for it: the write, the copy beside the target and
// the read-back of that copy, so that the bucket is deleted only after a database that reads back.
// Its baseline is the floor of such a save: the same bytes written with a bare open + write +
// fsync + close + rename, then read back whole and given to one XML_Parse with empty handlers.
// Goal: ratio at most 1.3.
// SaveDatabaseFloor: that floor against the bare write + fsync + rename alone, to show what reading
// back adds to a write; no goal.
// LoadDatabase: reading that file into a table with a fresh manager, against one XML_Parse of the
// whole file, already in memory, with empty handlers; goal: ratio at most 3.
#include <benchmark/benchmark.h>
#include <expat.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "migration/DatabaseText.h"
#include "migration/InstallationExtendedDataManager.h"

namespace {

using vq::migration::InstallationExtendedDataManager;
using vq::migration::InstalledFileTable;
using vq::zel::WideString;

InstalledFileTable MakeTable() {
  InstalledFileTable table;
  char text[128];
  for (int p = 0; p < 100; ++p) {
    std::snprintf(text, sizeof text, "package-%03d", p);
    auto& tarballs = table[WideString(text)];
    for (int t = 0; t < 10; ++t) {
      std::snprintf(text, sizeof text, "tarball-%03d-%02d.tar.gz", p, t);
      auto& files = tarballs[WideString(text)];
      for (int f = 0; f < 100; ++f) {
        std::snprintf(text, sizeof text, "/usr/local/vqsys/lib/package-%03d/module-%02d/file-%03d.so",
                      p, t, f);
        files.PushBack(vq::zel::Utf8String(reinterpret_cast<const vq::zel::Utf8Char*>(text)));
      }
    }
  }
  return table;
}

// A directory on the machine's disk for the whole run, removed at the end.
struct Workspace {
  Workspace() {
    char pattern[] = "/var/tmp/vqmig-bench-XXXXXX";
    directory = mkdtemp(pattern) != nullptr ? pattern : "/tmp";
    setenv("TMPDIR", directory.c_str(), 1);
    table = MakeTable();
    text = vq::migration::FormatDatabase(table);
  }
  ~Workspace() {
    unlink((directory + "/installExtendedData.xml").c_str());
    unlink((directory + "/bare.xml").c_str());
    unlink((directory + "/bare.xml.tmp").c_str());
    rmdir(directory.c_str());
  }
  std::string directory;
  InstalledFileTable table;
  std::string text;
};

Workspace& Space() {
  static Workspace space;
  return space;
}

void BM_SaveDatabase(benchmark::State& state) {
  Workspace& space = Space();
  const WideString target((space.directory + "/installExtendedData.xml").c_str());
  InstallationExtendedDataManager manager;
  for (auto _ : state) {
    if (manager.SaveDatabase(target, space.table) != 0) state.SkipWithError("save failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * space.text.size()));
}
BENCHMARK(BM_SaveDatabase)->Unit(benchmark::kMillisecond)->UseRealTime();

void XMLCALL NoStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL NoEnd(void*, const XML_Char*) {}
void XMLCALL NoText(void*, const XML_Char*, int) {}

// One parse of the whole text with handlers that do nothing.
bool BareParse(const std::string& bytes) {
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetElementHandler(parser, NoStart, NoEnd);
  XML_SetCharacterDataHandler(parser, NoText);
  const bool ok =
      XML_Parse(parser, bytes.data(), static_cast<int>(bytes.size()), XML_TRUE) == XML_STATUS_OK;
  XML_ParserFree(parser);
  return ok;
}

// The workspace's text into bare.xml through bare.xml.tmp: open + write + fsync + close + rename.
bool BareWrite(const Workspace& space) {
  const std::string temporary = space.directory + "/bare.xml.tmp";
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  size_t done = 0;
  while (fd >= 0 && done < space.text.size()) {
    const ssize_t n = write(fd, space.text.data() + done, space.text.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return fd >= 0 && done == space.text.size() && fsync(fd) == 0 && close(fd) == 0 &&
         rename(temporary.c_str(), (space.directory + "/bare.xml").c_str()) == 0;
}

// The whole file at path, in one read per call until its end.
bool ReadWhole(const std::string& path, std::string& bytes) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0;
  bytes.resize(ok ? static_cast<size_t>(st.st_size) : 0);
  size_t done = 0;
  while (ok && done < bytes.size()) {
    const ssize_t n = read(fd, &bytes[done], bytes.size() - done);
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  close(fd);
  return ok;
}

void BareWriteOnly(benchmark::State& state) {
  Workspace& space = Space();
  for (auto _ : state) {
    if (!BareWrite(space)) state.SkipWithError("bare write failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * space.text.size()));
}
BENCHMARK(BareWriteOnly)
    ->Name("Baseline_SaveDatabaseFloor")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void SaveFloor(benchmark::State& state) {
  Workspace& space = Space();
  std::string bytes;
  for (auto _ : state) {
    if (!BareWrite(space) || !ReadWhole(space.directory + "/bare.xml", bytes) ||
        !BareParse(bytes)) {
      state.SkipWithError("bare write and read-back failed");
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * space.text.size()));
}
BENCHMARK(SaveFloor)->Name("Baseline_SaveDatabase")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SaveFloor)->Name("BM_SaveDatabaseFloor")->Unit(benchmark::kMillisecond)->UseRealTime();

const WideString& SavedDatabase() {
  static const WideString path = [] {
    Workspace& space = Space();
    WideString target((space.directory + "/installExtendedData.xml").c_str());
    InstallationExtendedDataManager manager;
    manager.SaveDatabase(target, space.table);
    return target;
  }();
  return path;
}

void BM_LoadDatabase(benchmark::State& state) {
  const WideString& path = SavedDatabase();
  for (auto _ : state) {
    InstallationExtendedDataManager manager;
    InstalledFileTable output;
    if (manager.LoadDatabase(path, output) != 0 || output.size() != 100) {
      state.SkipWithError("load failed");
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Space().text.size()));
}
BENCHMARK(BM_LoadDatabase)->Unit(benchmark::kMillisecond)->UseRealTime();

void Baseline_LoadDatabase(benchmark::State& state) {
  SavedDatabase();
  const std::string& bytes = Space().text;
  for (auto _ : state) {
    if (!BareParse(bytes)) state.SkipWithError("parse failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(Baseline_LoadDatabase)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
