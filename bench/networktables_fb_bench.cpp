// The NetworkTables binding against the calls it wraps. Argument 0 is the Windows build (x86 layout,
// run time bound through the glue with the module given by SetFBRTModule), 1 the controller build
// (run time linked from this program).
//
// GetDoubleArray10k: FB_GetDoubleArrayWrapper on a topic holding 10,000 doubles, against the least any
// getter must do: ntcore's NT_GetAtomicDoubleArray and NT_DisposeTimestampedDoubleArray called
// directly (the stand-in's) and one copy of the values into a handle already of the right size.
// CopyArrString1000x32: CopyArrStringHandleFromNTPtrs of 1,000 strings of 32 bytes into an array that
// holds 1,000 elements already, against resizing and filling the same handles directly in the run-time
// stand-in (DSSetHSzClr on the array, DSSetHandleSize, count and memcpy per element).
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fbglue/Handles.h"
#include "fbrt_sim.h"
#include "ntcoreffi.h"
#include "ntcoreffi_sim.h"
#include "winapi_sim.h"

namespace {

using GetterFn = void (*)(NT_Handle, fbglue::ArrayHandle, fbglue::ArrayHandle, int64_t*, int64_t*);
using CopyArrStringFn = void (*)(int32_t, fbglue::ArrStringHandle, const NT_String*);

void* Open(const char* path) {
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    std::abort();
  }
  return library;
}

template <class F>
F Get(void* library, const char* name) {
  return reinterpret_cast<F>(dlsym(library, name));
}

// One build with the run time it calls and handles made there.
struct Build {
  fbrt_sim::Runtime* rt;
  bool controller;
  GetterFn getDoubles;
  CopyArrStringFn copyStrings;
  fbglue::ArrayHandle emptyDefault;
  fbglue::ArrayHandle doubles;
  fbglue::ArrayHandle floorCopy;  // the baseline's copy of the values
  fbglue::ArrStringHandle strings;

  void** NewHandle(size_t size) const {
    void** h = rt->Export<void** (*)(size_t)>("DSNewHClr")(size);
    if (h == nullptr) std::abort();
    return h;
  }
};

struct Setup {
  Setup() {
    inst = ntcoreffi_sim::CreateInstance();
    topic = ntcoreffi_sim::AddTopic(inst, "/bench/doubles");
    ntcoreffi_sim::SetValue(topic, ntcoreffi_sim::Value::DoubleArray(std::vector<double>(10000, 0.25)), 1, 2);
    for (int i = 0; i < 1000; ++i) texts.push_back(std::string(32, static_cast<char>('a' + i % 26)));
    for (const std::string& t : texts) pairs.push_back({t.data(), t.size()});

    fbrt_sim::RuntimeOptions options;
    options.moduleName = "fbrt.dll";
    auto* x86Runtime = new fbrt_sim::Runtime(options);
    void* x86 = Open(NTFB_LIBRARY_X86);
    Get<void (*)(HMODULE)>(x86, "SetFBRTModule")(x86Runtime->Module());
    void* controller = Open(NTFB_LIBRARY_CONTROLLER);
    builds[0] = Make(x86, x86Runtime, false);
    builds[1] = Make(controller, &fbrt_sim::Default(), true);
  }

  Build Make(void* library, fbrt_sim::Runtime* rt, bool controller) {
    Build b{rt, controller, Get<GetterFn>(library, "FB_GetDoubleArrayWrapper"),
            Get<CopyArrStringFn>(library, "CopyArrStringHandleFromNTPtrs"), nullptr, nullptr, nullptr, nullptr};
    b.emptyDefault = reinterpret_cast<fbglue::ArrayHandle>(b.NewHandle(8));
    b.doubles = reinterpret_cast<fbglue::ArrayHandle>(b.NewHandle(8));
    b.floorCopy = reinterpret_cast<fbglue::ArrayHandle>(b.NewHandle(8 + 10000 * sizeof(double)));
    b.strings = reinterpret_cast<fbglue::ArrStringHandle>(b.NewHandle(4));
    b.copyStrings(static_cast<int32_t>(pairs.size()), b.strings, pairs.data());
    return b;
  }

  NT_Inst inst;
  NT_Topic topic;
  std::vector<std::string> texts;
  std::vector<NT_String> pairs;
  Build builds[2];
};

Setup& S() {
  static Setup* setup = new Setup;
  return *setup;
}

void BM_GetDoubleArray10k(benchmark::State& state) {
  const Build& b = S().builds[state.range(0)];
  int64_t time, serverTime;
  for (auto _ : state) {
    b.getDoubles(S().topic, b.emptyDefault, b.doubles, &time, &serverTime);
    benchmark::DoNotOptimize(time);
  }
  if (fbglue::DimensionSize(b.doubles) != 10000) state.SkipWithError("the value did not arrive");
}

void Baseline_GetDoubleArray10k(benchmark::State& state) {
  const Build& b = S().builds[state.range(0)];
  const double* none = reinterpret_cast<const double*>(fbglue::BlockOf(b.emptyDefault) + 8);
  for (auto _ : state) {
    NT_TimestampedDoubleArray record;
    NT_GetAtomicDoubleArray(S().topic, none, 0, &record);
    uint8_t* block = fbglue::BlockOf(b.floorCopy);
    fbglue::StoreField<int32_t>(block, static_cast<int32_t>(record.len));
    std::memcpy(block + 8, record.value, record.len * sizeof(double));
    benchmark::ClobberMemory();
    NT_DisposeTimestampedDoubleArray(&record);
  }
}

void BM_CopyArrString1000x32(benchmark::State& state) {
  const Build& b = S().builds[state.range(0)];
  const std::vector<NT_String>& pairs = S().pairs;
  for (auto _ : state) {
    b.copyStrings(static_cast<int32_t>(pairs.size()), b.strings, pairs.data());
    benchmark::ClobberMemory();
  }
}

void Baseline_CopyArrString1000x32(benchmark::State& state) {
  const Build& b = S().builds[state.range(0)];
  const std::vector<NT_String>& pairs = S().pairs;
  auto setHSzClr = b.rt->Export<int32_t (*)(void**, size_t)>("DSSetHSzClr");
  auto setHandleSize = b.rt->Export<int32_t (*)(void**, size_t)>("DSSetHandleSize");
  const size_t header = b.controller ? 7 : 4;
  void** outer = fbglue::AsUHandle(b.strings);
  for (auto _ : state) {
    setHSzClr(outer, 4 * pairs.size() + 4);
    for (size_t i = 0; i < pairs.size(); ++i) {
      void** element = fbglue::AsUHandle(fbglue::ArrStringElement(b.strings, static_cast<int32_t>(i)));
      setHandleSize(element, pairs[i].len + header);
      uint8_t* block = fbglue::BlockOf(element);
      fbglue::StoreField<int32_t>(block, static_cast<int32_t>(pairs[i].len));
      std::memcpy(block + 4, pairs[i].str, pairs[i].len);
    }
    fbglue::StoreField<int32_t>(fbglue::BlockOf(outer), static_cast<int32_t>(pairs.size()));
    benchmark::ClobberMemory();
  }
}

BENCHMARK(BM_GetDoubleArray10k)->Arg(0)->Arg(1);
BENCHMARK(Baseline_GetDoubleArray10k)->Arg(0)->Arg(1);
BENCHMARK(BM_CopyArrString1000x32)->Arg(0)->Arg(1);
BENCHMARK(Baseline_CopyArrString1000x32)->Arg(0)->Arg(1);

}  // namespace
