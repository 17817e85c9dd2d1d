// Speed of the migration tool's XML database, on a table of 100,000 paths (100 packages of 10
// tarballs of 100 files).
//
// SaveDatabase: InstallationExtendedDataManager::SaveDatabase into a directory on disk (temporary
// directory the same), against writing the same bytes with a bare open + write + fsync + close +
// rename. It measures the whole call as the migration run waits for it: the write, the copy beside
// the target and the read-back of that copy with the database's own reader (a full parse into a
// table, which the bare write does not do), so that the bucket is deleted only after a database
// that reads back. Goal: ratio at most 2 for the write alone; with the read-back it is about the
// write's ratio plus LoadDatabase's time over the same baseline.
// LoadDatabase: reading that file into a table with a fresh manager, against one XML_Parse of the
// whole file, already in memory, with empty handlers; goal: ratio at most 3.
#include <benchmark/benchmark.h>
#include <expat.h>
#include <fcntl.h>
#include <stdlib.h>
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

void Baseline_SaveDatabase(benchmark::State& state) {
  Workspace& space = Space();
  const std::string temporary = space.directory + "/bare.xml.tmp";
  const std::string target = space.directory + "/bare.xml";
  for (auto _ : state) {
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    size_t done = 0;
    while (fd >= 0 && done < space.text.size()) {
      const ssize_t n = write(fd, space.text.data() + done, space.text.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    if (fd < 0 || done != space.text.size() || fsync(fd) != 0 || close(fd) != 0 ||
        rename(temporary.c_str(), target.c_str()) != 0) {
      state.SkipWithError("bare write failed");
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * space.text.size()));
}
BENCHMARK(Baseline_SaveDatabase)->Unit(benchmark::kMillisecond)->UseRealTime();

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

void XMLCALL NoStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL NoEnd(void*, const XML_Char*) {}
void XMLCALL NoText(void*, const XML_Char*, int) {}

void Baseline_LoadDatabase(benchmark::State& state) {
  SavedDatabase();
  const std::string& bytes = Space().text;
  for (auto _ : state) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetElementHandler(parser, NoStart, NoEnd);
    XML_SetCharacterDataHandler(parser, NoText);
    if (XML_Parse(parser, bytes.data(), static_cast<int>(bytes.size()), XML_TRUE) != XML_STATUS_OK) {
      state.SkipWithError("parse failed");
    }
    XML_ParserFree(parser);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(Baseline_LoadDatabase)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
