#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "fbrt.h"
#include "fbrt_sim.h"
#include "winapi_sim.h"

namespace {

using fbrt_sim::Function;
using fbrt_sim::Runtime;

int32_t CountOf(void** h) {
  int32_t n;
  std::memcpy(&n, *h, sizeof n);
  return n;
}

TEST(FbrtTest, Handles_LieBelow4GiBAndKeepOrClearTheirBytesOnResize) {
  void** h = DSNewHClr(8);  // the default instance, through the plain symbols
  ASSERT_NE(nullptr, h);
  EXPECT_LE(reinterpret_cast<uintptr_t>(h), 0xFFFFFFFFu);
  EXPECT_EQ(8, fbrt_sim::Default().BlockSize(h));
  uint8_t* block = static_cast<uint8_t*>(*h);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(0, block[i]);
  std::memcpy(*h, "abcdefgh", 8);

  ASSERT_EQ(FBRT_NO_ERR, DSSetHandleSize(h, 4));
  ASSERT_EQ(FBRT_NO_ERR, DSSetHSzClr(h, 12));
  EXPECT_EQ(0, std::memcmp(*h, "abcd\0\0\0\0\0\0\0\0", 12));
  EXPECT_EQ(12, fbrt_sim::Default().BlockSize(h));

  EXPECT_EQ(FBRT_NO_ERR, DSDisposeHandle(h));
  EXPECT_EQ(FBRT_ARG_ERR, DSDisposeHandle(h));
  EXPECT_EQ(FBRT_ARG_ERR, DSSetHandleSize(nullptr, 4));
  EXPECT_EQ(-1, fbrt_sim::Default().BlockSize(h));
}

TEST(FbrtTest, HighHandles_LieAbove4GiBForTheCountAskedAndWorkAsAnyOther) {
  Runtime rt;
  auto newHandle = rt.Export<void** (*)(size_t)>("DSNewHandle");
  auto setSize = rt.Export<int32_t (*)(void**, size_t)>("DSSetHandleSize");
  auto dispose = rt.Export<int32_t (*)(void**)>("DSDisposeHandle");
  void** low = newHandle(4);
  rt.HandOutHighHandles(1);
  void** high = newHandle(4);
  void** next = newHandle(4);
  ASSERT_NE(nullptr, high);
  EXPECT_GT(reinterpret_cast<uintptr_t>(high), 0xFFFFFFFFu);
  EXPECT_LE(reinterpret_cast<uintptr_t>(next), 0xFFFFFFFFu);
  EXPECT_EQ(FBRT_NO_ERR, setSize(high, 64));
  std::memset(*high, 7, 64);
  EXPECT_EQ(64, rt.BlockSize(high));
  EXPECT_EQ(3u, rt.LiveHandles());
  EXPECT_EQ(FBRT_NO_ERR, dispose(high));
  EXPECT_EQ(FBRT_ARG_ERR, dispose(high));
  // The entry is reused by a handle below 4 GiB; the old high value does not reach it.
  void** reused = newHandle(4);
  EXPECT_LE(reinterpret_cast<uintptr_t>(reused), 0xFFFFFFFFu);
  EXPECT_EQ(-1, rt.BlockSize(high));
  for (void** h : {low, next, reused}) EXPECT_EQ(FBRT_NO_ERR, dispose(h));
  EXPECT_EQ(0u, rt.LiveHandles());
}

TEST(FbrtTest, Instances_KeepSeparateHeapsAndCounts) {
  Runtime a;
  Runtime b;
  auto newPtrA = a.Export<void* (*)(size_t)>("DSNewPtr");
  auto disposePtrA = a.Export<int32_t (*)(void*)>("DSDisposePtr");
  auto disposePtrB = b.Export<int32_t (*)(void*)>("DSDisposePtr");
  void* p = newPtrA(16);
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(1u, a.LivePointers());
  EXPECT_EQ(0u, b.LivePointers());
  EXPECT_EQ(FBRT_ARG_ERR, disposePtrB(p));  // not b's
  EXPECT_EQ(FBRT_NO_ERR, disposePtrA(p));
  EXPECT_EQ(0u, a.LivePointers());
  EXPECT_EQ(1u, a.Calls(Function::DSNewPtr));
  EXPECT_EQ(1u, b.Calls(Function::DSDisposePtr));
}

TEST(FbrtTest, FailureInjection_FailsChosenCallsAndLargeSizesChangingNothing) {
  Runtime& rt = fbrt_sim::Default();
  void** h = DSNewHandle(4);
  ASSERT_NE(nullptr, h);
  std::memcpy(*h, "wxyz", 4);
  void* before = *h;

  rt.InjectFailures(1, 2);
  void** ok = DSNewHandle(1);  // skipped
  EXPECT_NE(nullptr, ok);
  EXPECT_EQ(FBRT_MEM_FULL, DSSetHandleSize(h, 64));
  EXPECT_EQ(nullptr, DSNewPtr(1));
  EXPECT_EQ(before, *h);
  EXPECT_EQ(4, rt.BlockSize(h));
  EXPECT_EQ(0, std::memcmp(*h, "wxyz", 4));

  rt.SetSizeLimit(100);
  EXPECT_EQ(nullptr, DSNewHClr(101));
  EXPECT_EQ(FBRT_NO_ERR, DSSetHandleSize(h, 100));
  rt.SetSizeLimit(SIZE_MAX);

  rt.SetAlwaysMove(true);
  void* old = *h;
  EXPECT_EQ(FBRT_NO_ERR, DSSetHandleSize(h, 100));
  EXPECT_NE(old, *h);
  EXPECT_EQ(0, std::memcmp(*h, "wxyz", 4));
  rt.SetAlwaysMove(false);

  size_t live = rt.LiveHandles();
  DSDisposeHandle(h);
  DSDisposeHandle(ok);
  EXPECT_EQ(live - 2, rt.LiveHandles());
}

TEST(FbrtTest, NumericArrayResize_CreatesOrResizesForTheLayout) {
  struct Case {
    fbrt_sim::Layout layout;
    int32_t type;
    int32_t dims;
    size_t count;
    int64_t size;
  };
  const Case cases[] = {
      {fbrt_sim::Layout::kX86, 5, 1, 3, 7},         {fbrt_sim::Layout::kX86, 10, 1, 2, 20},
      {fbrt_sim::Layout::kController, 10, 1, 2, 24}, {fbrt_sim::Layout::kController, 9, 2, 4, 24},
      {fbrt_sim::Layout::kController, 5, 1, 0, 4},
  };
  for (const Case& c : cases) {
    fbrt_sim::RuntimeOptions options;
    options.layout = c.layout;
    Runtime rt(options);
    auto resize = rt.Export<int32_t (*)(int32_t, int32_t, void***, size_t)>("NumericArrayResize");
    void** h = nullptr;
    ASSERT_EQ(FBRT_NO_ERR, resize(c.type, c.dims, &h, c.count));
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(c.size, rt.BlockSize(h)) << c.type << " " << c.count;
    void** same = h;
    ASSERT_EQ(FBRT_NO_ERR, resize(c.type, c.dims, &h, c.count + 1));
    EXPECT_EQ(same, h);
    EXPECT_EQ(1u, rt.LiveHandles());
    EXPECT_EQ(FBRT_ARG_ERR, resize(99, 1, &h, 1));
    rt.InjectFailures(0, 1);
    void** none = nullptr;
    EXPECT_EQ(FBRT_MEM_FULL, resize(c.type, c.dims, &none, 1));
    EXPECT_EQ(nullptr, none);
  }
}

TEST(FbrtTest, ErrorText_GivesANewStringHandleForKnownCodes) {
  void** text = nullptr;
  ASSERT_NE(0, GGetOneErrorCode(7, &text));
  ASSERT_NE(nullptr, text);
  std::string s(static_cast<char*>(*text) + 4, static_cast<size_t>(CountOf(text)));
  EXPECT_EQ("File not found.", s);
  EXPECT_EQ(FBRT_NO_ERR, DSDisposeHandle(text));
  void** none = nullptr;
  EXPECT_EQ(0, GGetOneErrorCode(123456, &none));
  EXPECT_EQ(nullptr, none);
}

TEST(FbrtTest, Occur_IsRecordedAndWaitable) {
  Runtime& rt = fbrt_sim::Default();
  uint64_t before = rt.OccurCount(77);
  std::thread firer([] { Occur(77); });
  EXPECT_TRUE(rt.WaitForOccur(77, before + 1, std::chrono::seconds(30)));
  firer.join();
  EXPECT_EQ(before + 1, rt.OccurCount(77));
}

TEST(FbrtTest, Module_RegistersUnderItsNameAndVersionAndServesThisInstance) {
  fbrt_sim::RuntimeOptions options;
  options.moduleName = "fbffrt.dll";
  options.majorVersion = 23;
  options.minorVersion = 5;
  Runtime rt(options);
  HMODULE module = GetModuleHandleA("fbffrt.dll");
  ASSERT_EQ(rt.Module(), module);
  auto newPtr = reinterpret_cast<void* (*)(size_t)>(GetProcAddress(module, "DSNewPtr"));
  auto disposePtr = reinterpret_cast<int32_t (*)(void*)>(GetProcAddress(module, "DSDisposePtr"));
  ASSERT_NE(nullptr, newPtr);
  void* p = newPtr(3);
  EXPECT_EQ(1u, rt.LivePointers());
  EXPECT_EQ(FBRT_NO_ERR, disposePtr(p));

  rt.ExportFromExecutable("gFBRTVersion");
  HMODULE exe = GetModuleHandleA(nullptr);
  EXPECT_NE(nullptr, GetProcAddress(exe, "gFBRTVersion"));
  EXPECT_EQ(reinterpret_cast<FARPROC>(newPtr), GetProcAddress(exe, "DSNewPtr"));
  winapi_sim::SetExecutableExports({});

  rt.UnloadModule();
  EXPECT_EQ(nullptr, GetModuleHandleA("fbffrt.dll"));
}

}  // namespace
