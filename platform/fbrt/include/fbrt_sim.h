// Instances and test controls of the environment run-time stand-in (fbrt.h).
//
// A Runtime is one instance of the environment's run time with its own heap, handle table and counts.
// Given a module name it registers itself with the Windows-API stand-in as that module ("fbrt.dll" or
// "fbffrt.dll") with the image version given; GetProcAddress on the module then returns functions that
// serve this instance alone, so libraries that bind the run time by name reach it as they would a
// loaded run-time module. Several instances may live at once (kMaxInstances, the default instance
// included); an instance's functions keep working only while it lives, and afterwards answer like
// calls with bad arguments (null, FBRT_ARG_ERR).
//
// Default() is the instance behind the plain exported symbols of fbrt.h (the controller's way of
// linking the run time). It is never registered as a module unless a test exports it from the
// executable.
//
// Controls apply to the "allocation calls": DSNewHandle, DSNewHClr, DSSetHandleSize, DSSetHSzClr,
// DSNewPtr and NumericArrayResize. A failed call changes nothing. Black-box runs can set two of them
// for every instance created afterwards through the environment: FBRT_SIM_SIZE_LIMIT=<bytes> and
// FBRT_SIM_ALWAYS_MOVE=1.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fbrt.h"
#include "winapi_sim.h"

namespace fbrt_sim {

constexpr int kMaxInstances = 16;

// The block layout the instance's NumericArrayResize sizes for: byte-packed (Windows x86) or with
// 8-byte elements at an 8-byte boundary (controller).
enum class Layout { kX86, kController };

enum class Function {
  DSNewHandle,
  DSNewHClr,
  DSSetHandleSize,
  DSSetHSzClr,
  DSDisposeHandle,
  DSNewPtr,
  DSDisposePtr,
  NumericArrayResize,
  MoveBlock,
  GGetOneErrorCode,
  Occur,
  kCount
};

struct RuntimeOptions {
  std::string moduleName;  // empty: not registered as a module
  uint16_t majorVersion = 1;
  uint16_t minorVersion = 0;
  Layout layout = Layout::kX86;
};

class Runtime {
 public:
  // Aborts when kMaxInstances instances already live.
  explicit Runtime(const RuntimeOptions& options = RuntimeOptions());
  // Unloads the module, frees whatever blocks are still live and retires the instance.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // The registered module; null when none (or after UnloadModule).
  HMODULE Module() const;
  // This instance's functions by their export names, for registering further modules.
  winapi_sim::ExportTable Exports() const;
  // One of them by name, cast to its type: rt.Export<void* (*)(size_t)>("DSNewPtr"); null if unknown.
  template <class F>
  F Export(const std::string& name) const {
    for (const auto& e : Exports()) {
      if (e.first == name) return reinterpret_cast<F>(e.second);
    }
    return nullptr;
  }
  // Simulates unloading the run-time module; the instance itself keeps serving calls.
  void UnloadModule();
  void SetImageVersion(uint16_t majorVersion, uint16_t minorVersion);
  // Makes the process executable export this instance's functions and `marker` ("gFBRTVersion",
  // a data word, or "AZNewHandle", a function), as an executable that carries the run time does.
  void ExportFromExecutable(const std::string& marker);

  // The next `skip` allocation calls succeed, the `count` after them fail.
  void InjectFailures(uint32_t skip, uint32_t count);
  // Allocation calls asking for more bytes than this fail; SIZE_MAX (the default) lifts the limit.
  void SetSizeLimit(size_t bytes);
  // Every resize moves the block to a new address.
  void SetAlwaysMove(bool always);
  // The next `count` handles created (by any call that creates one) lie above 4 GiB, as a run time
  // that breaks the rule of fbrt.h would hand them out; they work like any other handle. 0 stops it.
  void HandOutHighHandles(uint32_t count);

  size_t LiveHandles() const;
  size_t LivePointers() const;
  // The block size of a live handle of this instance; -1 for anything else.
  int64_t BlockSize(void** handle) const;
  uint64_t Calls(Function function) const;
  uint64_t OccurCount(uint32_t occurrence) const;
  // Waits until the occurrence has fired at least `count` times; false on timeout.
  bool WaitForOccur(uint32_t occurrence, uint64_t count, std::chrono::milliseconds timeout) const;

 private:
  friend Runtime& Default();
  explicit Runtime(int index, const RuntimeOptions& options);
  int index_;
  HMODULE module_ = nullptr;
};

// The instance behind the plain exported symbols; created on first use, never destroyed.
Runtime& Default();

}  // namespace fbrt_sim
