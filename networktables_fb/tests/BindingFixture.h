// Both builds of the NetworkTables binding, loaded as the environment loads them, against the
// ntcoreffi and run-time stand-ins.
//
// The Windows build is loaded with a run-time instance registered as "fbrt.dll", which its glue finds
// on its own; the controller build resolves the run-time functions from this executable, which links
// the run-time stand-in and so exports its default instance's functions. Each test loads a fresh copy
// of the library (fresh glue state) and checks on the way out that every handle and pointer the run
// time gave out and every allocation ntcore handed out has come back.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "fbglue/Handles.h"
#include "fbrt_sim.h"
#include "ntcoreffi.h"
#include "ntcoreffi_sim.h"
#include "winapi_sim.h"

namespace ntfb_test {

using fbglue::ArrayHandle;
using fbglue::ArrStringHandle;
using fbglue::StringHandle;
using ntcoreffi_sim::Value;

struct Profile {
  const char* name;
  const char* path;
  bool controller;
};

inline const Profile kX86{"X86", NTFB_LIBRARY_X86, false};
inline const Profile kController{"Controller", NTFB_LIBRARY_CONTROLLER, true};

// A library loaded from its own copy of the file.
class Library {
 public:
  explicit Library(const char* built) {
    char dir[] = "/tmp/ntfb_libXXXXXX";
    if (mkdtemp(dir) == nullptr) throw std::runtime_error("mkdtemp");
    dir_ = dir;
    std::string path = dir_ + "/" + std::filesystem::path(built).filename().string();
    std::filesystem::copy_file(built, path);
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) throw std::runtime_error(dlerror());
  }
  ~Library() {
    dlclose(handle_);
    std::filesystem::remove_all(dir_);
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  void* Symbol(const char* name) const { return dlsym(handle_, name); }
  template <class F>
  F Get(const char* name) const {
    void* p = Symbol(name);
    if (p == nullptr) throw std::runtime_error(std::string("no export ") + name);
    return reinterpret_cast<F>(p);
  }

 private:
  std::string dir_;
  void* handle_ = nullptr;
};

// Signatures of the exports, as the environment calls them.
using GetterFn = void (*)(NT_Handle, ArrayHandle, ArrayHandle, int64_t*, int64_t*);
using StringArrayGetterFn = void (*)(NT_Handle, ArrStringHandle, ArrStringHandle, int64_t*, int64_t*);
using TranslateFn = int32_t (*)(const NT_Event*, int32_t, uint8_t*, int64_t*, int64_t*, StringHandle);
using ProcessTopicFn = int32_t (*)(const NT_Event*, int32_t, StringHandle, uint8_t*);
using CopyArrStringFn = void (*)(int32_t, ArrStringHandle, const NT_String*);
using MakePtrsFn = int32_t (*)(int32_t, ArrStringHandle, NT_String*);

// The run time the library under test calls, and handles made in it.
class Env {
 public:
  explicit Env(const Profile& profile) : profile_(profile) {
    if (!profile.controller) {
      fbrt_sim::RuntimeOptions options;
      options.moduleName = "fbrt.dll";
      own_ = std::make_unique<fbrt_sim::Runtime>(options);
    }
    rt_ = own_ ? own_.get() : &fbrt_sim::Default();
    newHandle_ = rt_->Export<void** (*)(size_t)>("DSNewHandle");
    dispose_ = rt_->Export<int32_t (*)(void**)>("DSDisposeHandle");
  }

  fbrt_sim::Runtime& Rt() const { return *rt_; }
  bool Controller() const { return profile_.controller; }

  // Offset of the first element and the block size by the size rule, under the library's profile.
  size_t Offset(fbglue::ElementType e) const {
    return Controller() ? fbglue::ElementOffset<fbglue::ControllerLayout>(e)
                        : fbglue::ElementOffset<fbglue::X86Layout>(e);
  }
  size_t Size(fbglue::ElementType e, int64_t count) const {
    return Controller() ? fbglue::BlockSize<fbglue::ControllerLayout>(e, count)
                        : fbglue::BlockSize<fbglue::X86Layout>(e, count);
  }
  int64_t BlockSize(const void* handle) const { return rt_->BlockSize(const_cast<void**>(static_cast<void* const*>(handle))); }

  // A handle of the given block size, disposed at the end of the test.
  void** NewHandle(size_t size) {
    void** h = newHandle_(size);
    if (h == nullptr) throw std::runtime_error("DSNewHandle");
    std::memset(*h, 0, size);
    owned_.push_back(h);
    return h;
  }

  StringHandle String(const std::string& s) {
    void** h = NewHandle(Size(fbglue::kByteElement, static_cast<int64_t>(s.size())));
    fbglue::StoreField<int32_t>(fbglue::BlockOf(h), static_cast<int32_t>(s.size()));
    if (!s.empty()) std::memcpy(fbglue::BlockOf(h) + 4, s.data(), s.size());
    return reinterpret_cast<StringHandle>(h);
  }

  template <class T>
  ArrayHandle Array(const std::vector<T>& values) {
    constexpr fbglue::ElementType e = fbglue::ElementOf<T>();
    void** h = NewHandle(Size(e, static_cast<int64_t>(values.size())));
    fbglue::StoreField<int32_t>(fbglue::BlockOf(h), static_cast<int32_t>(values.size()));
    if (!values.empty()) std::memcpy(fbglue::BlockOf(h) + Offset(e), values.data(), sizeof(T) * values.size());
    return reinterpret_cast<ArrayHandle>(h);
  }

  ArrayHandle Bytes(const std::string& s) { return reinterpret_cast<ArrayHandle>(String(s)); }

  // An array of string handles; element handles are made for every string (none for "\x01null").
  ArrStringHandle Strings(const std::vector<std::string>& strings) {
    void** h = NewHandle(4 + 4 * strings.size());
    fbglue::StoreField<int32_t>(fbglue::BlockOf(h), static_cast<int32_t>(strings.size()));
    for (size_t i = 0; i < strings.size(); ++i) {
      if (strings[i] == kNullSlot) continue;
      StringHandle element = String(strings[i]);
      owned_.pop_back();  // the array owns it now
      fbglue::StoreHandleField(fbglue::BlockOf(h) + 4 + 4 * i, fbglue::AsUHandle(element));
    }
    arrays_.push_back(h);
    return reinterpret_cast<ArrStringHandle>(h);
  }
  static constexpr const char* kNullSlot = "\x01null";

  // Marks a handle the library resized into an ArrStringHandle as one whose elements to dispose.
  ArrStringHandle AsStringArray(void** h) {
    arrays_.push_back(h);
    return reinterpret_cast<ArrStringHandle>(h);
  }

  static std::string ReadString(StringHandle h) { return std::string(fbglue::ReadBytes(h)); }

  template <class T>
  std::vector<T> ReadArray(ArrayHandle h) const {
    std::vector<T> values(static_cast<size_t>(fbglue::DimensionSize(h)));
    if (!values.empty()) {
      std::memcpy(values.data(), fbglue::BlockOf(h) + Offset(fbglue::ElementOf<T>()), sizeof(T) * values.size());
    }
    return values;
  }

  // The strings of an array; a null slot reads as kNullSlot.
  static std::vector<std::string> ReadStrings(ArrStringHandle h) {
    std::vector<std::string> strings;
    for (int32_t i = 0; i < fbglue::DimensionSize(h); ++i) {
      StringHandle e = fbglue::ArrStringElement(h, i);
      strings.push_back(e == nullptr ? std::string(kNullSlot) : ReadString(e));
    }
    return strings;
  }

  // Disposes what the test made, string arrays with their elements.
  void DisposeAll() {
    for (void** h : arrays_) {
      auto array = reinterpret_cast<ArrStringHandle>(h);
      for (int32_t i = 0; i < fbglue::DimensionSize(array); ++i) {
        if (fbglue::ArrStringElement(array, i) != nullptr) dispose_(fbglue::AsUHandle(fbglue::ArrStringElement(array, i)));
      }
    }
    arrays_.clear();
    for (void** h : owned_) dispose_(h);
    owned_.clear();
  }

 private:
  Profile profile_;
  std::unique_ptr<fbrt_sim::Runtime> own_;
  fbrt_sim::Runtime* rt_ = nullptr;
  void** (*newHandle_)(size_t) = nullptr;
  int32_t (*dispose_)(void**) = nullptr;
  std::vector<void**> owned_;
  std::vector<void**> arrays_;
};

// One test per profile: the library loaded, its run time, ntcore's stand-in reset with one instance,
// and the leak checks at the end.
class BindingTest : public ::testing::TestWithParam<Profile> {
 protected:
  void SetUp() override {
    winapi_sim::Reset();
    ntcoreffi_sim::Reset();
    env_ = std::make_unique<Env>(GetParam());
    lib_ = std::make_unique<Library>(GetParam().path);
    inst_ = ntcoreffi_sim::CreateInstance();
    handlesBefore_ = env_->Rt().LiveHandles();
    pointersBefore_ = env_->Rt().LivePointers();
    outstandingBefore_ = ntcoreffi_sim::OutstandingAllocations();
  }
  void TearDown() override {
    env_->Rt().InjectFailures(0, 0);
    EXPECT_EQ(pointersBefore_, env_->Rt().LivePointers()) << "a temporary was not freed";
    EXPECT_EQ(outstandingBefore_, ntcoreffi_sim::OutstandingAllocations()) << "ntcore's memory was not given back";
    EXPECT_EQ(0u, ntcoreffi_sim::ReleaseFaults());
    env_->DisposeAll();
    EXPECT_EQ(handlesBefore_, env_->Rt().LiveHandles()) << "a handle leaked";
    lib_.reset();
    env_.reset();
    winapi_sim::Reset();
  }

  bool Controller() const { return GetParam().controller; }
  Env& E() { return *env_; }
  template <class F>
  F Fn(const char* name) const {
    return lib_->Get<F>(name);
  }

  std::unique_ptr<Env> env_;
  std::unique_ptr<Library> lib_;
  NT_Inst inst_ = 0;
  size_t handlesBefore_ = 0;
  size_t pointersBefore_ = 0;
  size_t outstandingBefore_ = 0;
};

inline void PrintTo(const Profile& profile, std::ostream* os) { *os << profile.name; }

inline std::string ProfileName(const ::testing::TestParamInfo<Profile>& info) { return info.param.name; }

#define NTFB_INSTANTIATE(suite) \
  INSTANTIATE_TEST_SUITE_P(BothBuilds, suite, ::testing::Values(kX86, kController), ProfileName)

}  // namespace ntfb_test
