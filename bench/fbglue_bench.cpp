// The run-time glue and the handle writers against direct calls.
//
// GlueNewDisposePtr: a DSNewPtr/DSDisposePtr pair made by a glued library (module given with
// SetFBRTModule, warm slots) against the same library source built without glue, whose calls go
// straight to the run time's exported symbols. GlueExecutableLookup: the same pair when neither a TLS
// index nor a module is set and the executable carries the run time, so every call looks up two
// names in the executable first. WriteString1MiB / WriteBytesExact1MiB: a 1 MiB text written into a
// handle by the shared writers against DSSetHandleSize, the count store and memcpy.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fbglue/Handles.h"
#include "fbrt_sim.h"
#include "winapi_sim.h"

namespace {

using NewDispose = int32_t (*)(size_t);

NewDispose Load(const char* path, void** library) {
  *library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (*library == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    std::abort();
  }
  return reinterpret_cast<NewDispose>(dlsym(*library, "ProbeNewDisposePtr"));
}

struct Setup {
  Setup() {
    fbrt_sim::RuntimeOptions options;
    options.moduleName = "fbrt.dll";
    options.majorVersion = 23;
    given = new fbrt_sim::Runtime(options);
    inExecutable = new fbrt_sim::Runtime();
    inExecutable->ExportFromExecutable("AZNewHandle");  // the second of the two names looked up
    winapi_sim::SetImageVersion(winapi_sim::ExecutableModule(), 23, 0);

    void* library;
    glued = Load(FBGLUE_PROBE_SLOTTED, &library);
    reinterpret_cast<void (*)(HMODULE)>(dlsym(library, "SetFBRTModule"))(given->Module());
    // Another glued library with its own glue state, given no module: it finds the executable.
    lookingUp = Load(FBGLUE_PROBE_SHARED_HOOK, &library);
    direct = Load(FBGLUE_PROBE_CONTROLLER, &library);
  }
  fbrt_sim::Runtime* given;
  fbrt_sim::Runtime* inExecutable;
  NewDispose glued;
  NewDispose lookingUp;
  NewDispose direct;
};

Setup& S() {
  static Setup* setup = new Setup;
  return *setup;
}

void Run(benchmark::State& state, NewDispose pair) {
  for (auto _ : state) {
    if (pair(64) != 0) state.SkipWithError("the pair failed");
  }
}

void BM_GlueNewDisposePtr(benchmark::State& state) { Run(state, S().glued); }
void Baseline_GlueNewDisposePtr(benchmark::State& state) { Run(state, S().direct); }
void BM_GlueExecutableLookup(benchmark::State& state) { Run(state, S().lookingUp); }
void Baseline_GlueExecutableLookup(benchmark::State& state) { Run(state, S().direct); }
BENCHMARK(BM_GlueNewDisposePtr);
BENCHMARK(Baseline_GlueNewDisposePtr);
BENCHMARK(BM_GlueExecutableLookup);
BENCHMARK(Baseline_GlueExecutableLookup);

constexpr int32_t kMiB = 1 << 20;

const std::vector<char>& Text() {
  static const std::vector<char> text(kMiB, 'q');  // no zero byte: the bounded copy scans it all
  return text;
}

void WriteDirect(benchmark::State& state) {
  fbglue::StringHandle h = reinterpret_cast<fbglue::StringHandle>(DSNewHandle(4));
  for (auto _ : state) {
    if (DSSetHandleSize(fbglue::AsUHandle(h), kMiB + 4) != 0) state.SkipWithError("resize failed");
    uint8_t* block = fbglue::BlockOf(h);
    fbglue::StoreField<int32_t>(block, kMiB);
    std::memcpy(block + 4, Text().data(), kMiB);
    benchmark::ClobberMemory();
  }
  DSDisposeHandle(fbglue::AsUHandle(h));
}

void WriteThroughWriter(benchmark::State& state, fbglue::TextCopy copy) {
  fbglue::StringHandle h = reinterpret_cast<fbglue::StringHandle>(DSNewHandle(4));
  for (auto _ : state) {
    if (fbglue::WriteBytes(h, Text().data(), kMiB, copy) != 0) state.SkipWithError("write failed");
    benchmark::ClobberMemory();
  }
  DSDisposeHandle(fbglue::AsUHandle(h));
}

void BM_WriteString1MiB(benchmark::State& state) {
  WriteThroughWriter(state, fbglue::TextCopy::kBoundedCString);
}
void Baseline_WriteString1MiB(benchmark::State& state) { WriteDirect(state); }
void BM_WriteBytesExact1MiB(benchmark::State& state) { WriteThroughWriter(state, fbglue::TextCopy::kExact); }
void Baseline_WriteBytesExact1MiB(benchmark::State& state) { WriteDirect(state); }
BENCHMARK(BM_WriteString1MiB);
BENCHMARK(Baseline_WriteString1MiB);
BENCHMARK(BM_WriteBytesExact1MiB);
BENCHMARK(Baseline_WriteBytesExact1MiB);

}  // namespace
