// The environment error exception and string handles, run inside a library built as the discovery
// library is (winzel in a single-slot glued module, tests/modules/FbProbe.cpp) against a run-time
// stand-in instance. The module serving the run time is the instance's functions with one change:
// its GGetOneErrorCode also knows two codes whose texts are empty.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "fbglue/Handles.h"
#include "fbrt_sim.h"
#include "winapi_sim.h"

namespace {

using fbrt_sim::Runtime;

constexpr int32_t kEmptyHandleCode = 9999;  // reports a text in a handle whose count is 0
constexpr int32_t kNullHandleCode = 9998;   // reports a text but leaves the handle null

Runtime& TheRuntime() {
  static Runtime* rt = new Runtime(fbrt_sim::RuntimeOptions{});
  return *rt;
}

int32_t GetErrorText(int32_t code, void*** text) {
  if (code == kNullHandleCode) return 1;
  if (code == kEmptyHandleCode) {
    *text = TheRuntime().Export<void** (*)(size_t)>("DSNewHClr")(4);
    return 1;
  }
  return TheRuntime().Export<int32_t (*)(int32_t, void***)>("GGetOneErrorCode")(code, text);
}

class FbProbe {
 public:
  FbProbe() {
    winapi_sim::ModuleSpec spec;
    spec.name = "winzel-test-runtime.dll";
    spec.exports = TheRuntime().Exports();
    for (auto& e : spec.exports) {
      if (e.first == "GGetOneErrorCode") e.second = reinterpret_cast<void*>(&GetErrorText);
    }
    const HMODULE module = winapi_sim::LoadModule(spec);
    handle_ = dlopen(WINZEL_FB_PROBE, RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) throw std::runtime_error(dlerror());
    Get<void (*)(HMODULE)>("SetFBRTModule")(module);
  }
  template <class F>
  F Get(const char* name) const {
    void* p = dlsym(handle_, name);
    if (p == nullptr) throw std::runtime_error(std::string("no export ") + name);
    return reinterpret_cast<F>(p);
  }

 private:
  void* handle_;
};

const FbProbe& Probe() {
  static FbProbe* probe = new FbProbe;
  return *probe;
}

std::string ErrorMessage(int32_t code, int32_t* status = nullptr) {
  char text[256];
  uint32_t length = 0;
  const int32_t s = Probe().Get<int32_t (*)(int32_t, char*, uint32_t, uint32_t*)>(
      "ProbeErrorMessage")(code, text, sizeof text, &length);
  if (status != nullptr) *status = s;
  return std::string(text, length < sizeof text ? length : sizeof text);
}

struct CopyResult {
  int32_t status;
  std::string site;
};

CopyResult ToHandle(const std::string& bytes, fbglue::StringHandle* handle) {
  int32_t line = 0;
  char file[64] = "";
  const int32_t status = Probe().Get<int32_t (*)(const char*, uint32_t, void*, int32_t*, char*,
                                                uint32_t)>("ProbeStringToHandle")(
      bytes.data(), static_cast<uint32_t>(bytes.size()), handle, &line, file, sizeof file);
  return {status, status == 0 ? "" : std::string(file) + ":" + std::to_string(line)};
}

TEST(WinStringHandles, FBErrorException_CarriesTheEnvironmentsTextForItsCode) {
  struct Case {
    int32_t code;
    std::string message;
  };
  const Case cases[] = {
      {7, "Error Code: 7 (00000007): File not found."},
      {42, "Error Code: 42 (0000002a): A generic error occurred."},
      {12345, "Error Code: 12345 (00003039): Unknown error code or error text unavailable."},
      {-1, "Error Code: -1 (ffffffff): Unknown error code or error text unavailable."},
      {kEmptyHandleCode, "Error Code: 9999 (0000270f): "},  // ends right after the header
      {kNullHandleCode, "Error Code: 9998 (0000270e): "},
  };
  const size_t handles = TheRuntime().LiveHandles();
  for (const Case& c : cases) {
    int32_t status = 0;
    EXPECT_EQ(c.message, ErrorMessage(c.code, &status));
    EXPECT_EQ(c.code, status);  // the environment's code itself
  }
  EXPECT_EQ(handles, TheRuntime().LiveHandles());  // every text handle disposed
}

TEST(WinStringHandles, StringToStringHandle_CreatesOrResizesAndStoresTheCount) {
  fbglue::StringHandle handle = nullptr;
  ASSERT_EQ(0, ToHandle("", &handle).status);  // an empty string on a null variable
  ASSERT_NE(nullptr, handle);
  EXPECT_EQ(0, fbglue::DimensionSize(handle));
  EXPECT_EQ(4, TheRuntime().BlockSize(reinterpret_cast<void**>(handle)));

  TheRuntime().SetAlwaysMove(true);
  ASSERT_EQ(0, ToHandle(std::string("caf\xE9\0x", 6), &handle).status);
  TheRuntime().SetAlwaysMove(false);
  EXPECT_EQ(std::string("caf\xE9\0x", 6), std::string(fbglue::ReadBytes(handle)));
  EXPECT_EQ(10, TheRuntime().BlockSize(reinterpret_cast<void**>(handle)));  // no NUL added

  char bytes[16];
  const auto fromHandle =
      Probe().Get<uint32_t (*)(void*, char*, uint32_t)>("ProbeStringFromHandle");
  EXPECT_EQ(6u, fromHandle(handle, bytes, sizeof bytes));
  EXPECT_EQ(0u, fromHandle(nullptr, bytes, sizeof bytes));

  // The handle's bytes are ANSI (1252 in the stand-in) when read as wide text.
  char16_t units[16];
  const auto wide = Probe().Get<uint32_t (*)(void*, char16_t*, uint32_t)>("ProbeWideFromHandle");
  ASSERT_EQ(6u, wide(handle, units, 16));
  EXPECT_EQ(std::u16string(u"caf\u00E9\0x", 6), std::u16string(units, 6));
  EXPECT_EQ(0u, wide(nullptr, units, 16));

  fbglue::StringHandle empty = nullptr;
  ASSERT_EQ(0, ToHandle("", &empty).status);
  EXPECT_EQ(0u, wide(empty, units, 16));
  TheRuntime().Export<int32_t (*)(void**)>("DSDisposeHandle")(reinterpret_cast<void**>(empty));
  TheRuntime().Export<int32_t (*)(void**)>("DSDisposeHandle")(reinterpret_cast<void**>(handle));
}

TEST(WinStringHandles, CopyToStringHandle_FailsWithTheRunTimesCode) {
  fbglue::StringHandle handle = nullptr;
  ASSERT_EQ(0, ToHandle("kept", &handle).status);
  TheRuntime().InjectFailures(0, 1);
  const CopyResult failed = ToHandle("a longer text", &handle);
  EXPECT_EQ(2, failed.status);  // the run time's memory-full code
  EXPECT_EQ("zel/fb/ThrowIfFBError:75", failed.site);
  EXPECT_EQ("kept", std::string(fbglue::ReadBytes(handle)));  // nothing changed
  TheRuntime().Export<int32_t (*)(void**)>("DSDisposeHandle")(reinterpret_cast<void**>(handle));
}

}  // namespace
