// The discovery module as the programming environment uses it: loaded with dlopen (path ZDP_MODULE)
// once per test program, with one run-time stand-in instance registered as "fbrt.dll" serving it,
// and helpers that build input handles and read the result records.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "fbglue/HandleFields.h"
#include "fbglue/Handles.h"
#include "fbrt_sim.h"

namespace zdp_test {

using Handle = void**;

// One record of a result: its string fields in order, then its int32 index.
struct Record {
  std::vector<std::string> texts;
  int32_t index = 0;
};

class DiscoveryModule {
 public:
  static DiscoveryModule& Get() {
    static DiscoveryModule* module = new DiscoveryModule;  // lives as long as the process
    return *module;
  }

  fbrt_sim::Runtime& Runtime() { return runtime_; }
  // The module's own export of that name (not one of a library it links), or null.
  void* Export(const char* name) const {
    void* p = dlsym(library_, name);
    Dl_info found;
    Dl_info own;
    if (p == nullptr || dladdr(p, &found) == 0 || dladdr(reinterpret_cast<void*>(browse_), &own) == 0) return nullptr;
    return found.dli_fbase == own.dli_fbase ? p : nullptr;
  }

  int32_t Adapters(Handle* out) { return adapters_(out); }
  int32_t Browse(const char* type, const char* domain, int32_t seconds, Handle interfaceFilter, Handle* out) {
    return browse_(type, domain, seconds, interfaceFilter, out);
  }
  int32_t BrowseAndResolve(const char* type, const char* domain, int32_t browseSeconds, int32_t resolveSeconds,
                           Handle interfaceFilter, Handle txtFilter, Handle* out) {
    return resolve_(type, domain, browseSeconds, resolveSeconds, interfaceFilter, txtFilter, out);
  }

  // Input handles, made by the same run-time instance.
  Handle NewString(const std::string& text) {
    Handle h = newHClr_(text.size() + 4);
    uint8_t* block = fbglue::BlockOf(h);
    fbglue::StoreField<int32_t>(block, static_cast<int32_t>(text.size()));
    std::memcpy(block + 4, text.data(), text.size());
    return h;
  }
  Handle NewInt32Array(const std::vector<int32_t>& values) {
    Handle h = newHClr_(4 * values.size() + 4);
    fbglue::StoreField<int32_t>(fbglue::BlockOf(h), static_cast<int32_t>(values.size()));
    for (size_t i = 0; i < values.size(); ++i) fbglue::StoreField<int32_t>(fbglue::BlockOf(h) + 4 + 4 * i, values[i]);
    return h;
  }
  Handle NewTxtFilter(const std::vector<std::pair<std::string, std::string>>& pairs) {
    Handle h = newHClr_(8 * pairs.size() + 4);
    fbglue::StoreField<int32_t>(fbglue::BlockOf(h), static_cast<int32_t>(pairs.size()));
    for (size_t i = 0; i < pairs.size(); ++i) {
      fbglue::StoreHandleField(fbglue::BlockOf(h) + 4 + 8 * i, NewString(pairs[i].first));
      fbglue::StoreHandleField(fbglue::BlockOf(h) + 8 + 8 * i, NewString(pairs[i].second));
    }
    return h;
  }

  // Disposes an array of records and the string handles in them (the environment's clean-up): every
  // field but the last of a result record, every field of a TXT filter.
  void DisposeRecords(Handle h, size_t stride) { DisposeArray(h, stride, stride - 4); }
  void DisposeTxtFilter(Handle h) { DisposeArray(h, 8, 8); }
  void DisposeArray(Handle h, size_t stride, size_t handleBytes) {
    if (h == nullptr) return;
    int32_t n = fbglue::LoadField<int32_t>(fbglue::BlockOf(h));
    for (int32_t k = 0; k < n; ++k) {
      for (size_t offset = 0; offset < handleBytes; offset += 4) {
        Handle s = fbglue::LoadHandleField(fbglue::BlockOf(h) + 4 + stride * static_cast<size_t>(k) + offset);
        if (s != nullptr) dispose_(s);
      }
    }
    dispose_(h);
  }
  void Dispose(Handle h) {
    if (h != nullptr) dispose_(h);
  }

 private:
  static fbrt_sim::RuntimeOptions Options() {
    fbrt_sim::RuntimeOptions options;
    options.moduleName = "fbrt.dll";
    return options;
  }

  DiscoveryModule() : runtime_(Options()) {
    library_ = dlopen(ZDP_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr) throw std::runtime_error(dlerror());
    adapters_ = Symbol<int32_t (*)(Handle*)>("zdp_fb_get_adapters_info");
    browse_ = Symbol<int32_t (*)(const char*, const char*, int32_t, Handle, Handle*)>("zdp_fb_browse");
    resolve_ = Symbol<int32_t (*)(const char*, const char*, int32_t, int32_t, Handle, Handle, Handle*)>(
        "zdp_fb_browse_and_resolve");
    newHClr_ = runtime_.Export<Handle (*)(size_t)>("DSNewHClr");
    dispose_ = runtime_.Export<int32_t (*)(Handle)>("DSDisposeHandle");
  }

  template <class F>
  F Symbol(const char* name) {
    void* p = dlsym(library_, name);
    if (p == nullptr) throw std::runtime_error(std::string("no export ") + name);
    return reinterpret_cast<F>(p);
  }

  fbrt_sim::Runtime runtime_;
  void* library_ = nullptr;
  int32_t (*adapters_)(Handle*) = nullptr;
  int32_t (*browse_)(const char*, const char*, int32_t, Handle, Handle*) = nullptr;
  int32_t (*resolve_)(const char*, const char*, int32_t, int32_t, Handle, Handle, Handle*) = nullptr;
  Handle (*newHClr_)(size_t) = nullptr;
  int32_t (*dispose_)(Handle) = nullptr;
};

inline std::string ReadString(Handle h) {
  if (h == nullptr) return "<null>";
  const uint8_t* block = fbglue::BlockOf(h);
  int32_t n = fbglue::LoadField<int32_t>(block);
  return std::string(reinterpret_cast<const char*>(block + 4), static_cast<size_t>(n));
}

// The records of a result array: count at 0, record k at 4 + k * stride, string handles in every
// 4-byte field but the last (the int32 index).
inline std::vector<Record> ReadRecords(Handle h, size_t stride) {
  std::vector<Record> out;
  if (h == nullptr) return out;
  const uint8_t* block = fbglue::BlockOf(h);
  int32_t n = fbglue::LoadField<int32_t>(block);
  for (int32_t k = 0; k < n; ++k) {
    const uint8_t* record = block + 4 + stride * static_cast<size_t>(k);
    Record r;
    for (size_t offset = 0; offset + 4 < stride; offset += 4) r.texts.push_back(ReadString(fbglue::LoadHandleField(record + offset)));
    r.index = fbglue::LoadField<int32_t>(record + stride - 4);
    out.push_back(r);
  }
  return out;
}

}  // namespace zdp_test
