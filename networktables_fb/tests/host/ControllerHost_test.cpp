// The controller build loaded by a host that exports the six run-time functions the binding's host
// interface names and nothing else: no run-time stand-in is linked here, so DSDisposeHandle is
// nowhere in the process. The library must load with RTLD_NOW and shrink a string array all the same.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fbglue/Handles.h"
#include "ntcoreffi.h"

namespace {

// A small handle table below 4 GiB, so handles fit the environment's 32-bit handle fields.
constexpr size_t kEntries = 256;

struct Table {
  void** masters = nullptr;
  size_t sizes[kEntries] = {};
  bool used[kEntries] = {};
  size_t live = 0;

  Table() {
    void* p = mmap(nullptr, kEntries * sizeof(void*), PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
    if (p == MAP_FAILED) std::abort();
    masters = static_cast<void**>(p);
  }
  // What the host still holds, given back at the end of a test.
  void FreeAll() {
    for (size_t i = 0; i < kEntries; ++i) {
      if (used[i]) std::free(masters[i]);
      used[i] = false;
    }
    live = 0;
  }
  bool IndexOf(void** h, size_t* i) const {
    if (h < masters || h >= masters + kEntries || !used[h - masters]) return false;
    *i = static_cast<size_t>(h - masters);
    return true;
  }
};

Table& T() {
  static Table* table = new Table;
  return *table;
}

int32_t Resize(void** handle, size_t size, bool clear) {
  size_t i;
  if (!T().IndexOf(handle, &i)) return 1;
  void* block = std::realloc(*handle, size == 0 ? 1 : size);
  if (block == nullptr) return 2;
  if (clear && size > T().sizes[i]) std::memset(static_cast<char*>(block) + T().sizes[i], 0, size - T().sizes[i]);
  *handle = block;
  T().sizes[i] = size;
  return 0;
}

}  // namespace

// The host's six exports.
extern "C" {

void** DSNewHandle(size_t size) {
  for (size_t i = 0; i < kEntries; ++i) {
    if (T().used[i]) continue;
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) return nullptr;
    T().used[i] = true;
    T().sizes[i] = size;
    T().masters[i] = block;
    ++T().live;
    return &T().masters[i];
  }
  return nullptr;
}

int32_t DSSetHandleSize(void** handle, size_t size) { return Resize(handle, size, false); }
int32_t DSSetHSzClr(void** handle, size_t size) { return Resize(handle, size, true); }
void* DSNewPtr(size_t size) { return std::malloc(size == 0 ? 1 : size); }
int32_t DSDisposePtr(void* pointer) {
  std::free(pointer);
  return 0;
}
void MoveBlock(const void* source, void* destination, size_t count) {
  if (count != 0) std::memmove(destination, source, count);
}

}  // extern "C"

namespace {

using fbglue::ArrStringHandle;
using CopyArrStringFn = void (*)(int32_t, ArrStringHandle, const NT_String*);

std::vector<std::string> ReadStrings(ArrStringHandle h) {
  std::vector<std::string> strings;
  for (int32_t i = 0; i < fbglue::DimensionSize(h); ++i) {
    strings.push_back(std::string(fbglue::ReadArrStringElement(h, i)));
  }
  return strings;
}

TEST(ControllerHostTest, SixFunctionHost_LoadsTheLibraryNowAndShrinksAStringArray) {
  ASSERT_EQ(nullptr, dlsym(RTLD_DEFAULT, "DSDisposeHandle")) << "this host must not have it";
  void* library = dlopen(NTFB_LIBRARY_CONTROLLER, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(nullptr, library) << dlerror();
  auto copy = reinterpret_cast<CopyArrStringFn>(dlsym(library, "CopyArrStringHandleFromNTPtrs"));
  ASSERT_NE(nullptr, copy);

  auto array = reinterpret_cast<ArrStringHandle>(DSNewHandle(4));
  ASSERT_NE(nullptr, array);
  std::memset(fbglue::BlockOf(array), 0, 4);
  const NT_String three[] = {{"one", 3}, {"two", 3}, {"three", 5}};
  copy(3, array, three);
  EXPECT_EQ(std::vector<std::string>({"one", "two", "three"}), ReadStrings(array));
  EXPECT_EQ(4u, T().live);

  // Shrinking drops two elements; without DSDisposeHandle they stay with the host, undisposed.
  const NT_String one[] = {{"x", 1}};
  copy(1, array, one);
  EXPECT_EQ(std::vector<std::string>({"x"}), ReadStrings(array));
  EXPECT_EQ(4u, T().live);
  copy(0, array, nullptr);
  EXPECT_EQ(0, fbglue::DimensionSize(array));
  dlclose(library);
  T().FreeAll();
}

}  // namespace
