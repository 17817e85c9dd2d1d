// SharedLibrary: a shared library loaded with the dynamic loader, its symbols, and its unloading.
//
// A bare library name is decorated into the platform's file name ("lib" + name + ".so"), and the
// library is loaded with RTLD_NOW | RTLD_GLOBAL. A failed load is silent: the object stays not
// loaded, and a later symbol lookup reports the loader's message. Each loaded object (copies
// included) holds its own reference in the dynamic loader, so copies unload independently.
// A SharedLibrary belongs to one user at a time.
#pragma once

#include <cstdint>

#include "vq/zel/StringBase.h"

namespace vq {
namespace zel {
namespace osdep {

// The platform file name of a library: an empty name, a name ending with '/' and a file name that
// holds a '.' stay as they are; otherwise the file name becomes "lib" + name + ".so" in the same
// directory. registry gives libregistry.so, /opt/x/codec gives /opt/x/libcodec.so, libfoo.so.1 and
// /usr/lib/libbar.so stay.
WideString DecorateLibraryName(const WideString& name);

class SharedLibrary {
 public:
  // Empty: no path, not loaded, unloads on destruction.
  SharedLibrary() noexcept;
  // Decorates the path and loads the library. A library that cannot be loaded (also a path that
  // the locale's code set cannot hold) leaves the object not loaded; nothing is thrown for it.
  // secondFlag is kept and copied and has no effect.
  SharedLibrary(const WideString& path, bool unloadOnDestruction = true, bool secondFlag = false);
  SharedLibrary(const char* path, bool unloadOnDestruction = true, bool secondFlag = false);
  // Same path and flags; loads its own reference when other is loaded.
  SharedLibrary(const SharedLibrary& other);
  // Copy and swap; the old state is unloaded when its flag says so.
  SharedLibrary& operator=(const SharedLibrary& other);
  // Unloads when unload on destruction is set; otherwise the library stays for the process's life.
  virtual ~SharedLibrary();

  // dlclose when loaded: its result (0 on success); 0 when not loaded.
  virtual int Unload() noexcept;
  // dlopen of the path (nothing for an empty path, or when loaded already); whether it is loaded.
  virtual bool Load() noexcept;

  // Only for an object without a path: sets the path to DecorateLibraryName(name) and loads it;
  // returns whether it is loaded. An object with a path throws InvalidOperation.
  bool LoadFrom(const WideString& name);

  bool IsLoaded() const noexcept { return handle_ != nullptr; }
  void* GetHandle() const noexcept { return handle_; }
  const WideString& GetPath() const noexcept { return path_; }

  // The address of a symbol. Not loaded: null when optional is non-zero, else PosixError with the
  // loader's message of the failed load. Loaded: the address, or for a missing symbol null when
  // optional is non-zero, else PosixError with the loader's message. The exceptions carry error
  // number 0. A wide name that the locale's code set cannot hold names no symbol: null when optional,
  // else UnableToConvert.
  void* GetSymbol(const WideString& name, int optional) const;
  void* GetSymbolNarrow(const char* name, int optional) const;

 private:
  void Swap(SharedLibrary& other) noexcept;

  WideString path_;
  void* handle_ = nullptr;
  bool unloadOnDestruction_ = true;
  bool secondFlag_ = false;
  // The loader's message of the last failed load; dlerror keeps it only until the next loader call.
  NarrowString loadError_;
};

}  // namespace osdep
}  // namespace zel
}  // namespace vq
