// INI library speed.
//
// ParseFile: loading a 1 MiB file of 10,000 sections of 10 keys into a document (create, load,
// destroy), against inih parsing the same file with a handler that only counts; goal: at least half
// of inih's throughput (ratio at most 2).
// SectionScaling, LookupScaling, SetScaling: one section of 10*N keys (parsed, every key looked up,
// or built through the setter) against ten sections of N keys each, the same number of keys in all
// (SectionScaling: in one document; the others: in ten documents); a ratio of at most 1.2 means ten
// times the keys in one section cost at most twelve times the time. SectionScaling/10000 runs the
// same instructions as its baseline, but its one index of 100,000 keys (2 MiB) is ten times each of
// the baseline's: it does not stay in the cache as theirs do, and its pages are new on every parse
// where the baseline's smaller tables reuse freed ones. Page faults are most of both sides' time,
// and vary with the machine's load: goal there at most 2.5.
// Save: IniSaveFile with the default flags against a bare mkstemp + write + fsync + close +
// rename of the same bytes in the same directory.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <ini.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "ini/Ini.h"

namespace {

// Sections of short lines: 10,000 sections of 10 keys make 1,060,000 bytes.
std::string ManySections(int sections, int keys) {
  std::string text;
  char line[96];
  for (int s = 0; s < sections; ++s) {
    snprintf(line, sizeof line, "[Section %05d]\n", s);
    text += line;
    for (int k = 0; k < keys; ++k) {
      snprintf(line, sizeof line, "k%d = %03d\n", k, (s * keys + k) % 1000);
      text += line;
    }
  }
  return text;
}

class TempFile {
 public:
  explicit TempFile(const std::string& bytes) {
    char tmpl[] = "/tmp/vqini-bench-XXXXXX";
    dir_ = mkdtemp(tmpl);
    path_ = dir_ + "/bench.ini";
    FILE* f = fopen(path_.c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
  ~TempFile() {
    unlink(path_.c_str());
    rmdir(dir_.c_str());
  }
  const std::string& path() const { return path_; }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
  std::string path_;
};

const std::string& OneMegabyte() {
  static const std::string text = ManySections(10000, 10);
  return text;
}

void BM_ParseFile(benchmark::State& state) {
  TempFile file(OneMegabyte());
  for (auto _ : state) {
    IniDocument* d = IniCreate(0);
    int rc = IniLoadFile(d, file.path().c_str());
    if (rc != 0) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(IniGetSectionCount(d));
    IniDestroy(d);
  }
  state.SetBytesProcessed(state.iterations() * (int64_t)OneMegabyte().size());
}
BENCHMARK(BM_ParseFile)->Unit(benchmark::kMillisecond);

int CountEntries(void* user, const char*, const char*, const char*) {
  ++*static_cast<long*>(user);
  return 1;
}

void Baseline_ParseFile(benchmark::State& state) {
  TempFile file(OneMegabyte());
  for (auto _ : state) {
    long entries = 0;
    if (ini_parse(file.path().c_str(), CountEntries, &entries) != 0)
      state.SkipWithError("inih failed");
    benchmark::DoNotOptimize(entries);
  }
  state.SetBytesProcessed(state.iterations() * (int64_t)OneMegabyte().size());
}
BENCHMARK(Baseline_ParseFile)->Unit(benchmark::kMillisecond);

int Parse(IniDocument* d, const std::string& text) {
  FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
  int rc = IniReadStream(d, f);
  fclose(f);
  return rc;
}

// One section of 10*N keys against ten sections of N keys, parsed from memory.
void BM_SectionScaling(benchmark::State& state) {
  const std::string text = ManySections(1, 10 * (int)state.range(0));
  for (auto _ : state) {
    IniDocument* d = IniCreateCommentFree(0);
    Parse(d, text);
    IniDestroy(d);
  }
}
BENCHMARK(BM_SectionScaling)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// One document of the same size, so that both sides make, touch and give back as much memory: ten
// documents a tenth the size reuse the same warm heap, while a large one takes fresh pages from the
// kernel on every parse, whose faults then weigh more than the parse itself.
void Baseline_SectionScaling(benchmark::State& state) {
  const std::string text = ManySections(10, (int)state.range(0));
  for (auto _ : state) {
    IniDocument* d = IniCreateCommentFree(0);
    Parse(d, text);
    IniDestroy(d);
  }
}
BENCHMARK(Baseline_SectionScaling)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

std::string KeyName(int k) { return "k" + std::to_string(k); }

void LookUpAll(benchmark::State& state, IniDocument* d, int keys) {
  std::string names[8];
  for (int k = 0; k < keys; ++k) {
    const char* v = nullptr;
    std::string name = KeyName(k);
    if (IniGetString(d, "Section 00000", name.c_str(), &v) != 1) state.SkipWithError("missing key");
    benchmark::DoNotOptimize(v);
  }
}

void BM_LookupScaling(benchmark::State& state) {
  const int keys = 10 * (int)state.range(0);
  IniDocument* d = IniCreateCommentFree(0);
  Parse(d, ManySections(1, keys));
  for (auto _ : state) LookUpAll(state, d, keys);
  IniDestroy(d);
}
BENCHMARK(BM_LookupScaling)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void Baseline_LookupScaling(benchmark::State& state) {
  const int keys = (int)state.range(0);
  IniDocument* d = IniCreateCommentFree(0);
  Parse(d, ManySections(1, keys));
  for (auto _ : state) {
    for (int i = 0; i < 10; ++i) LookUpAll(state, d, keys);
  }
  IniDestroy(d);
}
BENCHMARK(Baseline_LookupScaling)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void SetAll(IniDocument* d, int keys) {
  for (int k = 0; k < keys; ++k) IniSetInt(d, "Section", KeyName(k).c_str(), k);
}

void BM_SetScaling(benchmark::State& state) {
  for (auto _ : state) {
    IniDocument* d = IniCreateCommentFree(0);
    SetAll(d, 10 * (int)state.range(0));
    IniDestroy(d);
  }
}
BENCHMARK(BM_SetScaling)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void Baseline_SetScaling(benchmark::State& state) {
  for (auto _ : state) {
    for (int i = 0; i < 10; ++i) {
      IniDocument* d = IniCreateCommentFree(0);
      SetAll(d, (int)state.range(0));
      IniDestroy(d);
    }
  }
}
BENCHMARK(Baseline_SetScaling)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Save: a small configuration (arg 0: 20 sections of 10 keys) and the 1 MiB document (arg 1).
IniDocument* SaveDocument(int which) {
  IniDocument* d = IniCreate(0);
  Parse(d, which == 0 ? ManySections(20, 10) : OneMegabyte());
  return d;
}

void BM_Save(benchmark::State& state) {
  IniDocument* d = SaveDocument((int)state.range(0));
  TempFile file("");
  for (auto _ : state) {
    if (IniSaveFile(d, file.path().c_str()) != 0) state.SkipWithError("save failed");
  }
  IniDestroy(d);
}
BENCHMARK(BM_Save)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

int CollectLine(void* user, const char* line) {
  static_cast<std::string*>(user)->append(line).push_back('\n');
  return 0;
}

void Baseline_Save(benchmark::State& state) {
  IniDocument* d = SaveDocument((int)state.range(0));
  std::string bytes;
  IniWrite(d, CollectLine, &bytes);
  IniDestroy(d);
  TempFile file("");
  const std::string tmpl = file.dir() + "/bare.XXXXXX";
  for (auto _ : state) {
    std::string name = tmpl;
    int fd = mkstemp(&name[0]);
    bool ok =
        fd >= 0 && write(fd, bytes.data(), bytes.size()) == (ssize_t)bytes.size() && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && rename(name.c_str(), file.path().c_str()) == 0;
    if (!ok) state.SkipWithError("bare save failed");
  }
}
BENCHMARK(Baseline_Save)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
