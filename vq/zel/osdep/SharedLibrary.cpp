/*
 * Wraps a dynamic loader handle together with the path it came from and the text of a failed load.
 * Construction and LoadFrom decorate the name and then call Load, which records failures in
 * loadError_ instead of throwing. That text surfaces later, when a required symbol is looked up on
 * an object that isn't loaded. Copies call the loader again rather than sharing a handle, so each
 * loaded object balances its own dlopen with its own dlclose.
 */
#include "vq/zel/osdep/SharedLibrary.h"

#include <dlfcn.h>

#include <utility>

#include "vq/zel/ThrowSites.h"
#include "vq/zel/osdep/OSException.h"
#include "vq/zel/osdep/pathText.h"

namespace vq {
namespace zel {
namespace osdep {

namespace {

// dlerror's text, or the fallback when the loader has none (dlerror may return null).
NarrowString LoaderMessage(const char* fallback) {
  // dlerror also clears the pending error and its buffer may be reused, so the text is copied at
  // once.
  const char* message = dlerror();
  return NarrowString(message != nullptr ? message : fallback);
}

}  // namespace

WideString DecorateLibraryName(const WideString& name) {
  if (name.IsEmpty()) return name;
  const WideString file = GetFileName(name);
  if (file.IsEmpty() || file.Find(L'.') != WideString::npos) return name;
  const WideString decorated = WideString(L"lib") + file + L".so";
  const WideString directory = GetParentDirectory(name);
  // With no directory the result stays free of slashes, so dlopen uses its library search path:
  // "codec" becomes "libcodec.so", not "./libcodec.so".
  return directory.IsEmpty() ? decorated : JoinPath(directory, decorated);
}

SharedLibrary::SharedLibrary() noexcept = default;

SharedLibrary::SharedLibrary(const WideString& path, bool unloadOnDestruction, bool secondFlag)
    : path_(DecorateLibraryName(path)),
      unloadOnDestruction_(unloadOnDestruction),
      secondFlag_(secondFlag) {
  Load();
}

SharedLibrary::SharedLibrary(const char* path, bool unloadOnDestruction, bool secondFlag)
    : unloadOnDestruction_(unloadOnDestruction), secondFlag_(secondFlag) {
  try {
    path_ = DecorateLibraryName(FromNarrowPath(path));
  } catch (const exception::Exception& e) {
    // path_ stays empty here, so a later Load does nothing and returns false, while LoadFrom can
    // still give the object a path.
    loadError_ = NarrowString("Library path cannot be converted: ") + e.what();
    return;
  }
  Load();
}

SharedLibrary::SharedLibrary(const SharedLibrary& other)
    : path_(other.path_),
      unloadOnDestruction_(other.unloadOnDestruction_),
      secondFlag_(other.secondFlag_),
      loadError_(other.loadError_) {
  // The handle itself isn't copied. Opening the path again raises the loader's reference count; if
  // that fails, the copy is simply not loaded and holds its own error text.
  if (other.IsLoaded()) Load();
}

SharedLibrary& SharedLibrary::operator=(const SharedLibrary& other) {
  // The new reference is taken before the old one is dropped, which also makes self-assignment
  // work. After the swap, copy holds the old handle and unload flag, and its destructor acts on
  // them.
  SharedLibrary copy(other);
  Swap(copy);
  return *this;
}

SharedLibrary::~SharedLibrary() {
  // Named explicitly because a derived class's part is already gone here, so its Unload override
  // can't run.
  if (unloadOnDestruction_) SharedLibrary::Unload();
}

void SharedLibrary::Swap(SharedLibrary& other) noexcept {
  path_.Swap(other.path_);
  std::swap(handle_, other.handle_);
  std::swap(unloadOnDestruction_, other.unloadOnDestruction_);
  std::swap(secondFlag_, other.secondFlag_);
  loadError_.Swap(other.loadError_);
}

bool SharedLibrary::Load() noexcept {
  if (path_.IsEmpty() || handle_ != nullptr) return handle_ != nullptr;
  try {
    const NarrowString narrow = ToNarrowPath(path_);
    // RTLD_NOW makes unresolved functions fail here rather than at their first call; RTLD_GLOBAL
    // lets libraries loaded later resolve against this one's symbols.
    handle_ = dlopen(narrow.Data(), RTLD_NOW | RTLD_GLOBAL);
    if (handle_ == nullptr) loadError_ = LoaderMessage("The library could not be loaded");
  } catch (const std::exception& e) {
    // A path that does not convert, or no memory for the message: still a silent failure.
    try {
      // Building this text can itself throw, and Load is noexcept, so the inner catch gives up the
      // message rather than end the process.
      loadError_ = NarrowString("The library could not be loaded: ") + e.what();
    } catch (...) {
    }
  }
  return handle_ != nullptr;
}

int SharedLibrary::Unload() noexcept {
  if (handle_ == nullptr) return 0;
  const int rc = dlclose(handle_);
  // Cleared even when dlclose fails, so the same reference is never closed twice. The path
  // remains, and Load can open the library again.
  handle_ = nullptr;
  return rc;
}

bool SharedLibrary::LoadFrom(const WideString& name) {
  if (!path_.IsEmpty()) {
    exception::Throw<exception::InvalidOperation>(sites::kSharedLibraryLoadFromWithPath);
  }
  // The path is kept even if the load fails, so a retry goes through Load; a second LoadFrom would
  // throw unless the name was empty.
  path_ = DecorateLibraryName(name);
  return Load();
}

void* SharedLibrary::GetSymbol(const WideString& name, int optional) const {
  NarrowString narrow;
  try {
    narrow = ToNarrowPath(name);
  } catch (const exception::Exception&) {
    if (optional != 0) return nullptr;
    exception::Throw<exception::UnableToConvert>(sites::kSharedLibrarySymbolName);
  }
  return GetSymbolNarrow(narrow.Data(), optional);
}

void* SharedLibrary::GetSymbolNarrow(const char* name, int optional) const {
  if (handle_ == nullptr) {
    if (optional != 0) return nullptr;
    const NarrowString message =
        loadError_.IsEmpty() ? NarrowString("The library is not loaded") : loadError_;
    exception::Throw<PosixError>(sites::kSharedLibraryNotLoaded, message, 0);
  }
  dlerror();  // clear, so that a null address can be told from a missing symbol
  void* address = dlsym(handle_, name == nullptr ? "" : name);
  if (address != nullptr) return address;
  const char* error = dlerror();
  if (error == nullptr) return nullptr;  // the symbol exists and its value is null
  if (optional != 0) return nullptr;
  exception::Throw<PosixError>(sites::kSharedLibrarySymbol, NarrowString(error), 0);
}

}  // namespace osdep
}  // namespace zel
}  // namespace vq
