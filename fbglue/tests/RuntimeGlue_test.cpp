// The glue as a library carries it: probe libraries built with fb_add_glued_module, loaded with
// dlopen (a fresh copy per test, so each starts with fresh glue state), against run-time stand-in
// instances registered as modules.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fbrt_sim.h"
#include "winapi_sim.h"
#include "windows.h"

namespace {

using fbrt_sim::Function;
using fbrt_sim::Runtime;

// A probe library loaded from its own copy of the file.
class Probe {
 public:
  // The loader returns the already loaded library when the same file is opened again, so each
  // probe copies the file into a directory of its own and gets separate globals. mkdtemp replaces
  // the X's in place, which is why dir is a writable array.
  explicit Probe(const char* built) {
    char dir[] = "/tmp/fbglue_probeXXXXXX";
    if (mkdtemp(dir) == nullptr) throw std::runtime_error("mkdtemp");
    dir_ = dir;
    path_ = dir_ + "/" + std::filesystem::path(built).filename().string();
    std::filesystem::copy_file(built, path_);
    handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) throw std::runtime_error(dlerror());
  }
  // Function pointers fetched from the probe die with it, so threads that call through one must be
  // joined first.
  ~Probe() {
    dlclose(handle_);
    std::filesystem::remove_all(dir_);
  }
  // A copy would close the library and remove the directory a second time.
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;

  // Null stands for a name that cannot be found, which several tests look for; Get throws in that
  // case.
  void* Symbol(const char* name) const { return dlsym(handle_, name); }
  template <class F>
  F Get(const char* name) const {
    void* p = Symbol(name);
    if (p == nullptr) throw std::runtime_error(std::string("no export ") + name);
    return reinterpret_cast<F>(p);
  }

  void SetModule(HMODULE module) const { Get<void (*)(HMODULE)>("SetFBRTModule")(module); }
  void SetTlsIndex(int32_t index) const { Get<void (*)(int32_t)>("SetFBRTTLSIndex")(index); }
  // Goes through two bound functions, DSNewPtr and DSDisposePtr, so a module seen for the first
  // time costs two GetProcAddress calls. The tests count in those steps of two.
  int32_t NewDisposePtr() const { return Get<int32_t (*)(size_t)>("ProbeNewDisposePtr")(16); }
  int32_t OccurOnce(uint32_t occurrence) const { return Get<int32_t (*)(uint32_t)>("ProbeOccur")(occurrence); }

 private:
  std::string dir_;
  std::string path_;
  void* handle_ = nullptr;
};

// A TLS index for the whole program; tests set the calling thread's value.
DWORD RuntimeTlsIndex() {
  // The static makes the allocation happen once for all threads, while the value stored under the
  // index belongs to each thread alone.
  static DWORD index = TlsAlloc();
  return index;
}

// Several modules may be served by one Runtime: its call counts then add up over all of them,
// while GetProcAddressCalls still counts per module.
HMODULE LoadModuleServedBy(const Runtime& rt, const std::string& name, uint16_t major, uint16_t minor = 0) {
  winapi_sim::ModuleSpec spec;
  spec.name = name;
  spec.majorVersion = major;
  spec.minorVersion = minor;
  spec.exports = rt.Exports();
  return winapi_sim::LoadModule(spec);
}

std::unique_ptr<Runtime> NewRuntime(const std::string& moduleName, uint16_t major = 1) {
  fbrt_sim::RuntimeOptions options;
  options.moduleName = moduleName;
  options.majorVersion = major;
  return std::make_unique<Runtime>(options);
}

// The message box the stand-in prints for a fatal error, as a death-test pattern.
std::string FatalPattern(const std::string& text) {
  // EXPECT_EXIT reads its pattern as a regular expression, so the dot in flowbenchv.lib gets a
  // backslash; bare, it would match any character.
  std::string escaped;
  for (char c : text) {
    if (std::string("\\.[](){}*+?^$|").find(c) != std::string::npos) escaped += '\\';
    escaped += c;
  }
  return "MessageBoxA \\[Fatal Error\\] \\(0x2010\\): " + escaped;
}

const std::string kTooMany =
    " This may happen when too many instances of Flowbench have been loaded into the same process.";

class RuntimeGlueTest : public ::testing::Test {
 protected:
  // Loaded modules and executable exports belong to the whole process, so they are cleared on both
  // sides of a test, as is this thread's TLS value, which would otherwise still name a module from
  // an earlier test.
  void SetUp() override {
    winapi_sim::Reset();
    TlsSetValue(RuntimeTlsIndex(), nullptr);
  }
  void TearDown() override {
    TlsSetValue(RuntimeTlsIndex(), nullptr);
    winapi_sim::Reset();
  }
};

TEST_F(RuntimeGlueTest, FindRuntimeModule_TakesTheFirstOfTlsModuleExecutableFbrtFbffrt) {
  // The values double as indexes into the all array at the end of each case, so the two orders
  // must match.
  enum Source { kTls, kSetModule, kExecutable, kFbrt, kFbffrt };
  struct Case {
    const char* what;
    bool tlsIndex;
    bool tlsValue;
    bool setModule;
    const char* executableMarker;  // null: the executable carries no run time; "": exports but no marker
    bool fbrt;
    bool fbffrt;
    Source expected;
  };
  const Case cases[] = {
      {"TLS value first", true, true, true, "AZNewHandle", true, true, kTls},
      {"null TLS value falls back to SetFBRTModule", true, false, true, "AZNewHandle", true, true, kSetModule},
      {"executable exporting AZNewHandle", false, false, false, "AZNewHandle", true, true, kExecutable},
      {"executable exporting gFBRTVersion", true, false, false, "gFBRTVersion", true, true, kExecutable},
      {"executable without a marker is skipped", false, false, false, "", true, true, kFbrt},
      {"fbffrt.dll last", false, false, false, nullptr, false, true, kFbffrt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    winapi_sim::Reset();
    // Each source has a Runtime of its own, so the call counts tell which one served the probe.
    Runtime tlsRt, moduleRt, exeRt;
    HMODULE tlsModule = LoadModuleServedBy(tlsRt, "thread-runtime.dll", 2);
    HMODULE setModule = LoadModuleServedBy(moduleRt, "given-runtime.dll", 3);
    auto fbrt = NewRuntime(c.fbrt ? "fbrt.dll" : "");
    auto fbffrt = NewRuntime(c.fbffrt ? "fbffrt.dll" : "");
    if (c.executableMarker != nullptr && *c.executableMarker != '\0') {
      exeRt.ExportFromExecutable(c.executableMarker);
    } else if (c.executableMarker != nullptr) {
      winapi_sim::SetExecutableExports(exeRt.Exports());
    }
    Probe probe(FBGLUE_PROBE_SLOTTED);
    // Index and value are set apart: with an index but a null value, the lookup moves on to the
    // module given by SetFBRTModule, or to the executable if none was given.
    if (c.tlsIndex) probe.SetTlsIndex(static_cast<int32_t>(RuntimeTlsIndex()));
    TlsSetValue(RuntimeTlsIndex(), c.tlsValue ? tlsModule : nullptr);
    if (c.setModule) probe.SetModule(setModule);

    ASSERT_EQ(0, probe.NewDisposePtr());
    const Runtime* all[] = {&tlsRt, &moduleRt, &exeRt, fbrt.get(), fbffrt.get()};
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(i == c.expected ? 1u : 0u, all[i]->Calls(Function::DSNewPtr)) << "source " << i;
    }
    // The module named here is served by a Runtime that ends with this pass.
    TlsSetValue(RuntimeTlsIndex(), nullptr);
  }
}

TEST_F(RuntimeGlueTest, NoRuntimeModule_EndsWithTheFatalBox) {
  Probe probe(FBGLUE_PROBE_SLOTTED);
  // The statement runs in a child process, so the exit does not end the test program and nothing
  // the glue records there reaches this probe.
  EXPECT_EXIT(probe.NewDisposePtr(), ::testing::ExitedWithCode(1),
              FatalPattern("flowbenchv.lib was not called from a Flowbench process."));
}

TEST_F(RuntimeGlueTest, NinthModuleStampPair_EndsWithTheSuitableLocationBox) {
  Runtime rt;
  std::vector<HMODULE> modules;
  for (uint16_t v = 1; v <= 9; ++v) modules.push_back(LoadModuleServedBy(rt, "rt" + std::to_string(v) + ".dll", v));
  Probe probe(FBGLUE_PROBE_SLOTTED);
  // Eight pairs of module and version stamp fill the eight slots. Version 9 then finds none,
  // although all nine modules are still loaded and served by the same Runtime.
  for (int i = 0; i < 8; ++i) {
    probe.SetModule(modules[i]);
    ASSERT_EQ(0, probe.NewDisposePtr());
  }
  probe.SetModule(modules[8]);
  EXPECT_EXIT(probe.NewDisposePtr(), ::testing::ExitedWithCode(1),
              FatalPattern("flowbenchv.lib was unable to locate a suitable location to resolve \"DSNewPtr\"." +
                           kTooMany));
}

TEST_F(RuntimeGlueTest, UnloadedModulesSlot_IsReusedForANewModule) {
  Runtime rt;
  auto newcomer = NewRuntime("");
  Probe probe(FBGLUE_PROBE_SLOTTED);
  std::vector<HMODULE> modules;
  for (uint16_t v = 1; v <= 8; ++v) {
    modules.push_back(LoadModuleServedBy(rt, "rt" + std::to_string(v) + ".dll", v));
    probe.SetModule(modules.back());
    ASSERT_EQ(0, probe.NewDisposePtr());
  }
  // Frees the slot taken by version 4. Without the unload, the new module would be the ninth pair
  // and end in the fatal box.
  ASSERT_TRUE(winapi_sim::UnloadModule(modules[3]));
  HMODULE fresh = LoadModuleServedBy(*newcomer, "fresh.dll", 9);
  probe.SetModule(fresh);
  ASSERT_EQ(0, probe.NewDisposePtr());
  EXPECT_EQ(1u, newcomer->Calls(Function::DSNewPtr));
  EXPECT_EQ(1u, newcomer->Calls(Function::DSDisposePtr));
  EXPECT_EQ(2u, winapi_sim::GetProcAddressCalls(fresh));

  // Every slot is taken again, so one more pair has nowhere to go.
  HMODULE tenth = LoadModuleServedBy(rt, "rt10.dll", 10);
  probe.SetModule(tenth);
  EXPECT_EXIT(probe.NewDisposePtr(), ::testing::ExitedWithCode(1), "suitable location");
}

TEST_F(RuntimeGlueTest, SameModuleWithAnotherVersion_IsRestampedInItsSlot) {
  auto rt = NewRuntime("fbrt.dll", 1);
  Probe probe(FBGLUE_PROBE_SLOTTED);
  probe.SetModule(rt->Module());
  ASSERT_EQ(0, probe.NewDisposePtr());
  EXPECT_EQ(2u, winapi_sim::GetProcAddressCalls(rt->Module()));
  // The module handle stays the same and only its version changes, so the cached addresses no
  // longer count and both functions are resolved again: 2 lookups become 4. The call after that
  // finds the new stamp and stays at 4.
  rt->SetImageVersion(2, 1);
  ASSERT_EQ(0, probe.NewDisposePtr());
  EXPECT_EQ(4u, winapi_sim::GetProcAddressCalls(rt->Module()));
  ASSERT_EQ(0, probe.NewDisposePtr());
  EXPECT_EQ(4u, winapi_sim::GetProcAddressCalls(rt->Module()));
  EXPECT_EQ(3u, rt->Calls(Function::DSNewPtr));

  // The restamp kept one slot: seven more pairs still fit, the eighth does not.
  std::vector<HMODULE> others;
  // Versions 10 to 16 are seven pairs, which with the restamped one make eight. Had the restamp
  // used a second slot, the seventh would already have failed.
  for (uint16_t v = 10; v < 17; ++v) {
    others.push_back(LoadModuleServedBy(*rt, "o" + std::to_string(v) + ".dll", v));
    probe.SetModule(others.back());
    ASSERT_EQ(0, probe.NewDisposePtr());
  }
  probe.SetModule(LoadModuleServedBy(*rt, "last.dll", 99));
  EXPECT_EXIT(probe.NewDisposePtr(), ::testing::ExitedWithCode(1), "suitable location");
}

TEST_F(RuntimeGlueTest, StampZero_TakesOverSlotZero) {
  // Both modules carry version 0.0, and the glue keeps just one of them at a time. A resolves two
  // functions, B replaces it, and A's return costs two more lookups, so its total is 4; its
  // DSNewPtr count is 2 + 1 = 3.
  Runtime a, b;
  HMODULE zeroA = LoadModuleServedBy(a, "zero-a.dll", 0, 0);
  HMODULE zeroB = LoadModuleServedBy(b, "zero-b.dll", 0, 0);
  Probe probe(FBGLUE_PROBE_SLOTTED);
  probe.SetModule(zeroA);
  ASSERT_EQ(0, probe.NewDisposePtr());
  ASSERT_EQ(0, probe.NewDisposePtr());
  EXPECT_EQ(2u, winapi_sim::GetProcAddressCalls(zeroA));
  EXPECT_EQ(2u, a.Calls(Function::DSNewPtr));
  probe.SetModule(zeroB);
  ASSERT_EQ(0, probe.NewDisposePtr());
  EXPECT_EQ(1u, b.Calls(Function::DSNewPtr));
  probe.SetModule(zeroA);  // B took slot 0 over, so A takes it back
  ASSERT_EQ(0, probe.NewDisposePtr());
  EXPECT_EQ(4u, winapi_sim::GetProcAddressCalls(zeroA));
  EXPECT_EQ(3u, a.Calls(Function::DSNewPtr));
}

TEST_F(RuntimeGlueTest, MissingExport_EndsWithTheSuitableLocationBox) {
  Runtime rt;
  winapi_sim::ModuleSpec spec;
  spec.name = "fbrt.dll";
  spec.majorVersion = 1;
  for (const auto& e : rt.Exports()) {
    if (e.first != "Occur") spec.exports.push_back(e);
  }
  winapi_sim::LoadModule(spec);
  Probe probe(FBGLUE_PROBE_SLOTTED);
  // Functions are resolved on first use, so the missing Occur goes unnoticed until it is called.
  ASSERT_EQ(0, probe.NewDisposePtr());
  // The box has the same wording as when the slots are full, so the text alone does not tell the
  // two causes apart.
  EXPECT_EXIT(probe.OccurOnce(1), ::testing::ExitedWithCode(1),
              FatalPattern("flowbenchv.lib was unable to locate a suitable location to resolve \"Occur\"." +
                           kTooMany));
}

TEST_F(RuntimeGlueTest, WarmSlot_CallsGetProcAddressNoMore) {
  auto rt = NewRuntime("fbrt.dll");
  Probe probe(FBGLUE_PROBE_SLOTTED);
  probe.SetModule(rt->Module());
  for (int i = 0; i < 100; ++i) ASSERT_EQ(0, probe.NewDisposePtr());
  EXPECT_EQ(2u, winapi_sim::GetProcAddressCalls(rt->Module()));
  EXPECT_EQ(100u, rt->Calls(Function::DSDisposePtr));
}

TEST_F(RuntimeGlueTest, Thunks_AreHiddenAndNeverBindToTheHostsSymbols) {
  auto rt = NewRuntime("fbrt.dll");
  Probe probe(FBGLUE_PROBE_SLOTTED);
  // The default instance is shared with whatever ran before, so the test compares against a
  // starting count instead of zero.
  uint64_t hostCalls = fbrt_sim::Default().Calls(Function::DSNewPtr);
  ASSERT_EQ(0, probe.NewDisposePtr());  // this program exports DSNewPtr itself (libfbrt)
  EXPECT_EQ(1u, rt->Calls(Function::DSNewPtr));
  EXPECT_EQ(hostCalls, fbrt_sim::Default().Calls(Function::DSNewPtr));

  // dlsym on a library handle searches its dependencies as well, so null also means that none of
  // them exports the name.
  EXPECT_EQ(nullptr, probe.Symbol("DSNewPtr"));
  EXPECT_EQ(nullptr, probe.Symbol("ProbeUnlisted"));
  for (const char* name : {"SetFBRTModule", "SetFBRTTLSIndex", "SetFBRTModuleHook", "SetFBRTTLSIndexHook"}) {
    EXPECT_NE(nullptr, probe.Symbol(name)) << name;
  }
}

TEST_F(RuntimeGlueTest, DeliverableTables_BuildLibrariesWithTheirFormsExports) {
  struct Case {
    const char* library;
    const char* boundFunction;
    bool slotted;
    bool sharedHook;
  };
  const Case cases[] = {
      {FBGLUE_TABLE_NETWORKTABLES, "MoveBlock", true, false},
      {FBGLUE_TABLE_NETCOMM, "Occur", true, false},
      {FBGLUE_TABLE_FBODE, "DSNewHClr", true, true},
      {FBGLUE_TABLE_DISCOVERY, "GGetOneErrorCode", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library);
    Probe library(c.library);
    EXPECT_NE(nullptr, library.Symbol("SetFBRTModule"));
    EXPECT_EQ(c.slotted, library.Symbol("SetFBRTTLSIndex") != nullptr);
    EXPECT_EQ(c.slotted, library.Symbol("SetFBRTModuleHook") != nullptr);
    if (c.slotted) {
      // A table may export both hook names for one function; the addresses are then equal.
      EXPECT_EQ(c.sharedHook, library.Symbol("SetFBRTModuleHook") == library.Symbol("SetFBRTTLSIndexHook"));
    }
    EXPECT_EQ(nullptr, library.Symbol(c.boundFunction));
  }
}

TEST_F(RuntimeGlueTest, SingleSlot_ResolvesOnceWithoutTlsAndHasItsOwnTexts) {
  Probe probe(FBGLUE_PROBE_SINGLE);
  EXPECT_EQ(nullptr, probe.Symbol("SetFBRTTLSIndex"));
  EXPECT_EQ(nullptr, probe.Symbol("SetFBRTModuleHook"));
  // Has to come before any module is loaded. The lookup fails in the child only, so the same probe
  // can still find fbffrt.dll below.
  EXPECT_EXIT(probe.NewDisposePtr(), ::testing::ExitedWithCode(1),
              FatalPattern("flowbench.lib was not called from a Flowbench process."));

  Runtime rt;
  winapi_sim::ModuleSpec spec;
  spec.name = "fbffrt.dll";
  for (const auto& e : rt.Exports()) {
    if (e.first != "Occur") spec.exports.push_back(e);
  }
  HMODULE module = winapi_sim::LoadModule(spec);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(0, probe.NewDisposePtr());
  EXPECT_EQ(2u, winapi_sim::GetProcAddressCalls(module));
  EXPECT_EQ(3u, rt.Calls(Function::DSNewPtr));
  EXPECT_EXIT(probe.OccurOnce(1), ::testing::ExitedWithCode(1),
              FatalPattern("flowbench.lib could not locate \"Occur\"."));
}

TEST_F(RuntimeGlueTest, OneSource_WritesEitherLayout) {
  struct Case {
    const char* probe;
    bool glued;
    int32_t controller;
    int64_t emptyString;
    int64_t emptyDoubles;
    int64_t twoDoubles;
  };
  // The byte counts follow from the layout: two doubles take 4 + 16 = 20 on x86 and 8 + 16 = 24 on
  // the controller.
  const Case cases[] = {
      {FBGLUE_PROBE_SLOTTED, true, 0, 4, 4, 20},
      {FBGLUE_PROBE_CONTROLLER, false, 1, 7, 8, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.probe);
    winapi_sim::Reset();
    auto rt = NewRuntime(c.glued ? "fbrt.dll" : "");
    // The controller probe has no glue and links to the host's own run time, so its blocks are
    // measured in the default instance.
    Runtime& served = c.glued ? *rt : fbrt_sim::Default();
    Probe probe(c.probe);
    EXPECT_EQ(c.controller, probe.Get<int32_t (*)()>("ProbeLayoutIsController")());
    // Handles come from the instance the probe will call, since that one must resize them and is
    // asked for their size.
    auto newHandle = served.Export<void** (*)(size_t)>("DSNewHandle");
    void** text = newHandle(32);
    void** numbers = newHandle(32);
    ASSERT_EQ(0, probe.Get<int32_t (*)(void**, const char*, int32_t)>("ProbeWriteString")(text, "", 0));
    EXPECT_EQ(c.emptyString, served.BlockSize(text));
    auto writeDoubles = probe.Get<int32_t (*)(void**, const double*, int32_t)>("ProbeWriteDoubles");
    ASSERT_EQ(0, writeDoubles(numbers, nullptr, 0));
    EXPECT_EQ(c.emptyDoubles, served.BlockSize(numbers));
    const double two[] = {1.5, -2.25};
    ASSERT_EQ(0, writeDoubles(numbers, two, 2));
    EXPECT_EQ(c.twoDoubles, served.BlockSize(numbers));
    EXPECT_EQ(15, probe.Get<int32_t (*)(int32_t)>("ProbeErrorText")(7));
    auto disposeHandle = served.Export<int32_t (*)(void**)>("DSDisposeHandle");
    EXPECT_EQ(0, disposeHandle(text));
    EXPECT_EQ(0, disposeHandle(numbers));
  }
}

TEST_F(RuntimeGlueTest, TwoInstancesOfOneVersion_EveryCallReachesItsOwnInstance) {
  constexpr int kThreads = 16;
  constexpr int kCalls = 10000;
  Runtime a, b;
  // Both modules carry version 5, so the version cannot tell them apart and the slot must be
  // matched by module as well.
  HMODULE moduleA = LoadModuleServedBy(a, "instance-a.dll", 5);
  HMODULE moduleB = LoadModuleServedBy(b, "instance-b.dll", 5);
  Probe probe(FBGLUE_PROBE_SLOTTED);
  probe.SetTlsIndex(static_cast<int32_t>(RuntimeTlsIndex()));
  auto newDispose = probe.Get<int32_t (*)(size_t)>("ProbeNewDisposePtr");
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // The TLS value is per thread, so it is set inside the thread: even threads use A and odd
      // ones B, through one probe whose glue state they all share.
      TlsSetValue(RuntimeTlsIndex(), t % 2 == 0 ? moduleA : moduleB);
      for (int i = 0; i < kCalls; ++i) {
        if (newDispose(24) != 0) failures.fetch_add(1);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(0, failures.load());
  // 8 threads times 10000 calls make 80000 for each instance. A single call that went to the other
  // one would shift both counts.
  const uint64_t perInstance = static_cast<uint64_t>(kThreads / 2) * kCalls;
  for (const Runtime* rt : {&a, &b}) {
    EXPECT_EQ(perInstance, rt->Calls(Function::DSNewPtr));
    EXPECT_EQ(perInstance, rt->Calls(Function::DSDisposePtr));
    EXPECT_EQ(0u, rt->LivePointers());
  }
}

}  // namespace
